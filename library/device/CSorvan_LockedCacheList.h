#pragma once
// A cache list whose every operation runs under the list's own critical
// section, so the reader thread and the writer can share it. The lock is held
// only for the pointer work of one operation.

#include "platform/CriticalSection.h"
#include "device/CSorvan_CacheList.h"

class CSorvan_LockedCacheList : public CSorvan_CacheList {
public:
    CSorvan_LockedCacheList();
    ~CSorvan_LockedCacheList() override;

    void AddTail(PCSorvan_CacheElement p__PCSorvan_CacheElement) override;
    void AddHead(PCSorvan_CacheElement p__PCSorvan_CacheElement) override;
    PCSorvan_CacheElement RemoveHead() override;
    // Holds the lock for the whole loop; the nested RemoveHead calls take it
    // again (it is re-entrant).
    void RemoveAll() override;

protected:
    CRITICAL_SECTION m__CRITICAL_SECTION__ListLock;
};
typedef CSorvan_LockedCacheList* PCSorvan_LockedCacheList;
