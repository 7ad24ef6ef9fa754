// Track grabbing: the cooked and raw readers with their recovery policy,
// GrabTrack, and the error recovery page put back or set for raw reading.
//
// Recovery: a chunk that fails to read (or, raw, holds a sector that fails
// its check) is read again block by block one level deeper, down to level
// retries + 1; what still fails is replaced (ignore errors) or ends the grab.
// Near the end of a track (fewer than 150 sectors left) blocks are read one
// at a time and a failed read is not read again: the block is replaced and
// the next one read, so that one bad sector costs that sector only. What
// follows the end of a track there is the pre-gap of the next track, or the
// lead-out, which drives seldom read cleanly: a failure there is not worth
// the retries.

#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/GrabFileWriter.h"
#include "grabbing/GrabbingSupport.h"
#include "grabbing/MediaDescriptorRecords.h"
#include "grabbing/RawTrackView.h"
#include "grabbing/SubChannel.h"
#include "grabbing/TrackReaders.h"
#include "platform/Clock.h"
#include "scsi/ModePages.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "scsi/UserBlockSize.h"

using namespace sorvan;

namespace {

// Error recovery page byte 2 for raw reading: DCR alone (byte 3, the read
// retry count, is 0).
constexpr UCHAR RawErrorRecoveryFlags = 0x01;

// The texts of a reader's failures, each naming the reader.
struct ReaderTexts {
    PCSTR m__PCSTR__NoBuffer;    // none
    PCSTR m__PCSTR__WriteFailed; // status
    PCSTR m__PCSTR__WriteShort;  // written, asked
    PCSTR m__PCSTR__FlushFailed; // status
    PCSTR m__PCSTR__Cancelled;   // LBA
};
constexpr ReaderTexts CookedReaderTexts {
    "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): l__PUCHAR__Buffer == NULL!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): WriteFile() failed, status %ld!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): WriteFile() wrote %ld UCHARs instead of %ld UCHARs!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): FlushFileBuffers() failed, status %ld!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): Cancel set at LBA offset %ld!!!",
};
constexpr ReaderTexts RawReaderTexts {
    "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): l__PUCHAR__Buffer == NULL!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): WriteFile() failed, status %ld!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): WriteFile() wrote %ld UCHARs instead of %ld UCHARs!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): FlushFileBuffers() failed, status %ld!!!",
    "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): Cancel set at LBA offset %ld!!!",
};

// Writes the bytes; the two messages name the writer.
void WriteChunk(HANDLE p__HANDLE__File, const UCHAR* p__PUCHAR__Data, DWORD p__DWORD__Length, PCSTR p__PCSTR__Failed, PCSTR p__PCSTR__Short)
{
    DWORD l__DWORD__Written = 0;
    if (!WriteFile(p__HANDLE__File, p__PUCHAR__Data, p__DWORD__Length, &l__DWORD__Written, nullptr)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, p__PCSTR__Failed, static_cast<LONG>(l__DWORD__Error));
    }
    if (l__DWORD__Written != p__DWORD__Length)
        CSorvan_Exception::Throw(
            EN_UNEXPECTED_RESULT, 0, p__PCSTR__Short, static_cast<LONG>(l__DWORD__Written), static_cast<LONG>(p__DWORD__Length));
}

// The failure that stopped the writer, thrown as the reader's own.
[[noreturn]] void ThrowWriterFailure(GrabFileWriter& p__Writer, const ReaderTexts& p__Texts)
{
    if (!p__Writer.IsReady())
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, p__Texts.m__PCSTR__NoBuffer);
    const GrabFileWriter::Fault l__Fault = p__Writer.Failure();
    switch (l__Fault.m__Step) {
    case GrabFileWriter::Step::ShortWrite:
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, p__Texts.m__PCSTR__WriteShort, static_cast<LONG>(l__Fault.m__DWORD__Written),
            static_cast<LONG>(l__Fault.m__DWORD__Asked));
    case GrabFileWriter::Step::Flush:
        CSorvan_Exception::Throw(
            EN_WIN32_ERROR, l__Fault.m__DWORD__Error, p__Texts.m__PCSTR__FlushFailed, static_cast<LONG>(l__Fault.m__DWORD__Error));
    default:
        CSorvan_Exception::Throw(
            EN_WIN32_ERROR, l__Fault.m__DWORD__Error, p__Texts.m__PCSTR__WriteFailed, static_cast<LONG>(l__Fault.m__DWORD__Error));
    }
}

// The room for the next chunk in the writer's buffer; throws when the
// writer has failed.
PUCHAR RoomForChunk(GrabFileWriter& p__Writer, const ReaderTexts& p__Texts, ULONG p__ULONG__Length = GrabBufferLength)
{
    PUCHAR l__PUCHAR__Room = p__Writer.Room(p__ULONG__Length);
    if (!l__PUCHAR__Room)
        ThrowWriterFailure(p__Writer, p__Texts);
    return l__PUCHAR__Room;
}

// Hands the chunk read at the LBA to the writer, then ends the grab when
// it was cancelled.
void TakeReadChunk(
    GrabFileWriter& p__Writer, DWORD p__DWORD__Length, const ReaderTexts& p__Texts, BOOLEAN p__BOOLEAN__IsCancel, LONG p__LONG__Lba)
{
    p__Writer.Take(p__DWORD__Length);
    if (p__BOOLEAN__IsCancel)
        CSorvan_Exception::Throw(EN_CANCELLED, 0, p__Texts.m__PCSTR__Cancelled, p__LONG__Lba);
}

void FinishOutput(GrabFileWriter& p__Writer, const ReaderTexts& p__Texts)
{
    if (!p__Writer.Finish())
        ThrowWriterFailure(p__Writer, p__Texts);
}

// Sends the error recovery page back with its default values (for raw
// reading with DCR alone: errors are corrected, not hidden; no read
// retries), then reads the current page into the buffer.
void SelectErrorRecovery(CSorvan_CdvdBurnerGrabber& p__Handle, PUCHAR p__PUCHAR__Buffer, BOOLEAN p__BOOLEAN__Raw)
{
    PUCHAR l__PUCHAR__Page = ModePageOf(p__PUCHAR__Buffer);
    memset(p__PUCHAR__Buffer, 0, ModeSenseBufferLength);
    p__Handle.ModeSense10(p__PUCHAR__Buffer, ModeSenseBufferLength, ErrorRecoveryPageCode, PageControlDefault);
    memset(p__PUCHAR__Buffer, 0, ModeParameterHeaderLength);
    if (p__BOOLEAN__Raw) {
        l__PUCHAR__Page[2] = RawErrorRecoveryFlags;
        l__PUCHAR__Page[3] = 0;
    }
    p__Handle.ModeSelect10(p__PUCHAR__Buffer, ModeSelectLengthOf(p__PUCHAR__Buffer));
    memset(p__PUCHAR__Buffer, 0, ModeSenseBufferLength);
    p__Handle.ModeSense10(p__PUCHAR__Buffer, ModeSenseBufferLength, ErrorRecoveryPageCode, PageControlCurrent);
}

// How a reader walks its range: chunks as large as a transfer allows at its
// top level, single blocks below it, on request and within the last 150
// sectors of the range; a failed chunk read again one level deeper;
// progress events at the caller's interval.
class ChunkWalk {
public:
    ChunkWalk(CSorvan_CdvdBurnerGrabber& p__Handle, LONG p__LONG__FirstLba, LONG p__LONG__LastLba, LONG p__LONG__ChunkBlocks,
        BOOLEAN p__BOOLEAN__SingleBlocks, ULONG p__ULONG__ProgressIntervalSeconds)
        : m__Handle(p__Handle)
        , m__LONG__Lba(p__LONG__FirstLba)
        , m__LONG__LastLba(p__LONG__LastLba)
        , m__LONG__Blocks(p__BOOLEAN__SingleBlocks || p__LONG__LastLba - p__LONG__FirstLba < NearEndSectors ? 1 : p__LONG__ChunkBlocks)
        , m__ULONG__ProgressIntervalSeconds(p__ULONG__ProgressIntervalSeconds)
        , m__LONGLONG__Total(static_cast<LONGLONG>(p__LONG__LastLba) - p__LONG__FirstLba + 1)
        , m__DWORD__Timer(GetTickCount())
    {
    }
    LONG Lba() const { return m__LONG__Lba; }
    LONG Blocks() const { return m__LONG__Blocks; }
    // TRUE when the read of the chunk at Lba(), within the last 150
    // sectors of the track, has failed: it is replaced without a re-read.
    BOOLEAN NearEnd() const { return m__BOOLEAN__NearEnd; }

    // The read of the chunk at Lba() failed.
    void ReadFailed(CSorvan_Exception* p__PCSorvan_Exception, const TOC_TRACK_ENTRY& p__Track)
    {
        CSorvan_Exception::Discard(p__PCSorvan_Exception);
        if (p__Track.lastLBA - m__LONG__Lba < NearEndSectors)
            m__BOOLEAN__NearEnd = TRUE;
    }

    // TRUE (the re-read event raised) when a failed chunk is read again one
    // level deeper: down to level retries + 1, and not near the end.
    BOOLEAN Rereads(BOOLEAN p__BOOLEAN__Failed, LONG p__LONG__Level, LONG p__LONG__Retries)
    {
        if (!p__BOOLEAN__Failed || p__LONG__Level >= p__LONG__Retries + 1 || m__BOOLEAN__NearEnd)
            return FALSE;
        LONG l__LONG__Event = m__LONG__Lba;
        m__Handle.RaiseEvent(SORVAN_EVENT_CHUNK_REREAD, &l__LONG__Event, nullptr);
        return TRUE;
    }

    // After the chunk at Lba() is done: FALSE when it was the last one,
    // else TRUE with the next chunk set up.
    BOOLEAN Next()
    {
        m__LONGLONG__Done += m__LONG__Blocks;
        m__LONG__Lba += m__LONG__Blocks;
        m__BOOLEAN__NearEnd = FALSE;
        if (m__LONG__Lba > m__LONG__LastLba)
            return FALSE;
        if (m__LONG__LastLba - m__LONG__Lba < NearEndSectors)
            m__LONG__Blocks = 1;
        if (m__ULONG__ProgressIntervalSeconds != 0) {
            const DWORD l__DWORD__Now = GetTickCount();
            if (l__DWORD__Now - m__DWORD__Timer > m__ULONG__ProgressIntervalSeconds * 1000u) {
                m__DWORD__Timer = l__DWORD__Now;
                m__Handle.RaiseEvent(SORVAN_EVENT_GRAB_PROGRESS, &m__LONGLONG__Total, &m__LONGLONG__Done);
            }
        }
        return TRUE;
    }

private:
    CSorvan_CdvdBurnerGrabber& m__Handle;
    LONG m__LONG__Lba;
    const LONG m__LONG__LastLba;
    LONG m__LONG__Blocks;
    const ULONG m__ULONG__ProgressIntervalSeconds;
    LONGLONG m__LONGLONG__Total;
    LONGLONG m__LONGLONG__Done = 0;
    DWORD m__DWORD__Timer;
    BOOLEAN m__BOOLEAN__NearEnd = FALSE;
};

} // namespace

void CSorvan_CdvdBurnerGrabber::RestoreErrorRecoveryDefaults()
{
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength];
    try {
        SelectErrorRecovery(*this, l__UCHAR__Buffer, FALSE);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
    }
}

BOOLEAN CSorvan_CdvdBurnerGrabber::SetRawErrorRecovery()
{
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength];
    try {
        SelectErrorRecovery(*this, l__UCHAR__Buffer, TRUE);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return FALSE;
    }
    const UCHAR* l__PUCHAR__Page = ModePageOf(l__UCHAR__Buffer);
    return l__PUCHAR__Page[2] == RawErrorRecoveryFlags && l__PUCHAR__Page[3] == 0;
}

void sorvan::ReadTrackCooked(CSorvan_CdvdBurnerGrabber& p__Handle, UCHAR p__UCHAR__TrackNumber, const TOC_INFORMATION* p__Record,
    GrabFileWriter& p__Writer, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba,
    LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, BOOLEAN p__BOOLEAN__IsImagePart)
{
    const TOC_TRACK_ENTRY& l__Track = p__Record->tracks[p__UCHAR__TrackNumber - 1];
    const BOOLEAN l__BOOLEAN__IsDvd = p__Record->medium == 1;
    const ULONG l__ULONG__SectorBytes = l__BOOLEAN__IsDvd ? UserBlockSize : static_cast<ULONG>(l__Track.blockSize);
    if (p__LONG__Level == 0) {
        p__LONG__FirstLba = l__Track.firstLBA;
        p__LONG__LastLba = l__Track.lastLBA;
    }
    const BOOLEAN l__BOOLEAN__TopLevel = p__LONG__Level == 0 || (p__LONG__Level == 1 && p__BOOLEAN__IsImagePart);
    ChunkWalk l__Walk(p__Handle, p__LONG__FirstLba, p__LONG__LastLba,
        static_cast<LONG>(ChunkLimit(p__Handle.m__ULONG__MaxTransferInUCHARs) / l__ULONG__SectorBytes),
        !l__BOOLEAN__TopLevel || p__BOOLEAN__SingleBlockReads, p__ULONG__ProgressIntervalSeconds);

    for (;;) {
        const LONG l__LONG__Lba = l__Walk.Lba();
        const LONG l__LONG__Blocks = l__Walk.Blocks();
        const DWORD l__DWORD__Bytes = static_cast<DWORD>(l__LONG__Blocks) * l__ULONG__SectorBytes;
        // The chunk is read where its bytes go in the file.
        PUCHAR l__PUCHAR__Buffer = RoomForChunk(p__Writer, CookedReaderTexts);
        memset(l__PUCHAR__Buffer, 0, l__DWORD__Bytes);
        BOOLEAN l__BOOLEAN__Failed = FALSE;
        try {
            if (l__BOOLEAN__IsDvd)
                p__Handle.Read10(
                    l__PUCHAR__Buffer, GrabBufferLength, static_cast<ULONG>(l__LONG__Lba), static_cast<ULONG>(l__LONG__Blocks));
            else
                p__Handle.ReadCd(0, static_cast<ULONG>(l__LONG__Lba), static_cast<ULONG>(l__LONG__Blocks), 0, 0, 1, 0, 0, 0,
                    l__PUCHAR__Buffer, GrabBufferLength);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            l__Walk.ReadFailed(l__PCSorvan_Exception, l__Track);
            l__BOOLEAN__Failed = TRUE;
        }
        if (l__Walk.Rereads(l__BOOLEAN__Failed, p__LONG__Level, p__LONG__Retries)) {
            // Nothing of the chunk was taken: the re-read fills its place.
            ReadTrackCooked(p__Handle, p__UCHAR__TrackNumber, p__Record, p__Writer, 0, p__LONG__Level + 1, p__LONG__Retries, l__LONG__Lba,
                l__LONG__Lba + l__LONG__Blocks - 1, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads, p__BOOLEAN__IsImagePart);
        } else {
            if (l__BOOLEAN__Failed) {
                if (!p__BOOLEAN__IgnoreErrors)
                    CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                        "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): LBA %ld cannot be recovered!!!", l__LONG__Lba);
                // Zeros replace every block, whatever a failed transfer left.
                memset(l__PUCHAR__Buffer, 0, l__DWORD__Bytes);
                for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                    LONG l__LONG__Replaced = l__LONG__Lba + i;
                    ULONG l__ULONG__Count = 1;
                    p__Handle.RaiseEvent(SORVAN_EVENT_BLOCK_REPLACED, &l__LONG__Replaced, &l__ULONG__Count);
                }
            }
            TakeReadChunk(p__Writer, l__DWORD__Bytes, CookedReaderTexts, p__Handle.m__BOOLEAN__IsCancel, l__LONG__Lba);
        }
        if (!l__Walk.Next())
            return;
    }
}

namespace {

// The raw reader over the track's view, which its re-reads share: what a
// chunk's sound Q frames showed of the pre-gap serves the sectors read again
// without Q.
void ReadRawRange(CSorvan_CdvdBurnerGrabber& p__Handle, RawTrackView& p__View, UCHAR p__UCHAR__TrackNumber, LONG p__LONG__ReadMode,
    const TOC_INFORMATION* p__Record, GrabFileWriter& p__Writer, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level,
    LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors,
    BOOLEAN p__BOOLEAN__SingleBlockReads)
{
    RawTrackView& l__View = p__View;
    const TOC_TRACK_ENTRY& l__Track = *l__View.m__Track;
    const ULONG l__ULONG__Stride = RawReadStride(p__LONG__ReadMode);
    if (p__LONG__Level == 0) {
        p__LONG__FirstLba = l__Track.firstLBA;
        p__LONG__LastLba = l__Track.lastLBA;
    }
    const BOOLEAN l__BOOLEAN__TopLevel = p__LONG__Level == 0;
    ChunkWalk l__Walk(p__Handle, p__LONG__FirstLba, p__LONG__LastLba,
        static_cast<LONG>(ChunkLimit(p__Handle.m__ULONG__MaxTransferInUCHARs) / RawSectorInFile),
        !l__BOOLEAN__TopLevel || p__BOOLEAN__SingleBlockReads, p__ULONG__ProgressIntervalSeconds);

    for (;;) {
        const LONG l__LONG__Lba = l__Walk.Lba();
        const LONG l__LONG__Blocks = l__Walk.Blocks();
        // The chunk is read where its sectors go in the file and brought to
        // the image's layout there.
        PUCHAR l__PUCHAR__Buffer = RoomForChunk(p__Writer, RawReaderTexts);
        memset(l__PUCHAR__Buffer, 0, static_cast<size_t>(l__LONG__Blocks) * l__ULONG__Stride);
        BOOLEAN l__BOOLEAN__Failed = FALSE;
        BOOLEAN l__BOOLEAN__CheckFailed = FALSE;
        try {
            p__Handle.ReadCd(0, static_cast<ULONG>(l__LONG__Lba), static_cast<ULONG>(l__LONG__Blocks), 0, 1, 1, 3, 1,
                RawSubChannelSelection(p__LONG__ReadMode), l__PUCHAR__Buffer, GrabBufferLength);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            l__Walk.ReadFailed(l__PCSorvan_Exception, l__Track);
            l__BOOLEAN__Failed = TRUE;
        }
        if (!l__BOOLEAN__Failed) {
            // Narrower strides spread out to 2448 bytes, the last sector
            // first so that none is overwritten before it has moved.
            if (l__ULONG__Stride != RawSectorInFile)
                for (LONG i = l__LONG__Blocks - 1; i > 0; --i)
                    memmove(l__PUCHAR__Buffer + static_cast<size_t>(i) * RawSectorInFile,
                        l__PUCHAR__Buffer + static_cast<size_t>(i) * l__ULONG__Stride, l__ULONG__Stride);
            // Each sector once: its sub-channel taken apart (and what its Q
            // shows of the pre-gap noted, for the whole chunk first), its
            // main channel checked (not in an audio track), its sub-channel
            // rebuilt. A sector that fails its check fails the chunk, which
            // is read again without anything of it taken.
            DriveSubChannel l__Subs[GrabBufferLength / RawSectorInFile];
            for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                TakeDriveSubChannel(l__PUCHAR__Buffer + static_cast<size_t>(i) * RawSectorInFile, p__LONG__ReadMode, &l__Subs[i]);
                l__View.Learn(l__LONG__Lba + i, l__Subs[i]);
            }
            for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                const LONG l__LONG__At = l__LONG__Lba + i;
                const PUCHAR l__PUCHAR__Sector = l__PUCHAR__Buffer + static_cast<size_t>(i) * RawSectorInFile;
                if (!l__Track.isAudio) {
                    const SectorKind l__Kind = l__View.KindAt(l__LONG__At, &l__Subs[i]);
                    if (l__Kind != SectorKind::Audio && !p__Handle.CheckSector(l__PUCHAR__Sector, l__Kind == SectorKind::Mode1)) {
                        l__BOOLEAN__CheckFailed = TRUE;
                        break;
                    }
                }
                l__View.FinishRawSector(l__LONG__At, &l__Subs[i], l__PUCHAR__Sector);
            }
            l__BOOLEAN__Failed = l__BOOLEAN__CheckFailed;
        }
        if (l__Walk.Rereads(l__BOOLEAN__Failed, p__LONG__Level, p__LONG__Retries)) {
            ReadRawRange(p__Handle, l__View, p__UCHAR__TrackNumber, l__BOOLEAN__CheckFailed ? 1 : p__LONG__ReadMode, p__Record, p__Writer,
                0, p__LONG__Level + 1, p__LONG__Retries, l__LONG__Lba, l__LONG__Lba + l__LONG__Blocks - 1, p__BOOLEAN__IgnoreErrors,
                p__BOOLEAN__SingleBlockReads);
        } else {
            if (l__BOOLEAN__Failed) {
                if (!p__BOOLEAN__IgnoreErrors)
                    CSorvan_Exception::Throw(
                        EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): LBA %ld cannot be recovered!!!", l__LONG__Lba);
                for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                    const LONG l__LONG__At = l__LONG__Lba + i;
                    const PUCHAR l__PUCHAR__Sector = l__PUCHAR__Buffer + static_cast<size_t>(i) * RawSectorInFile;
                    BuildReplacementBlock(l__LONG__At, l__View.ModeByteAt(l__LONG__At), l__PUCHAR__Sector);
                    LONG l__LONG__Replaced = l__LONG__At;
                    ULONG l__ULONG__Count = 1;
                    p__Handle.RaiseEvent(SORVAN_EVENT_BLOCK_REPLACED, &l__LONG__Replaced, &l__ULONG__Count);
                    l__View.FinishRawSector(l__LONG__At, nullptr, l__PUCHAR__Sector);
                }
            }
            TakeReadChunk(p__Writer, static_cast<DWORD>(l__LONG__Blocks) * RawSectorInFile, RawReaderTexts, p__Handle.m__BOOLEAN__IsCancel,
                l__LONG__Lba);
        }
        if (!l__Walk.Next())
            return;
    }
}

} // namespace

void sorvan::ReadTrackRaw(CSorvan_CdvdBurnerGrabber& p__Handle, UCHAR p__UCHAR__TrackNumber, LONG p__LONG__ReadMode,
    const TOC_INFORMATION* p__Record, GrabFileWriter& p__Writer, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level,
    LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors,
    BOOLEAN p__BOOLEAN__SingleBlockReads)
{
    RawTrackView l__View(*p__Record, p__UCHAR__TrackNumber);
    ReadRawRange(p__Handle, l__View, p__UCHAR__TrackNumber, p__LONG__ReadMode, p__Record, p__Writer, p__ULONG__ProgressIntervalSeconds,
        p__LONG__Level, p__LONG__Retries, p__LONG__FirstLba, p__LONG__LastLba, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads);
}

PUCHAR sorvan::RawOutputRoom(GrabFileWriter& p__Writer, ULONG p__ULONG__Length)
{
    return RoomForChunk(p__Writer, RawReaderTexts, p__ULONG__Length);
}

void sorvan::FinishRawOutput(GrabFileWriter& p__Writer) { FinishOutput(p__Writer, RawReaderTexts); }

void sorvan::FinishCookedOutput(GrabFileWriter& p__Writer) { FinishOutput(p__Writer, CookedReaderTexts); }

void CSorvan_CdvdBurnerGrabber::GrabTrackCooked(UCHAR p__UCHAR__TrackNumber, const TOC_INFORMATION* p__Record, HANDLE p__HANDLE__File,
    ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba,
    BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, BOOLEAN p__BOOLEAN__IsImagePart)
{
    GrabFileWriter l__Writer(p__HANDLE__File);
    ReadTrackCooked(*this, p__UCHAR__TrackNumber, p__Record, l__Writer, p__ULONG__ProgressIntervalSeconds, p__LONG__Level, p__LONG__Retries,
        p__LONG__FirstLba, p__LONG__LastLba, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads, p__BOOLEAN__IsImagePart);
    FinishCookedOutput(l__Writer);
}

void CSorvan_CdvdBurnerGrabber::GrabTrackRaw(UCHAR p__UCHAR__TrackNumber, LONG p__LONG__ReadMode, const TOC_INFORMATION* p__Record,
    HANDLE p__HANDLE__File, ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba,
    LONG p__LONG__LastLba, BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads)
{
    GrabFileWriter l__Writer(p__HANDLE__File);
    ReadTrackRaw(*this, p__UCHAR__TrackNumber, p__LONG__ReadMode, p__Record, l__Writer, p__ULONG__ProgressIntervalSeconds, p__LONG__Level,
        p__LONG__Retries, p__LONG__FirstLba, p__LONG__LastLba, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads);
    FinishRawOutput(l__Writer);
}

void CSorvan_CdvdBurnerGrabber::GrabTrack(UCHAR p__UCHAR__TrackNumber, PCSTR p__PCSTR__FileName, LONG p__LONG__Retries,
    BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    if (p__LONG__Retries < 0 || p__LONG__Retries > MaxGrabRetries)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::GrabTrack(): Retries %ld is outside 0 to %ld!!!",
            p__LONG__Retries, MaxGrabRetries);
    TestUnitReady();
    m__BOOLEAN__IsCancel = 0;
    RestoreErrorRecoveryDefaults();
    TOC_INFORMATION l__Record;
    ReadTOCInformation(&l__Record);

    if (p__UCHAR__TrackNumber == 0 || p__UCHAR__TrackNumber > l__Record.numberOfTracks)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::GrabTrack(): Track number %ld exceeds TOC tracks %ld!!!", static_cast<LONG>(p__UCHAR__TrackNumber),
            static_cast<LONG>(l__Record.numberOfTracks));
    TOC_TRACK_ENTRY& l__Track = l__Record.tracks[p__UCHAR__TrackNumber - 1];
    if (l__Track.blockSize == 0)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::GrabTrack(): LB size %ld is unsupported!!!",
            static_cast<LONG>(l__Track.blockSize));
    // The track as burned: a track-at-once data track's run-out blocks are
    // no part of what was written, and reading them is no read error. Before
    // a following track of the session they end the track, whose pre-gap
    // comes after them.
    const RawTrackView l__View(l__Record, p__UCHAR__TrackNumber);
    const LONG l__LONG__RunOut = l__View.m__Following ? RunOutStart(&l__Record, p__UCHAR__TrackNumber) : -1;
    if (l__LONG__RunOut >= 0 && l__LONG__RunOut + 2 <= l__Track.lastLBA) {
        LONG l__LONG__First = l__LONG__RunOut;
        ULONG l__ULONG__Count = 2;
        RaiseEvent(SORVAN_EVENT_RUN_OUT_LEFT_OUT, &l__LONG__First, &l__ULONG__Count);
        l__Track.lastLBA = l__LONG__RunOut - 1;
    } else {
        l__Track.lastLBA = ExactLastLba(&l__Record, p__UCHAR__TrackNumber, TRUE);
    }

    // A failed grab deletes the file it wrote, never a device or pipe the
    // name stood for.
    const bool l__BOOLEAN__NoRegularFile = OutputIsNoRegularFile(p__PCSTR__FileName);
    HANDLE l__HANDLE__File = CreateFileA(p__PCSTR__FileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (l__HANDLE__File == INVALID_HANDLE_VALUE) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::GrabTrack(): CreateFile( '%s' ) failed, status %ld!!!", p__PCSTR__FileName,
            static_cast<LONG>(l__DWORD__Error));
    }
    try {
        if (l__Track.isAudio) {
            UCHAR l__UCHAR__Header[WaveHeaderLength];
            BuildWaveHeader(static_cast<ULONG>((static_cast<LONGLONG>(l__Track.lastLBA) - l__Track.firstLBA + 1) * l__Track.blockSize),
                l__UCHAR__Header);
            WriteChunk(l__HANDLE__File, l__UCHAR__Header, WaveHeaderLength,
                "CSorvan_CdvdBurnerGrabber::GrabTrack(): WriteFile( WAVE_FILE_HEADER ) failed, status %ld!!!",
                "CSorvan_CdvdBurnerGrabber::GrabTrack(): WriteFile( WAVE_FILE_HEADER ) wrote %ld UCHARs instead of %ld UCHARs!!!");
        }
        GrabTrackCooked(p__UCHAR__TrackNumber, &l__Record, l__HANDLE__File, p__ULONG__ProgressIntervalSeconds, 0, p__LONG__Retries, 0, 0,
            p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads, 0);
    } catch (CSorvan_Exception*) {
        CloseHandle(l__HANDLE__File);
        if (!l__BOOLEAN__NoRegularFile)
            DeleteFileA(p__PCSTR__FileName);
        throw;
    }
    FlushFileBuffers(l__HANDLE__File);
    CloseHandle(l__HANDLE__File);
}
