// The reader thread of a burn: it reads the track's stream into cache
// objects and queues them for the writer, and its stop.
//
// The two threads meet only in the free list, the filled queue, the two
// events, the stop counter and the cancel flag. A failure of the reader
// travels to the writer as a cache object marked IsError at the head of the
// filled queue.

#include <atomic>
#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_Exception.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Interlocked.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "streams/CSorvan_FileChain.h"

namespace {

constexpr DWORD FreeObjectPollMs = 4;
constexpr DWORD StopWaitMs = 2000;

// The stop counter is incremented atomically by the writer and read by the
// reader between chunks.
LONG StopRequests(LONG* p__PLONG__Counter) { return std::atomic_ref<LONG>(*p__PLONG__Counter).load(std::memory_order_acquire); }

// The cancel flag is a plain byte written without a lock by the cancel
// export on the caller's other thread.
BOOLEAN CancelRequested(BOOLEAN* p__PBOOLEAN__Flag) { return __atomic_load_n(p__PBOOLEAN__Flag, __ATOMIC_RELAXED); }

} // namespace

DWORD CSorvan_CdvdBurnerGrabber::WriteCacheThreadProc(PVOID p__PVOID__Parameter)
{
    CSorvan_CdvdBurnerGrabber* l__Handle = static_cast<CSorvan_CdvdBurnerGrabber*>(p__PVOID__Parameter);
    return l__Handle->WriteCacheThread(l__Handle);
}

DWORD CSorvan_CdvdBurnerGrabber::WriteCacheThread(CSorvan_CdvdBurnerGrabber* p__PCSorvan_CdvdBurnerGrabber)
{
    CSorvan_CdvdBurnerGrabber* const l__Handle = p__PCSorvan_CdvdBurnerGrabber;
    ULONGLONG l__ULONGLONG__Total = 0;
    DWORD l__DWORD__Error = 0;
    BOOLEAN l__BOOLEAN__FullSignalled = FALSE;

    const ULONG l__ULONG__SectorSize = static_cast<ULONG>(l__Handle->m__LONG__BlockSizeInUCHARs);
    const ULONGLONG l__ULONGLONG__MaxChunk
        = static_cast<ULONGLONG>(l__Handle->m__ULONG__MaxTransferInUCHARs / l__ULONG__SectorSize) * l__ULONG__SectorSize;

    // A size query that fails reads as an empty stream: the writer then
    // finds no last object and reports the track as incomplete.
    try {
        l__Handle->m__PCSorvan_FileChain__Source->GetSizeInUCHARs(&l__ULONGLONG__Total);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        l__ULONGLONG__Total = 0;
    }
    ULONGLONG l__ULONGLONG__Remaining = l__ULONGLONG__Total;

    while (l__ULONGLONG__Remaining > 0) {
        const ULONGLONG l__ULONGLONG__Chunk
            = l__ULONGLONG__MaxChunk < l__ULONGLONG__Remaining ? l__ULONGLONG__MaxChunk : l__ULONGLONG__Remaining;

        PCSorvan_CacheObject l__Object = nullptr;
        for (;;) {
            l__Object = l__Handle->m__PCSorvan_CacheManager->GetFreeObject();
            if (l__Object || StopRequests(&l__Handle->m__LONG__StopCacheThread) > 0)
                break;
            if (!l__BOOLEAN__FullSignalled) {
                l__BOOLEAN__FullSignalled = TRUE;
                if (!SetEvent(l__Handle->m__HANDLE__CacheFull)) {
                    l__DWORD__Error = GetLastError();
                    InterlockedIncrement(&l__Handle->m__LONG__StopCacheThread);
                    break;
                }
            }
            Sleep(FreeObjectPollMs);
        }
        if (StopRequests(&l__Handle->m__LONG__StopCacheThread) > 0)
            break; // an object taken in this pass stays out of both lists until the next ResetAll

        l__ULONGLONG__Remaining -= l__ULONGLONG__Chunk;

        try {
            l__Handle->m__PCSorvan_FileChain__Source->Read(l__ULONGLONG__Chunk, l__Object->m__PUCHAR__Buffer);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            l__Object->m__PCSorvan_Exception__Error = l__PCSorvan_Exception;
            l__Object->m__BOOLEAN__IsError = TRUE;
            l__Handle->AddHead(l__Object);
            break;
        }

        if (CancelRequested(&l__Handle->m__BOOLEAN__IsCancel) == 1) {
            const LONGLONG l__LONGLONG__Offset = static_cast<LONGLONG>(l__ULONGLONG__Total - l__ULONGLONG__Remaining - l__ULONGLONG__Chunk);
            l__Object->m__PCSorvan_Exception__Error = CSorvan_Exception::Allocate(
                EN_CANCELLED, 0, "CSorvan_CdvdBurnerGrabber::WriteCacheThread(): Cancel set at offset %I64d!!!\n", l__LONGLONG__Offset);
            l__Object->m__BOOLEAN__IsError = TRUE;
            l__Handle->AddHead(l__Object);
            break;
        }

        // A stream that ends inside a sector has that sector padded with
        // zeros (silence in an audio track) and written: the disc holds
        // every byte of the source. The padded chunk still fits the buffer,
        // since a partial chunk is shorter than the largest one, which is a
        // whole number of sectors.
        const ULONGLONG l__ULONGLONG__Padded
            = (l__ULONGLONG__Chunk + l__ULONG__SectorSize - 1) / l__ULONG__SectorSize * l__ULONG__SectorSize;
        if (l__ULONGLONG__Padded > l__ULONGLONG__Chunk)
            memset(l__Object->m__PUCHAR__Buffer + l__ULONGLONG__Chunk, 0, static_cast<size_t>(l__ULONGLONG__Padded - l__ULONGLONG__Chunk));
        l__Object->m__LONG__DataInBlocks = static_cast<LONG>(l__ULONGLONG__Padded / l__ULONG__SectorSize);
        l__Object->m__LONG__DataInUCHARs = l__Object->m__LONG__DataInBlocks * static_cast<LONG>(l__ULONG__SectorSize);
        if (l__ULONGLONG__Remaining == 0)
            l__Object->m__BOOLEAN__IsLast = TRUE;
        l__Handle->AddTail(l__Object);
    }

    if (!l__BOOLEAN__FullSignalled && !SetEvent(l__Handle->m__HANDLE__CacheFull))
        l__DWORD__Error = GetLastError();
    if (!SetEvent(l__Handle->m__HANDLE__CacheThreadDead))
        l__DWORD__Error = GetLastError();
    return l__DWORD__Error;
}

DWORD CSorvan_CdvdBurnerGrabber::StopWriteCacheThread()
{
    InterlockedIncrement(&m__LONG__StopCacheThread);
    if (!m__HANDLE__CacheThread)
        return 0; // no reader was started for this burn: nothing to wait for

    DWORD l__DWORD__Error = 0;
    if (WaitForSingleObject(m__HANDLE__CacheThreadDead, StopWaitMs) == WAIT_FAILED)
        l__DWORD__Error = GetLastError();

    // The reader may still be inside a read of the source when the wait
    // above gives up: the source belongs to the caller of the burn and may
    // be destroyed as soon as the burn returns, so the reader is waited for
    // until it has really ended. A read of a stream always returns (data,
    // end of data or a failure); the stop request ends the reader right
    // after it.
    DWORD l__DWORD__ExitCode = STILL_ACTIVE;
    while (GetExitCodeThread(m__HANDLE__CacheThread, &l__DWORD__ExitCode) && l__DWORD__ExitCode == STILL_ACTIVE) {
        if (WaitForSingleObject(m__HANDLE__CacheThread, INFINITE) == WAIT_FAILED)
            ::Sleep(FreeObjectPollMs);
    }
    CloseHandle(m__HANDLE__CacheThread);
    m__HANDLE__CacheThread = nullptr;
    return l__DWORD__Error;
}
