#pragma once
// An intrusive circular doubly-linked list of cache elements around a
// sentinel head; an empty list's head points at itself both ways. No
// operation waits and removing never destroys an element.

#include "device/CSorvan_CacheElement.h"

class CSorvan_CacheList : public CSorvan_Object {
public:
    CSorvan_CacheList();
    ~CSorvan_CacheList() override = default;

    CSorvan_CacheList(const CSorvan_CacheList&) = delete;
    CSorvan_CacheList& operator=(const CSorvan_CacheList&) = delete;

    // Append / prepend; a null element is ignored.
    virtual void AddTail(PCSorvan_CacheElement p__PCSorvan_CacheElement);
    virtual void AddHead(PCSorvan_CacheElement p__PCSorvan_CacheElement);
    // The first element, unlinked, or null at once when the list is empty.
    virtual PCSorvan_CacheElement RemoveHead();
    // Unlinks every element (through RemoveHead) without destroying any.
    virtual void RemoveAll();

protected:
    CSorvan_CacheLink m__CSorvan_CacheLink__Head;
};
typedef CSorvan_CacheList* PCSorvan_CacheList;
