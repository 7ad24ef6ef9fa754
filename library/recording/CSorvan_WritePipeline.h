#pragma once
// The part every writer shares: the reader thread started on a chain, the
// wait for a full cache, the WRITE loop with its progress and drive buffer
// events, zero-sector gaps, and the clean-up after a failure.
//
// One pipeline serves one burn on the caller's thread, under the device
// lock the writer holds. Its messages name the writer ("%s(): BUFFER
// UNDERRUN!!!" with "CSorvan_CdvdBurnerGrabber::TrackAtOnce").

#include "platform/WinTypes.h"
#include "recording/WriteParameterSets.h"

class CSorvan_CacheElement;
class CSorvan_CdvdBurnerGrabber;
class CSorvan_Exception;
class CSorvan_FileChain;

class CSorvan_WritePipeline {
public:
    // p__PCSTR__Writer: the class and method the messages name; the
    // intervals in seconds, 0 meaning never; the disc type of the burn.
    CSorvan_WritePipeline(CSorvan_CdvdBurnerGrabber& p__Handle, PCSTR p__PCSTR__Writer, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds, LONG p__LONG__DiscType);

    CSorvan_WritePipeline(const CSorvan_WritePipeline&) = delete;
    CSorvan_WritePipeline& operator=(const CSorvan_WritePipeline&) = delete;

    // Sets the write parameters page to the set of that kind, with the
    // caller's test-write bit and, where the set takes them, its
    // multi-session choice and sub-header bytes.
    void SetWriteParameters(sorvan::WriteKind p__WriteKind, BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession,
        UCHAR p__UCHAR__SubHeader0, UCHAR p__UCHAR__SubHeader1, UCHAR p__UCHAR__SubHeader2, UCHAR p__UCHAR__SubHeader3);

    // Starts the reader on the chain with the handle's sector size (both
    // cache events reset, the queue emptied, the pool reset), raises event 5
    // with the fill time-out, waits until the cache is full (or the whole
    // stream is cached) and raises event 6. From here the progress and
    // buffer timers run and the count of written sectors is 0.
    void StartReaderAndWaitForFullCache(CSorvan_FileChain* p__PCSorvan_FileChain__Source);

    // Writes the queued objects at *address onwards, one WRITE(10) each,
    // until the stream's last object is written or the queue runs empty.
    // The cancel flag is looked at before every WRITE: once it is set no
    // further WRITE is sent and the burn fails with EN_CANCELLED.
    // With the drive's buffer-underrun protection on, an empty queue is
    // waited on while the reader lives (the drive pauses and resumes
    // without a gap; a cancel ends the wait); without it the writer never
    // waits for the reader. A failure the reader queued is thrown here. Event 11 reports the total
    // given and the sectors written since the cache was filled. Returns
    // TRUE when the last object written was the stream's last.
    BOOLEAN WriteQueuedObjects(PLONG p__PLONG__Address, LONGLONG p__LONGLONG__TotalSectors);

    // Zero sectors of the handle's sector size at *address onwards, in
    // WRITE(10) commands of at most 10 sectors; a cancel is seen between
    // them as between data WRITEs.
    void WriteZeroSectors(PLONG p__PLONG__Address, LONG p__LONG__Sectors);

    // Fails with EN_BUFFER_UNDERRUN unless the stream's last object was
    // written.
    void CheckComplete(BOOLEAN p__BOOLEAN__LastWritten) const;

    // Event 7, the flush and the wait until ready, event 8.
    void Finish();

    // Stops the reader and drains what it queued behind the last object
    // (a failure such as a cancel seen on it).
    void StopReader();

    // The clean-up after a failure: the flush when something was written
    // (its own failure then replaces the one given), the eject (its failure
    // is discarded), the reader stopped and its queue drained. Returns the
    // failure to report.
    CSorvan_Exception* CleanUpAfterFailure(CSorvan_Exception* p__PCSorvan_Exception, BOOLEAN p__BOOLEAN__Flush);

    // TRUE once a WRITE of this pipeline has succeeded.
    BOOLEAN AnythingWritten() const { return m__BOOLEAN__AnythingWritten; }

private:
    // The next object the reader queues, waited for while it lives; NULL
    // once it has ended with nothing more queued.
    CSorvan_CacheElement* WaitForReader(LONG p__LONG__Address);

    // When the cancel flag is set: the cancel is reported at the address
    // and thrown as EN_CANCELLED naming it.
    void ThrowIfCancelled(LONG p__LONG__Address);

    // A failure that ends the writing: a cancel is reported once, in
    // SORVAN_EVENT_BURN_CANCELLED, with the address it stopped at.
    [[noreturn]] void ThrowFailure(CSorvan_Exception* p__PCSorvan_Exception, LONG p__LONG__Address);

    CSorvan_CdvdBurnerGrabber& m__Handle;
    PCSTR m__PCSTR__Writer;
    ULONG m__ULONG__ProgressIntervalSeconds;
    ULONG m__ULONG__BufferIntervalSeconds;
    LONG m__LONG__DiscType;

    // Set with the write parameters: the drive protects against underruns.
    BOOLEAN m__BOOLEAN__WaitForReader = FALSE;
    BOOLEAN m__BOOLEAN__AnythingWritten = FALSE;
    LONGLONG m__LONGLONG__Written = 0;
    // Every sector this pipeline's WRITEs sent, gaps and all tracks.
    LONGLONG m__LONGLONG__WrittenInAll = 0;
    BOOLEAN m__BOOLEAN__CancelReported = FALSE;
    LONG m__LONG__Counter = 0;
    DWORD m__DWORD__ProgressTimer = 0;
    DWORD m__DWORD__BufferTimer = 0;
    UCHAR m__UCHAR__BufferCapacity[12] = {};
};
