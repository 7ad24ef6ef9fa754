#include "device/CSorvan_CacheList.h"

CSorvan_CacheList::CSorvan_CacheList()
    : m__CSorvan_CacheLink__Head { &m__CSorvan_CacheLink__Head, &m__CSorvan_CacheLink__Head, nullptr }
{
}

void CSorvan_CacheList::AddTail(PCSorvan_CacheElement p__PCSorvan_CacheElement)
{
    if (!p__PCSorvan_CacheElement)
        return;
    PCSorvan_CacheLink l__PCSorvan_CacheLink__Link = &p__PCSorvan_CacheElement->m__CSorvan_CacheLink__Link;
    PCSorvan_CacheLink l__PCSorvan_CacheLink__Last = m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Previous;
    l__PCSorvan_CacheLink__Link->m__PCSorvan_CacheLink__Next = &m__CSorvan_CacheLink__Head;
    l__PCSorvan_CacheLink__Link->m__PCSorvan_CacheLink__Previous = l__PCSorvan_CacheLink__Last;
    l__PCSorvan_CacheLink__Last->m__PCSorvan_CacheLink__Next = l__PCSorvan_CacheLink__Link;
    m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Previous = l__PCSorvan_CacheLink__Link;
}

void CSorvan_CacheList::AddHead(PCSorvan_CacheElement p__PCSorvan_CacheElement)
{
    if (!p__PCSorvan_CacheElement)
        return;
    PCSorvan_CacheLink l__PCSorvan_CacheLink__Link = &p__PCSorvan_CacheElement->m__CSorvan_CacheLink__Link;
    PCSorvan_CacheLink l__PCSorvan_CacheLink__First = m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Next;
    l__PCSorvan_CacheLink__Link->m__PCSorvan_CacheLink__Next = l__PCSorvan_CacheLink__First;
    l__PCSorvan_CacheLink__Link->m__PCSorvan_CacheLink__Previous = &m__CSorvan_CacheLink__Head;
    l__PCSorvan_CacheLink__First->m__PCSorvan_CacheLink__Previous = l__PCSorvan_CacheLink__Link;
    m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Next = l__PCSorvan_CacheLink__Link;
}

PCSorvan_CacheElement CSorvan_CacheList::RemoveHead()
{
    PCSorvan_CacheLink l__PCSorvan_CacheLink__First = m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Next;
    if (l__PCSorvan_CacheLink__First == &m__CSorvan_CacheLink__Head)
        return nullptr;
    PCSorvan_CacheLink l__PCSorvan_CacheLink__Second = l__PCSorvan_CacheLink__First->m__PCSorvan_CacheLink__Next;
    m__CSorvan_CacheLink__Head.m__PCSorvan_CacheLink__Next = l__PCSorvan_CacheLink__Second;
    l__PCSorvan_CacheLink__Second->m__PCSorvan_CacheLink__Previous = &m__CSorvan_CacheLink__Head;
    // An unlinked element points at itself, like an empty list.
    l__PCSorvan_CacheLink__First->m__PCSorvan_CacheLink__Next = l__PCSorvan_CacheLink__First;
    l__PCSorvan_CacheLink__First->m__PCSorvan_CacheLink__Previous = l__PCSorvan_CacheLink__First;
    return l__PCSorvan_CacheLink__First->m__PCSorvan_CacheElement__Owner;
}

void CSorvan_CacheList::RemoveAll()
{
    while (RemoveHead())
        ;
}
