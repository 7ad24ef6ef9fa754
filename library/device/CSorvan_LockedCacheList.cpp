#include "device/CSorvan_LockedCacheList.h"

#include "core/CSorvan_CriticalSectionLock.h"

CSorvan_LockedCacheList::CSorvan_LockedCacheList() { InitializeCriticalSection(&m__CRITICAL_SECTION__ListLock); }

CSorvan_LockedCacheList::~CSorvan_LockedCacheList() { DeleteCriticalSection(&m__CRITICAL_SECTION__ListLock); }

void CSorvan_LockedCacheList::AddTail(PCSorvan_CacheElement p__PCSorvan_CacheElement)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
    CSorvan_CacheList::AddTail(p__PCSorvan_CacheElement);
}

void CSorvan_LockedCacheList::AddHead(PCSorvan_CacheElement p__PCSorvan_CacheElement)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
    CSorvan_CacheList::AddHead(p__PCSorvan_CacheElement);
}

PCSorvan_CacheElement CSorvan_LockedCacheList::RemoveHead()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
    return CSorvan_CacheList::RemoveHead();
}

void CSorvan_LockedCacheList::RemoveAll()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ListLock);
    CSorvan_CacheList::RemoveAll();
}
