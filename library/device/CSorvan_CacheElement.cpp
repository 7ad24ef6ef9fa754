#include "device/CSorvan_CacheElement.h"

CSorvan_CacheElement::CSorvan_CacheElement(LONG p__LONG__Index)
    : m__LONG__Index(p__LONG__Index)
    , m__CSorvan_CacheLink__Link { &m__CSorvan_CacheLink__Link, &m__CSorvan_CacheLink__Link, this }
    , m__BOOLEAN__IsLast(0)
    , m__BOOLEAN__IsError(0)
    , m__PCSorvan_Exception__Error(nullptr)
{
}

void CSorvan_CacheElement::Reset()
{
    m__BOOLEAN__IsLast = 0;
    m__BOOLEAN__IsError = 0;
    m__PCSorvan_Exception__Error = nullptr;
}

PCSorvan_Exception CSorvan_CacheElement::TakeError()
{
    PCSorvan_Exception l__PCSorvan_Exception__Error = m__PCSorvan_Exception__Error;
    m__PCSorvan_Exception__Error = nullptr;
    return l__PCSorvan_Exception__Error;
}
