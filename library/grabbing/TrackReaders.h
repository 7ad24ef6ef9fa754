#pragma once
// The cooked and raw track readers over a grab's output writer: what
// GrabTrackCooked and GrabTrackRaw do, for callers that write several
// readers' sectors through one writer (a whole CD into one data file) and
// flush once at the end. The arguments are those of the two methods, the
// writer in place of the file; re-reads go through the same writer.

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "grabbing/GrabFileWriter.h"

namespace sorvan {

void ReadTrackCooked(CSorvan_CdvdBurnerGrabber& p__Handle, UCHAR p__UCHAR__TrackNumber, const TOC_INFORMATION* p__Record,
    GrabFileWriter& p__Writer, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba,
    LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, BOOLEAN p__BOOLEAN__IsImagePart);
void ReadTrackRaw(CSorvan_CdvdBurnerGrabber& p__Handle, UCHAR p__UCHAR__TrackNumber, LONG p__LONG__ReadMode,
    const TOC_INFORMATION* p__Record, GrabFileWriter& p__Writer, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level,
    LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors,
    BOOLEAN p__BOOLEAN__SingleBlockReads);

// Room for length bytes of raw sectors in the writer; throws as the raw
// reader's write failures do when the writer has failed.
PUCHAR RawOutputRoom(GrabFileWriter& p__Writer, ULONG p__ULONG__Length);

// Writes out and flushes what the raw (or cooked) reader handed the
// writer; a failure throws as the reader's own write failures do.
void FinishRawOutput(GrabFileWriter& p__Writer);
void FinishCookedOutput(GrabFileWriter& p__Writer);

} // namespace sorvan
