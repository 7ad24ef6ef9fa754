#include "streams/CSorvan_FanOutSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "core/CSorvan_ObjectRegister.h"

namespace {

// What one tap reads from the source at a time while it fills the ring.
constexpr ULONG SourceReadInUCHARs = 1u << 20;

} // namespace

CSorvan_FanOutSource::Tap::Tap(CSorvan_FanOutSource& p__Owner, LONG p__LONG__Index, ULONGLONG p__ULONGLONG__Size)
    : CSorvan_File(p__ULONGLONG__Size)
    , m__Owner(p__Owner)
    , m__LONG__Index(p__LONG__Index)
{
}

void CSorvan_FanOutSource::Tap::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    m__Owner.ReadFor(m__LONG__Index, p__ULONGLONG__Count, p__PUCHAR__Buffer);
}

// A tap reads the source once: it can be rewound only before its first
// byte, as a burn does when it starts.
PCSorvan_File CSorvan_FanOutSource::Tap::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    if (m__ULONGLONG__PositionInUCHARs != 0)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FanOutSource::Tap::SeekToBeginUnsafe(): tap %ld was read up to %I64d and cannot be read again!!!", m__LONG__Index,
            static_cast<LONGLONG>(m__ULONGLONG__PositionInUCHARs));
    return CSorvan_File::SeekToBeginUnsafe(p__PLONG__Budget);
}

CSorvan_FanOutSource::CSorvan_FanOutSource(
    PCSorvan_FileChain p__PCSorvan_FileChain__Source, LONG p__LONG__Taps, ULONG p__ULONG__RingSizeInUCHARs)
    : m__PCSorvan_FileChain__Source(p__PCSorvan_FileChain__Source)
    , m__ULONGLONG__SizeInUCHARs(0)
{
    if (!p__PCSorvan_FileChain__Source)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_FanOutSource::CSorvan_FanOutSource(): no source!!!");
    if (p__LONG__Taps < 1 || p__LONG__Taps > MaxTaps)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FanOutSource::CSorvan_FanOutSource(): %ld consumers, from 1 to %ld are possible!!!", p__LONG__Taps, MaxTaps);
    if (p__ULONG__RingSizeInUCHARs < SourceReadInUCHARs)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_FanOutSource::CSorvan_FanOutSource(): a ring of %ld UCHARs is smaller than one read of %ld!!!",
            static_cast<LONG>(p__ULONG__RingSizeInUCHARs), static_cast<LONG>(SourceReadInUCHARs));
    p__PCSorvan_FileChain__Source->GetSizeInUCHARs(&m__ULONGLONG__SizeInUCHARs);
    try {
        m__Ring.resize(
            static_cast<size_t>(std::min<ULONGLONG>(p__ULONG__RingSizeInUCHARs, std::max<ULONGLONG>(m__ULONGLONG__SizeInUCHARs, 1))));
        m__Taps.resize(static_cast<size_t>(p__LONG__Taps));
    } catch (const std::bad_alloc&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_FanOutSource::CSorvan_FanOutSource(): no memory for the ring!!!");
    }
    for (LONG i = 0; i < p__LONG__Taps; ++i) {
        Tap* l__Tap = new (std::nothrow) Tap(*this, i, m__ULONGLONG__SizeInUCHARs);
        if (!l__Tap) {
            for (TapState& l__State : m__Taps)
                delete l__State.m__Tap;
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        }
        m__Taps[static_cast<size_t>(i)].m__Tap = l__Tap;
    }
}

CSorvan_FanOutSource::~CSorvan_FanOutSource()
{
    for (TapState& l__State : m__Taps)
        delete l__State.m__Tap;
    delete m__PCSorvan_Object__OwnedLink;
    delete m__PCSorvan_Object__OwnedChain;
}

CSorvan_FanOutSource* CSorvan_FanOutSource::FromLiveHandle(PVOID p__PVOID__Handle)
{
    if (!CSorvan_ObjectRegister::IsLive(p__PVOID__Handle, CSorvan_ObjectKind::FanOut))
        return nullptr;
    return static_cast<CSorvan_FanOutSource*>(static_cast<CSorvan_Object*>(p__PVOID__Handle));
}

PCSorvan_File CSorvan_FanOutSource::GetTap(LONG p__LONG__Index)
{
    if (p__LONG__Index < 0 || p__LONG__Index >= GetTapCount())
        return nullptr;
    return m__Taps[static_cast<size_t>(p__LONG__Index)].m__Tap;
}

void CSorvan_FanOutSource::Detach(LONG p__LONG__Index)
{
    if (p__LONG__Index < 0 || p__LONG__Index >= GetTapCount())
        return;
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    m__Taps[static_cast<size_t>(p__LONG__Index)].m__bool__Attached = false;
    m__Changed.notify_all();
}

ULONGLONG CSorvan_FanOutSource::GetSourceUCHARsRead()
{
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    return m__ULONGLONG__End;
}

ULONGLONG CSorvan_FanOutSource::LowestPositionLocked() const
{
    ULONGLONG l__ULONGLONG__Lowest = m__ULONGLONG__End;
    for (const TapState& l__State : m__Taps)
        if (l__State.m__bool__Attached || l__State.m__bool__Copying)
            l__ULONGLONG__Lowest = std::min(l__ULONGLONG__Lowest, l__State.m__ULONGLONG__Position);
    return l__ULONGLONG__Lowest;
}

void CSorvan_FanOutSource::ThrowSourceFailureLocked(LONG p__LONG__Index) const
{
    CSorvan_Exception::Throw(m__LONG__FailureStatus == EN_SCSI_COMMAND_FAILED ? EN_UNEXPECTED_RESULT : m__LONG__FailureStatus, 0,
        "CSorvan_FanOutSource::ReadFor(): tap %ld: the source could not be read: %s", p__LONG__Index, m__string__FailureText.c_str());
}

void CSorvan_FanOutSource::ReadFor(LONG p__LONG__Index, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    const ULONGLONG l__ULONGLONG__Ring = m__Ring.size();
    std::unique_lock<std::mutex> l__Lock(m__Mutex);
    TapState& l__State = m__Taps[static_cast<size_t>(p__LONG__Index)];
    while (p__ULONGLONG__Count > 0) {
        if (!l__State.m__bool__Attached)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_FanOutSource::ReadFor(): tap %ld was detached!!!", p__LONG__Index);
        // What the ring already holds for this tap, copied outside the lock
        // so that the taps copy at the same time: the bytes from the tap's
        // position to End stay in the ring while it copies them, since the
        // reader fills only the room behind the lowest position a tap that
        // copies still holds.
        if (l__State.m__ULONGLONG__Position < m__ULONGLONG__End) {
            const ULONGLONG l__ULONGLONG__From = l__State.m__ULONGLONG__Position;
            const ULONGLONG l__ULONGLONG__Here = std::min(p__ULONGLONG__Count, m__ULONGLONG__End - l__ULONGLONG__From);
            l__State.m__bool__Copying = true;
            l__Lock.unlock();
            for (ULONGLONG l__ULONGLONG__Done = 0; l__ULONGLONG__Done < l__ULONGLONG__Here;) {
                const ULONGLONG l__ULONGLONG__At = (l__ULONGLONG__From + l__ULONGLONG__Done) % l__ULONGLONG__Ring;
                const ULONGLONG l__ULONGLONG__Piece
                    = std::min(l__ULONGLONG__Here - l__ULONGLONG__Done, l__ULONGLONG__Ring - l__ULONGLONG__At);
                memcpy(p__PUCHAR__Buffer + l__ULONGLONG__Done, m__Ring.data() + l__ULONGLONG__At, static_cast<size_t>(l__ULONGLONG__Piece));
                l__ULONGLONG__Done += l__ULONGLONG__Piece;
            }
            l__Lock.lock();
            // The ring has more room only when this tap held its oldest
            // byte: only then may a tap that waits for room go on.
            const bool l__bool__WasLowest = l__ULONGLONG__From == LowestPositionLocked();
            l__State.m__bool__Copying = false;
            l__State.m__ULONGLONG__Position += l__ULONGLONG__Here;
            p__PUCHAR__Buffer += l__ULONGLONG__Here;
            p__ULONGLONG__Count -= l__ULONGLONG__Here;
            if (l__bool__WasLowest)
                m__Changed.notify_all();
            continue;
        }
        if (m__bool__SourceFailed)
            ThrowSourceFailureLocked(p__LONG__Index);
        if (m__ULONGLONG__End >= m__ULONGLONG__SizeInUCHARs)
            CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "CSorvan_FanOutSource::ReadFor(): tap %ld reads past the end at %I64d!!!",
                p__LONG__Index, static_cast<LONGLONG>(m__ULONGLONG__End));
        // This tap is the furthest: it reads the source on, into the room
        // the slowest live tap has left, unless another does already.
        const ULONGLONG l__ULONGLONG__Room = l__ULONGLONG__Ring - (m__ULONGLONG__End - LowestPositionLocked());
        if (m__bool__Reading || l__ULONGLONG__Room == 0) {
            m__Changed.wait(l__Lock);
            continue;
        }
        const ULONGLONG l__ULONGLONG__At = m__ULONGLONG__End % l__ULONGLONG__Ring;
        const ULONGLONG l__ULONGLONG__Want = std::min({ l__ULONGLONG__Room, l__ULONGLONG__Ring - l__ULONGLONG__At,
            m__ULONGLONG__SizeInUCHARs - m__ULONGLONG__End, static_cast<ULONGLONG>(SourceReadInUCHARs) });
        m__bool__Reading = true;
        l__Lock.unlock();
        // The bytes from End on are no tap's yet: nobody reads them while
        // this tap writes them.
        bool l__bool__Failed = false;
        CSorvan_Exception* l__PCSorvan_Exception__Failure = nullptr;
        try {
            m__PCSorvan_FileChain__Source->Read(l__ULONGLONG__Want, m__Ring.data() + l__ULONGLONG__At);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            l__bool__Failed = true;
            l__PCSorvan_Exception__Failure = l__PCSorvan_Exception; // null when the heap was full
        }
        l__Lock.lock();
        m__bool__Reading = false;
        if (l__bool__Failed) {
            m__bool__SourceFailed = true;
            m__LONG__FailureStatus = l__PCSorvan_Exception__Failure ? l__PCSorvan_Exception__Failure->GetStatus() : EN_OUT_OF_MEMORY;
            m__string__FailureText = l__PCSorvan_Exception__Failure ? l__PCSorvan_Exception__Failure->GetText() : "out of memory";
            m__Changed.notify_all();
            throw l__PCSorvan_Exception__Failure; // this tap's burn fails with the source's own failure
        }
        m__ULONGLONG__End += l__ULONGLONG__Want;
        m__Changed.notify_all();
    }
}
