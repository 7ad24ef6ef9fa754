#include "streams/CSorvan_FileChain.h"

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"

namespace {
// Links one rewind step may walk recursively.
constexpr LONG RewindBudget = 16;
} // namespace

CSorvan_FileChain::CSorvan_FileChain()
    : m__PCSorvan_File__Head(nullptr)
    , m__PCSorvan_File__LastTouched(nullptr)
    , m__ULONGLONG__SizeInUCHARs(0)
{
    InitializeCriticalSection(&m__CRITICAL_SECTION__ChainLock);
}

CSorvan_FileChain::~CSorvan_FileChain() { DeleteCriticalSection(&m__CRITICAL_SECTION__ChainLock); }

void CSorvan_FileChain::AddChainTail(PCSorvan_File p__PCSorvan_File__NewTail)
{
    if (!p__PCSorvan_File__NewTail)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_FileChain::AddChainTail(): p__PCSorvan_File__NewTail == NULL!!!");

    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__Head && !m__PCSorvan_File__LastTouched) {
        m__PCSorvan_File__Head = p__PCSorvan_File__NewTail;
        m__PCSorvan_File__LastTouched = p__PCSorvan_File__NewTail;
    } else if (!m__PCSorvan_File__LastTouched->GetNext()) {
        // While the chain is built the link added last is the tail.
        m__PCSorvan_File__LastTouched->SetNext(p__PCSorvan_File__NewTail);
        m__PCSorvan_File__LastTouched = p__PCSorvan_File__NewTail;
    } else {
        // After a head was put in front, or in the middle of reading, the
        // current link is not the tail: joining the new link to it would cut
        // off the links after it. Append at the real tail and keep the
        // current link, so that reading goes on where it stands.
        PCSorvan_File l__PCSorvan_File__Tail = m__PCSorvan_File__LastTouched;
        while (l__PCSorvan_File__Tail->GetNext())
            l__PCSorvan_File__Tail = l__PCSorvan_File__Tail->GetNext();
        l__PCSorvan_File__Tail->SetNext(p__PCSorvan_File__NewTail);
    }
    m__ULONGLONG__SizeInUCHARs += p__PCSorvan_File__NewTail->GetSizeInUCHARs();
}

void CSorvan_FileChain::AddChainHead(PCSorvan_File p__PCSorvan_File__NewHead)
{
    if (!p__PCSorvan_File__NewHead)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_FileChain::AddChainHead(): p__PCSorvan_File__NewHead == NULL!!!");

    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__Head && !m__PCSorvan_File__LastTouched) {
        m__PCSorvan_File__Head = p__PCSorvan_File__NewHead;
    } else {
        p__PCSorvan_File__NewHead->SetNext(m__PCSorvan_File__Head);
        m__PCSorvan_File__Head = p__PCSorvan_File__NewHead;
    }
    m__PCSorvan_File__LastTouched = m__PCSorvan_File__Head;
    m__ULONGLONG__SizeInUCHARs += p__PCSorvan_File__NewHead->GetSizeInUCHARs();
}

void CSorvan_FileChain::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__LastTouched)
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "CSorvan_FileChain::Read(): m__PCSorvan_File__LastTouched == NULL!!!");
    m__PCSorvan_File__LastTouched = m__PCSorvan_File__LastTouched->Read(p__ULONGLONG__Count, p__PVOID__Buffer);
}

void CSorvan_FileChain::SeekToBegin()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__LastTouched)
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "CSorvan_FileChain::SeekToBegin(): m__PCSorvan_File__LastTouched == NULL!!!");

    PCSorvan_File l__PCSorvan_File__Next = m__PCSorvan_File__Head;
    do {
        LONG l__LONG__Budget = RewindBudget;
        l__PCSorvan_File__Next = l__PCSorvan_File__Next->SeekToBeginUnsafe(&l__LONG__Budget);
    } while (l__PCSorvan_File__Next);
    m__PCSorvan_File__LastTouched = m__PCSorvan_File__Head;
}

ULONGLONG* CSorvan_FileChain::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    *p__PULONGLONG__SizeInUCHARs = m__ULONGLONG__SizeInUCHARs;
    return p__PULONGLONG__SizeInUCHARs;
}

BOOLEAN CSorvan_FileChain::GetCurrentIsAudioStuff()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__LastTouched)
        CSorvan_Exception::Throw(
            EN_INTERNAL_ERROR, 0, "CSorvan_FileChain::GetCurrentIsAudioStuff(): m__PCSorvan_File__LastTouched == NULL!!!");
    return m__PCSorvan_File__LastTouched->GetIsAudioStuff();
}

BOOLEAN CSorvan_FileChain::GetCurrentIsVideoStuff()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__ChainLock);
    if (!m__PCSorvan_File__LastTouched)
        CSorvan_Exception::Throw(
            EN_INTERNAL_ERROR, 0, "CSorvan_FileChain::GetCurrentIsVideoStuff(): m__PCSorvan_File__LastTouched == NULL!!!");
    return m__PCSorvan_File__LastTouched->GetIsVideoStuff();
}
