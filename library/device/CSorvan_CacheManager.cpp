#include "device/CSorvan_CacheManager.h"

#include <new>

#include "core/CSorvan_CriticalSectionLock.h"
#include "device/AllocationFailureCountdown.h"

namespace {
AllocationFailureCountdown s__ObjectAllocationFailure;
}

CSorvan_CacheManager::CSorvan_CacheManager(LONG p__LONG__Count, LONG p__LONG__ObjectSizeInUCHARs)
    : m__LONG__Count(p__LONG__Count)
    , m__LONG__ObjectSizeInUCHARs(p__LONG__ObjectSizeInUCHARs)
{
    if (m__LONG__Count > MAX_OBJECTS || m__LONG__Count < 0)
        m__LONG__Count = MAX_OBJECTS;
    for (LONG l__LONG__Index = 0; l__LONG__Index < MAX_OBJECTS; l__LONG__Index++)
        m__PCSorvan_CacheObject__Objects[l__LONG__Index] = nullptr;

    for (LONG l__LONG__Index = 0; l__LONG__Index < m__LONG__Count; l__LONG__Index++) {
        PCSorvan_CacheObject l__PCSorvan_CacheObject = nullptr;
        try {
            if (!s__ObjectAllocationFailure.Fails())
                l__PCSorvan_CacheObject = new (std::nothrow) CSorvan_CacheObject(l__LONG__Index, m__LONG__ObjectSizeInUCHARs);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            DeleteAll();
            throw l__PCSorvan_Exception;
        }
        if (!l__PCSorvan_CacheObject) {
            DeleteAll();
            CSorvan_Exception::Throw(
                EN_OUT_OF_MEMORY, 0, "CSorvan_CacheManager::CSorvan_CacheManager(): Failed to create cache object %ld!!!", l__LONG__Index);
        }
        m__PCSorvan_CacheObject__Objects[l__LONG__Index] = l__PCSorvan_CacheObject;
    }
    ResetAll();
}

CSorvan_CacheManager::~CSorvan_CacheManager()
{
    {
        CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
        RemoveAll();
    }
    DeleteAll();
}

PCSorvan_CacheObject CSorvan_CacheManager::GetFreeObject()
{
    // Only cache objects are ever put into the free list.
    return static_cast<PCSorvan_CacheObject>(RemoveHead());
}

void CSorvan_CacheManager::ReleaseObject(PCSorvan_CacheObject p__PCSorvan_CacheObject)
{
    if (!p__PCSorvan_CacheObject)
        return;
    p__PCSorvan_CacheObject->Reset();
    AddTail(p__PCSorvan_CacheObject);
}

void CSorvan_CacheManager::ResetAll()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
    RemoveAll();
    for (LONG l__LONG__Index = 0; l__LONG__Index < m__LONG__Count; l__LONG__Index++) {
        PCSorvan_CacheObject l__PCSorvan_CacheObject = m__PCSorvan_CacheObject__Objects[l__LONG__Index];
        if (!l__PCSorvan_CacheObject)
            continue;
        // An object that never came back through ReleaseObject (left in the
        // writer's hands or in the filled queue by a failed burn) still holds
        // its flags and failure pointer; it must not carry them into the
        // next burn.
        l__PCSorvan_CacheObject->Reset();
        AddTail(l__PCSorvan_CacheObject);
    }
}

void CSorvan_CacheManager::DeleteAll()
{
    for (LONG l__LONG__Index = 0; l__LONG__Index < MAX_OBJECTS; l__LONG__Index++) {
        delete m__PCSorvan_CacheObject__Objects[l__LONG__Index];
        m__PCSorvan_CacheObject__Objects[l__LONG__Index] = nullptr;
    }
}

void CSorvan_CacheManager::InjectObjectAllocationFailure(LONG p__LONG__Successes) { s__ObjectAllocationFailure.Arm(p__LONG__Successes); }
