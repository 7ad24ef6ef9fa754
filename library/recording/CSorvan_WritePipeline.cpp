// The writer's side of a burn, shared by track-at-once and session-at-once:
// the reader thread fills the write cache from the track's chain while the
// caller's thread writes it.
//
// The writer waits until the cache is full (or the whole track is cached),
// then writes one cache object per WRITE(10). A drive without
// buffer-underrun protection is never kept waiting: a filled queue that runs
// empty before the last object is a buffer underrun. A drive with it pauses
// while the writer waits for the reader.

#include "recording/CSorvan_WritePipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "scsi/CapacityAnswers.h"
#include "scsi/DiscType.h"
#include "scsi/ScsiCommandTable.h"

using namespace sorvan;

namespace {

// The failure's text, led by the command and its sense when it is a
// command's failure (its record is not kept beside the first failure's).
std::string DescribeFailure(CSorvan_Exception* p__PCSorvan_Exception)
{
    std::string l__Text;
    if (p__PCSorvan_Exception->GetStatus() == EN_SCSI_COMMAND_FAILED && p__PCSorvan_Exception->m__ULONG_PTR__Extra) {
        const auto* l__Failure = reinterpret_cast<const ScsiFailureInfo*>(p__PCSorvan_Exception->m__ULONG_PTR__Extra);
        const ScsiCommandDescription* l__Command = FindScsiCommand(l__Failure->cdb[0]);
        char l__CHAR__Lead[160];
        snprintf(l__CHAR__Lead, sizeof(l__CHAR__Lead),
            "%s (%02Xh), sense %X/%02X/%02X, host adapter status %02Xh: ", l__Command ? l__Command->m__PCSTR__Name : "command",
            l__Failure->cdb[0], l__Failure->sense[2] & 0x0F, l__Failure->sense[12], l__Failure->sense[13], l__Failure->hostAdapterStatus);
        l__Text = l__CHAR__Lead;
    }
    return l__Text + p__PCSorvan_Exception->GetText();
}

// Appends the texts to the exception's message, as much as fits.
void AppendText(CSorvan_Exception* p__PCSorvan_Exception, PCSTR p__PCSTR__Joint, PCSTR p__PCSTR__Text)
{
    PCHAR l__PCHAR__Text = p__PCSorvan_Exception->GetText();
    const size_t l__Size = sizeof(p__PCSorvan_Exception->m__CHAR__Text);
    size_t l__Length = strnlen(l__PCHAR__Text, l__Size - 1);
    for (PCSTR l__PCSTR__Part : { p__PCSTR__Joint, p__PCSTR__Text }) {
        const size_t l__Add = std::min(strlen(l__PCSTR__Part), l__Size - 1 - l__Length);
        memcpy(l__PCHAR__Text + l__Length, l__PCSTR__Part, l__Add);
        l__Length += l__Add;
    }
    l__PCHAR__Text[l__Length] = 0;
}

// Cache bytes per millisecond at single CD speed: the fill time-out lets
// the cache be filled at that rate.
constexpr LONG SingleSpeedUCHARsPerMs = 176;

// The drive buffer is asked for after every ninth WRITE.
constexpr LONG WritesPerBufferQuery = 8;

constexpr ULONG BufferCapacityLength = sizeof(BufferCapacityAnswer);

// Gaps go out in WRITE commands of at most this many sectors, from one
// buffer of zeros as large as the largest transfer.
constexpr LONG GapSectorsPerWrite = 10;
constexpr ULONG ZeroBufferLength = 61440;

// How often a writer waiting for the reader looks at the queue and the
// cancel flag.
constexpr DWORD ReaderPollMs = 2;

// TRUE when more than the interval has passed since the timer was set,
// across the 32-bit wrap of the tick count. The interval is taken in
// milliseconds as a 64-bit number: in 32 bits an interval of 4,294,968
// seconds or more would wrap to a few milliseconds and raise the event
// after every write.
BOOLEAN IntervalIsOver(DWORD p__DWORD__Now, DWORD p__DWORD__Since, ULONG p__ULONG__IntervalSeconds)
{
    return static_cast<ULONGLONG>(p__DWORD__Now - p__DWORD__Since) > static_cast<ULONGLONG>(p__ULONG__IntervalSeconds) * 1000;
}

// After the reader has ended: whatever it queued and the writer did not
// take goes back to the pool, and a failure it carried ends here.
void DiscardQueuedObjects(CSorvan_CdvdBurnerGrabber& p__Handle)
{
    while (PCSorvan_CacheObject l__Object = static_cast<PCSorvan_CacheObject>(p__Handle.RemoveHead())) {
        if (l__Object->m__BOOLEAN__IsError)
            CSorvan_Exception::Discard(l__Object->TakeError());
        p__Handle.m__PCSorvan_CacheManager->ReleaseObject(l__Object);
    }
}

} // namespace

CSorvan_WritePipeline::CSorvan_WritePipeline(CSorvan_CdvdBurnerGrabber& p__Handle, PCSTR p__PCSTR__Writer,
    ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds, LONG p__LONG__DiscType)
    : m__Handle(p__Handle)
    , m__PCSTR__Writer(p__PCSTR__Writer)
    , m__ULONG__ProgressIntervalSeconds(p__ULONG__ProgressIntervalSeconds)
    , m__ULONG__BufferIntervalSeconds(p__ULONG__BufferIntervalSeconds)
    , m__LONG__DiscType(p__LONG__DiscType)
{
}

void CSorvan_WritePipeline::SetWriteParameters(WriteKind p__WriteKind, BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession,
    UCHAR p__UCHAR__SubHeader0, UCHAR p__UCHAR__SubHeader1, UCHAR p__UCHAR__SubHeader2, UCHAR p__UCHAR__SubHeader3)
{
    const WriteParameterSet& l__Set = WriteParametersOf(p__WriteKind);
    const BOOLEAN l__BOOLEAN__SubHeader = l__Set.m__BOOLEAN__CallersSubHeader;
    m__Handle.SetWriteParameters(l__Set.m__UCHAR__WriteType, l__Set.m__UCHAR__DataBlockType, l__Set.m__UCHAR__TrackMode,
        p__BOOLEAN__TestWrite, l__Set.m__BOOLEAN__CallersMultiSession ? p__BOOLEAN__MultiSession : 0, l__Set.m__UCHAR__SessionFormat,
        l__BOOLEAN__SubHeader ? p__UCHAR__SubHeader0 : 0, l__BOOLEAN__SubHeader ? p__UCHAR__SubHeader1 : 0,
        l__BOOLEAN__SubHeader ? p__UCHAR__SubHeader2 : 0, l__BOOLEAN__SubHeader ? p__UCHAR__SubHeader3 : 0,
        l__Set.m__BOOLEAN__LinkSizeValid);
    m__BOOLEAN__WaitForReader = m__Handle.IsBufferUnderrunProtectionOn();
}

CSorvan_CacheElement* CSorvan_WritePipeline::WaitForReader(LONG p__LONG__Address)
{
    for (;;) {
        ThrowIfCancelled(p__LONG__Address);
        if (CSorvan_CacheElement* l__PCSorvan_CacheElement = m__Handle.RemoveHead())
            return l__PCSorvan_CacheElement;
        const DWORD l__DWORD__Wait = WaitForSingleObject(m__Handle.m__HANDLE__CacheThreadDead, ReaderPollMs);
        if (l__DWORD__Wait == WAIT_OBJECT_0)
            return m__Handle.RemoveHead(); // what the reader queued before it ended
        if (l__DWORD__Wait == WAIT_FAILED) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, "%s(): WaitForSingleObject() failed, status %ld!!!", m__PCSTR__Writer,
                static_cast<LONG>(l__DWORD__Error));
        }
    }
}

void CSorvan_WritePipeline::ThrowIfCancelled(LONG p__LONG__Address)
{
    if (__atomic_load_n(&m__Handle.m__BOOLEAN__IsCancel, __ATOMIC_RELAXED) != 1)
        return;
    // The reader, if it still reads, sees the flag after its chunk and
    // ends; what it queued is drained by the clean-up.
    ThrowFailure(CSorvan_Exception::Allocate(
                     EN_CANCELLED, 0, "%s(): Cancel set at sector %ld!!!", m__PCSTR__Writer, static_cast<LONG>(p__LONG__Address)),
        p__LONG__Address);
}

void CSorvan_WritePipeline::ThrowFailure(CSorvan_Exception* p__PCSorvan_Exception, LONG p__LONG__Address)
{
    if (p__PCSorvan_Exception && p__PCSorvan_Exception->GetStatus() == EN_CANCELLED && !m__BOOLEAN__CancelReported) {
        m__BOOLEAN__CancelReported = TRUE;
        LONG l__LONG__Address = p__LONG__Address;
        LONGLONG l__LONGLONG__Written = m__LONGLONG__WrittenInAll;
        m__Handle.RaiseEvent(SORVAN_EVENT_BURN_CANCELLED, &l__LONG__Address, &l__LONGLONG__Written);
    }
    throw p__PCSorvan_Exception;
}

void CSorvan_WritePipeline::StartReaderAndWaitForFullCache(CSorvan_FileChain* p__PCSorvan_FileChain__Source)
{
    if (!ResetEvent(m__Handle.m__HANDLE__CacheFull)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, "%s(): ResetEvent( cache full ) failed, status %ld!!!", m__PCSTR__Writer,
            static_cast<LONG>(l__DWORD__Error));
    }
    if (!ResetEvent(m__Handle.m__HANDLE__CacheThreadDead)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, "%s(): ResetEvent( cache thread dead ) failed, status %ld!!!",
            m__PCSTR__Writer, static_cast<LONG>(l__DWORD__Error));
    }

    m__Handle.RemoveAll();
    m__Handle.m__PCSorvan_CacheManager->ResetAll();

    m__Handle.m__PCSorvan_FileChain__Source = p__PCSorvan_FileChain__Source;
    m__Handle.m__LONG__StopCacheThread = 0;

    m__Handle.m__HANDLE__CacheThread = CreateThread(nullptr, 0, &CSorvan_CdvdBurnerGrabber::WriteCacheThreadProc, &m__Handle, 0, nullptr);
    if (!m__Handle.m__HANDLE__CacheThread) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, "%s(): CreateThread() failed, status %ld!!!", m__PCSTR__Writer,
            static_cast<LONG>(l__DWORD__Error));
    }

    LONG l__LONG__TimeOut = m__Handle.m__LONG__CacheSizeInUCHARs / SingleSpeedUCHARsPerMs;
    m__Handle.RaiseEvent(SORVAN_EVENT_CACHE_FILLING, &l__LONG__TimeOut, nullptr);

    const DWORD l__DWORD__Wait = WaitForSingleObject(m__Handle.m__HANDLE__CacheFull, static_cast<DWORD>(l__LONG__TimeOut));
    if (l__DWORD__Wait != WAIT_OBJECT_0) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, "%s(): WaitForSingleObject() failed, status %ld, returned %ld!!!",
            m__PCSTR__Writer, static_cast<LONG>(l__DWORD__Error), static_cast<LONG>(l__DWORD__Wait));
    }

    m__Handle.RaiseEvent(SORVAN_EVENT_CACHE_FILLED, nullptr, nullptr);

    m__LONGLONG__Written = 0;
    m__LONG__Counter = 0;
    m__DWORD__ProgressTimer = GetTickCount();
    m__DWORD__BufferTimer = m__DWORD__ProgressTimer;
    memset(m__UCHAR__BufferCapacity, 0, sizeof(m__UCHAR__BufferCapacity));
}

BOOLEAN CSorvan_WritePipeline::WriteQueuedObjects(PLONG p__PLONG__Address, LONGLONG p__LONGLONG__TotalSectors)
{
    BOOLEAN l__BOOLEAN__LastWritten = 0;
    while (!l__BOOLEAN__LastWritten) {
        // Before every WRITE, whether the reader is still reading or has
        // long finished (a track that fits the cache): a cancel stops the
        // writer, ahead of anything the reader queued.
        ThrowIfCancelled(*p__PLONG__Address);
        PCSorvan_CacheObject l__Object = static_cast<PCSorvan_CacheObject>(m__Handle.RemoveHead());
        if (!l__Object && m__BOOLEAN__WaitForReader)
            l__Object = static_cast<PCSorvan_CacheObject>(WaitForReader(*p__PLONG__Address));
        if (!l__Object)
            break;
        if (l__Object->m__BOOLEAN__IsError) {
            CSorvan_Exception* l__PCSorvan_Exception = l__Object->TakeError();
            m__Handle.m__PCSorvan_CacheManager->ReleaseObject(l__Object);
            ThrowFailure(l__PCSorvan_Exception, *p__PLONG__Address);
        }

        m__Handle.Write10(l__Object->m__PUCHAR__Buffer, static_cast<ULONG>(l__Object->m__LONG__DataInBlocks),
            static_cast<ULONG>(*p__PLONG__Address), static_cast<ULONG>(l__Object->m__LONG__DataInUCHARs));
        m__BOOLEAN__AnythingWritten = TRUE;
        m__LONGLONG__WrittenInAll += l__Object->m__LONG__DataInBlocks;

        l__BOOLEAN__LastWritten = l__Object->m__BOOLEAN__IsLast;
        *p__PLONG__Address += l__Object->m__LONG__DataInBlocks;
        m__LONGLONG__Written += l__Object->m__LONG__DataInBlocks;

        if (m__ULONG__ProgressIntervalSeconds > 0) {
            const DWORD l__DWORD__Now = GetTickCount();
            if (IntervalIsOver(l__DWORD__Now, m__DWORD__ProgressTimer, m__ULONG__ProgressIntervalSeconds)) {
                m__DWORD__ProgressTimer = l__DWORD__Now;
                m__Handle.RaiseEvent(SORVAN_EVENT_WRITE_PROGRESS, &p__LONGLONG__TotalSectors, &m__LONGLONG__Written);
            }
        }

        if (++m__LONG__Counter > WritesPerBufferQuery) {
            m__LONG__Counter = 0;
            memset(m__UCHAR__BufferCapacity, 0, sizeof(m__UCHAR__BufferCapacity));
            if (m__LONG__DiscType != DiscTypeDvdRam)
                m__Handle.ReadBufferCapacity(m__UCHAR__BufferCapacity, BufferCapacityLength);
        }

        if (m__ULONG__BufferIntervalSeconds > 0) {
            const DWORD l__DWORD__Now = GetTickCount();
            if (IntervalIsOver(l__DWORD__Now, m__DWORD__BufferTimer, m__ULONG__BufferIntervalSeconds)) {
                m__DWORD__BufferTimer = l__DWORD__Now;
                const BufferCapacityAnswer& l__Answer = BufferCapacityAnswerAt(m__UCHAR__BufferCapacity);
                ULONG l__ULONG__BufferLength = l__Answer.bufferLength.get();
                ULONG l__ULONG__FreeBytes = l__Answer.freeBytes.get();
                m__Handle.RaiseEvent(SORVAN_EVENT_DRIVE_BUFFER, &l__ULONG__BufferLength, &l__ULONG__FreeBytes);
            }
        }

        m__Handle.m__PCSorvan_CacheManager->ReleaseObject(l__Object);
    }
    return l__BOOLEAN__LastWritten;
}

void CSorvan_WritePipeline::WriteZeroSectors(PLONG p__PLONG__Address, LONG p__LONG__Sectors)
{
    // Never written: the WRITE commands only send it.
    static UCHAR s__UCHAR__Zeros[ZeroBufferLength];
    const LONG l__LONG__BlockSize = m__Handle.m__LONG__BlockSizeInUCHARs;
    for (LONG l__LONG__Remaining = p__LONG__Sectors; l__LONG__Remaining > 0;) {
        const LONG l__LONG__Count = l__LONG__Remaining < GapSectorsPerWrite ? l__LONG__Remaining : GapSectorsPerWrite;
        ThrowIfCancelled(*p__PLONG__Address);
        m__Handle.Write10(s__UCHAR__Zeros, static_cast<ULONG>(l__LONG__Count), static_cast<ULONG>(*p__PLONG__Address),
            static_cast<ULONG>(l__LONG__Count * l__LONG__BlockSize));
        m__BOOLEAN__AnythingWritten = TRUE;
        m__LONGLONG__WrittenInAll += l__LONG__Count;
        *p__PLONG__Address += l__LONG__Count;
        l__LONG__Remaining -= l__LONG__Count;
    }
}

void CSorvan_WritePipeline::CheckComplete(BOOLEAN p__BOOLEAN__LastWritten) const
{
    if (!p__BOOLEAN__LastWritten)
        CSorvan_Exception::Throw(EN_BUFFER_UNDERRUN, 0, "%s(): BUFFER UNDERRUN!!!", m__PCSTR__Writer);
}

void CSorvan_WritePipeline::Finish()
{
    m__Handle.RaiseEvent(SORVAN_EVENT_FLUSHING, nullptr, nullptr);
    m__Handle.SynchronizeAndWaitReady();
    m__Handle.RaiseEvent(SORVAN_EVENT_FINISHED, nullptr, nullptr);
}

void CSorvan_WritePipeline::StopReader()
{
    m__Handle.StopWriteCacheThread();
    DiscardQueuedObjects(m__Handle);
}

CSorvan_Exception* CSorvan_WritePipeline::CleanUpAfterFailure(CSorvan_Exception* p__PCSorvan_Exception, BOOLEAN p__BOOLEAN__Flush)
{
    CSorvan_Exception* l__PCSorvan_Exception__Reported = p__PCSorvan_Exception;
    if (p__BOOLEAN__Flush) {
        try {
            m__Handle.SynchronizeAndWaitReady();
        } catch (CSorvan_Exception* l__PCSorvan_Exception__Flush) {
            // The first failure is the cause (a flush after a lost
            // connection fails as well, with nothing to say): it keeps its
            // status and record, and the flush's text follows its own.
            if (!l__PCSorvan_Exception__Reported) {
                l__PCSorvan_Exception__Reported = l__PCSorvan_Exception__Flush;
            } else {
                if (l__PCSorvan_Exception__Flush)
                    AppendText(l__PCSorvan_Exception__Reported, " Then, flushing: ", DescribeFailure(l__PCSorvan_Exception__Flush).c_str());
                CSorvan_Exception::Discard(l__PCSorvan_Exception__Flush);
            }
        }
    }
    try {
        m__Handle.Eject();
    } catch (CSorvan_Exception* l__PCSorvan_Exception__Eject) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception__Eject);
    }
    StopReader();
    return l__PCSorvan_Exception__Reported;
}
