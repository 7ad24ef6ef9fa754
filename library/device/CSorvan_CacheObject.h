#pragma once
// A cache object: one buffer of the write-cache pool, sized for one maximum
// transfer, and the count of bytes and sectors it currently holds.

#include "device/CSorvan_CacheElement.h"

class CSorvan_CacheObject : public CSorvan_CacheElement {
public:
    // Allocates p__LONG__SizeInUCHARs bytes; throws EN_OUT_OF_MEMORY when the
    // heap refuses them.
    CSorvan_CacheObject(LONG p__LONG__Index, LONG p__LONG__SizeInUCHARs);
    ~CSorvan_CacheObject() override;

    // The base flags plus the data counts. The buffer's bytes stay as they are.
    void Reset() override;

    // Test hook: after N more buffer allocations succeed, the next one fails;
    // negative disarms.
    static void InjectBufferAllocationFailure(LONG p__LONG__Successes);

    LONG m__LONG__SizeInUCHARs;
    LONG m__LONG__DataInUCHARs;
    LONG m__LONG__DataInBlocks;
    PUCHAR m__PUCHAR__Buffer;
};
typedef CSorvan_CacheObject* PCSorvan_CacheObject;
