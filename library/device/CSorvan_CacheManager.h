#pragma once
// The write-cache pool: a fixed array of equally sized cache objects, created
// once, and the free list they return to (the manager's own list).

#include "device/CSorvan_CacheObject.h"
#include "device/CSorvan_LockedCacheList.h"

class CSorvan_CacheManager : public CSorvan_LockedCacheList {
public:
    static constexpr LONG MAX_OBJECTS = 2048;

    // Creates p__LONG__Count objects (above MAX_OBJECTS or negative: MAX_OBJECTS)
    // of p__LONG__ObjectSizeInUCHARs bytes each, all in the free list in index
    // order. On a failure nothing stays allocated and the failure is thrown.
    CSorvan_CacheManager(LONG p__LONG__Count, LONG p__LONG__ObjectSizeInUCHARs);
    ~CSorvan_CacheManager() override;

    // The head of the free list, or null when every object is in use.
    PCSorvan_CacheObject GetFreeObject();
    // Resets the object and appends it to the free list.
    void ReleaseObject(PCSorvan_CacheObject p__PCSorvan_CacheObject);
    // Rebuilds the free list from the whole pool, every object reset, in
    // index order, wherever the objects were left.
    void ResetAll();
    // Destroys every object and clears its slot.
    void DeleteAll();

    LONG GetCount() const { return m__LONG__Count; }
    LONG GetObjectSizeInUCHARs() const { return m__LONG__ObjectSizeInUCHARs; }
    PCSorvan_CacheObject GetObjectAt(LONG p__LONG__Index) const
    {
        return (p__LONG__Index >= 0 && p__LONG__Index < m__LONG__Count) ? m__PCSorvan_CacheObject__Objects[p__LONG__Index] : nullptr;
    }

    // Test hook: after N more cache objects are allocated, the next
    // allocation fails; negative disarms.
    static void InjectObjectAllocationFailure(LONG p__LONG__Successes);

    PCSorvan_CacheObject m__PCSorvan_CacheObject__Objects[MAX_OBJECTS];
    LONG m__LONG__Count;
    LONG m__LONG__ObjectSizeInUCHARs;
};
typedef CSorvan_CacheManager* PCSorvan_CacheManager;
