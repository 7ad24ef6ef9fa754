#pragma once
// One element of a write-cache list: the intrusive link, the owner the list
// hands back, and what the reader thread tells the writer about the data:
// the track's final chunk, or a failure instead of data.

#include "core/CSorvan_Exception.h"
#include "core/CSorvan_Object.h"
#include "platform/WinTypes.h"

class CSorvan_CacheElement;

// The intrusive link of a circular doubly-linked list, with the element it
// belongs to (null for a list's sentinel head). An element sits in at most one
// list at a time.
struct CSorvan_CacheLink {
    CSorvan_CacheLink* m__PCSorvan_CacheLink__Next;
    CSorvan_CacheLink* m__PCSorvan_CacheLink__Previous;
    CSorvan_CacheElement* m__PCSorvan_CacheElement__Owner;
};
typedef CSorvan_CacheLink* PCSorvan_CacheLink;

class CSorvan_CacheElement : public CSorvan_Object {
public:
    explicit CSorvan_CacheElement(LONG p__LONG__Index);
    ~CSorvan_CacheElement() override = default;

    CSorvan_CacheElement(const CSorvan_CacheElement&) = delete;
    CSorvan_CacheElement& operator=(const CSorvan_CacheElement&) = delete;

    // Clears the flags and drops the carried failure pointer. The exception
    // itself is not destroyed here: it belongs to whoever took it.
    virtual void Reset();

    // Takes the carried failure out of the element: returns it (null if none)
    // and leaves the element without one, so the exception has exactly one
    // owner once it is rethrown.
    PCSorvan_Exception TakeError();

    LONG m__LONG__Index;
    CSorvan_CacheLink m__CSorvan_CacheLink__Link;
    BOOLEAN m__BOOLEAN__IsLast;
    BOOLEAN m__BOOLEAN__IsError;
    PCSorvan_Exception m__PCSorvan_Exception__Error;
};
typedef CSorvan_CacheElement* PCSorvan_CacheElement;
