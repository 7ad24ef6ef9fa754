// Session-at-once writing: a whole CD session in one pass. The drive gets
// a cue sheet of every track, index and the lead-out first; then each
// track is written, its pre-gap and post-gap as zero sectors, through the
// same write cache and reader thread as a track-at-once track.

#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "recording/CSorvan_WritePipeline.h"
#include "recording/CdTextPacks.h"
#include "recording/CueSheet.h"
#include "recording/WriteParameterSets.h"
#include "scsi/InformationRecords.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

constexpr ULONG TrackInformationLength = 4096;
constexpr LONG PregapSectors = 150;
constexpr LONG FirstPregapAddress = -150;

// Disc types above this one are not CDs: 0 any other profile, 1 CD-ROM,
// 2 CD-R, 3 CD-RW.
constexpr LONG LastCdDiscType = 3;

} // namespace

void CSorvan_CdvdBurnerGrabber::CheckSessionTrackList(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, PCSTR p__PCSTR__Caller)
{
    if (!p__TrackList)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): trackList == NULL!!!", p__PCSTR__Caller);
    const LONG l__LONG__Tracks = p__TrackList->trackCount;
    if (l__LONG__Tracks < 1 || l__LONG__Tracks > SORVAN_MAX_SESSION_TRACKS)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): %ld tracks, 1 to %ld are allowed!!!", p__PCSTR__Caller, l__LONG__Tracks,
            static_cast<LONG>(SORVAN_MAX_SESSION_TRACKS));
    for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
        const LONG l__LONG__ExtraPregap = p__TrackList->tracks[l__LONG__Track].extraPreGap;
        const LONG l__LONG__Postgap = p__TrackList->tracks[l__LONG__Track].postGap;
        if (l__LONG__ExtraPregap < 0 || l__LONG__Postgap < 0)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "%s(): track %ld has an extra pre-gap of %ld and a post-gap of %ld sectors, neither may be negative!!!", p__PCSTR__Caller,
                l__LONG__Track + 1, l__LONG__ExtraPregap, l__LONG__Postgap);
    }
}

void CSorvan_CdvdBurnerGrabber::SessionAtOnce(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, CSorvan_FileChain* const* p__Trees,
    BOOLEAN p__BOOLEAN__IsXA, BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds,
    ULONG p__ULONG__BufferIntervalSeconds, const LONG* p__PLONG__Pregaps, const UCHAR* p__PUCHAR__CdTextPacks, LONG p__LONG__CdTextPacks)
{
    // A list the cue sheet cannot describe is refused before the drive is
    // touched.
    CheckSessionTrackList(p__TrackList, "CSorvan_CdvdBurnerGrabber::SessionAtOnce");
    const LONG l__LONG__Tracks = p__TrackList->trackCount;
    for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track)
        if (!p__Trees || !p__Trees[l__LONG__Track])
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): track %ld has no stream!!!", l__LONG__Track + 1);
    // A track of no sector has no place on a disc; the drive would close
    // the blank with what came before it.
    for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
        ULONGLONG l__ULONGLONG__Size = 0;
        p__Trees[l__LONG__Track]->GetSizeInUCHARs(&l__ULONGLONG__Size);
        if (l__ULONGLONG__Size == 0)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): track %ld is empty!!!", l__LONG__Track + 1);
    }

    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);

    TestUnitReady();

    __atomic_store_n(&m__BOOLEAN__IsCancel, 0, __ATOMIC_RELAXED);
    m__UCHAR__WriteMode = WriteTypeSessionAtOnce;
    const LONG l__LONG__DiscType = GetDiscType();

    if (l__LONG__DiscType > LastCdDiscType)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): Disc type (%ld) NWA not valid for SAO!!!", l__LONG__DiscType);

    CSorvan_WritePipeline l__Pipeline(*this, "CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack", p__ULONG__ProgressIntervalSeconds,
        p__ULONG__BufferIntervalSeconds, l__LONG__DiscType);

    // -150 at first, the NWA once it is known (-150 again for an NWA of 0),
    // and while writing the start of the track in progress.
    LONG l__LONG__Address = FirstPregapAddress;
    BOOLEAN l__BOOLEAN__LeadInWritten = FALSE;

    try {
        RestoreWriteParameters();
        l__Pipeline.SetWriteParameters(p__BOOLEAN__IsXA == 1 ? WriteKind::SessionAtOnceXA : WriteKind::SessionAtOnce, p__BOOLEAN__TestWrite,
            p__BOOLEAN__MultiSession, 0, 0, 0, 0);
        RaiseEvent(SORVAN_EVENT_WRITE_PARAMETERS_SET, nullptr, nullptr);

        LONGLONG l__LONGLONG__SessionUCHARs = 0;
        LONGLONG l__LONGLONG__SessionSectors = 0;
        for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
            SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
            const ULONGLONG l__ULONGLONG__SectorSize
                = static_cast<ULONGLONG>(FormatOfSessionTrack(l__Record, p__BOOLEAN__IsXA).m__LONG__BlockSizeInUCHARs);
            ULONGLONG l__ULONGLONG__Size = 0;
            p__Trees[l__LONG__Track]->GetSizeInUCHARs(&l__ULONGLONG__Size);
            // A partial last sector is padded and written: it counts.
            const ULONGLONG l__ULONGLONG__Sectors = (l__ULONGLONG__Size + l__ULONGLONG__SectorSize - 1) / l__ULONGLONG__SectorSize;
            l__Record.lengthInSectors = static_cast<int32_t>(static_cast<ULONG>(l__ULONGLONG__Sectors));
            l__LONGLONG__SessionUCHARs += static_cast<LONGLONG>(l__ULONGLONG__Size);
            l__LONGLONG__SessionSectors += static_cast<LONGLONG>(l__ULONGLONG__Sectors);
        }
        RaiseEvent(SORVAN_EVENT_SIZE_KNOWN, &l__LONGLONG__SessionUCHARs, &l__LONGLONG__SessionSectors);

        UCHAR l__UCHAR__TrackInformation[TrackInformationLength];
        memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
        ReadTrackInformation(l__UCHAR__TrackInformation, TrackInformationLength, 1, 0xFF);
        TRACK_INFORMATION l__Track;
        TrackInformationFromAnswer(l__UCHAR__TrackInformation, &l__Track);
        l__LONG__Address = l__Track.nextWritableAddress;

        if (!l__Track.isBlank)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): Track is not blank!!!");
        if (!l__Track.isNextWritableAddressValid)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): NWA not valid!!!");

        // A blank disc reports the start of the first track's data; the
        // session begins with that track's pre-gap.
        if (l__LONG__Address == 0)
            l__LONG__Address = FirstPregapAddress;
        if (l__LONG__Address != FirstPregapAddress)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "CSorvan_CdvdBurnerGrabber::SessionAtOnce(): NWA not valid, %ld instead of -150!!!",
                static_cast<LONG>(l__Track.nextWritableAddress));

        UCHAR l__UCHAR__CueSheet[CueSheetBufferLength];
        memset(l__UCHAR__CueSheet, 0, sizeof(l__UCHAR__CueSheet));
        const BOOLEAN l__BOOLEAN__CdText = p__PUCHAR__CdTextPacks && p__LONG__CdTextPacks > 0;
        const LONG l__LONG__CueSheetLength
            = BuildCueSheet(p__TrackList, l__UCHAR__CueSheet, p__BOOLEAN__IsXA, p__PLONG__Pregaps, l__BOOLEAN__CdText);
        SendCueSheet(l__UCHAR__CueSheet, static_cast<ULONG>(l__LONG__CueSheetLength));
        if (l__BOOLEAN__CdText) {
            l__BOOLEAN__LeadInWritten = TRUE;
            WriteCdTextLeadIn(p__PUCHAR__CdTextPacks, p__LONG__CdTextPacks);
        }

        for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
            const SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
            // The pre-gap given whole is written as 150 sectors and the rest
            // beyond them, or as fewer than 150 alone.
            const LONG l__LONG__ExtraPregap = p__PLONG__Pregaps ? p__PLONG__Pregaps[l__LONG__Track] - PregapSectors : l__Record.extraPreGap;
            m__LONG__BlockSizeInUCHARs = FormatOfSessionTrack(l__Record, p__BOOLEAN__IsXA).m__LONG__BlockSizeInUCHARs;
            SessionAtOnceTrack(l__Pipeline, p__Trees[l__LONG__Track], l__LONGLONG__SessionSectors, l__LONG__Address, l__LONG__ExtraPregap,
                l__Record.postGap);
            l__LONG__Address += l__Record.lengthInSectors + PregapSectors + l__LONG__ExtraPregap + l__Record.postGap;
        }

        l__Pipeline.Finish();
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        // The reader has been stopped by the track. A failure inside the
        // first track leaves the address at -150, yet what was written
        // there is in the drive's buffer too.
        throw l__Pipeline.CleanUpAfterFailure(
            l__PCSorvan_Exception, l__LONG__Address > FirstPregapAddress || l__Pipeline.AnythingWritten() || l__BOOLEAN__LeadInWritten);
    }
}

void CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack(CSorvan_WritePipeline& p__Pipeline, CSorvan_FileChain* p__PCSorvan_FileChain__Tree,
    LONGLONG p__LONGLONG__SessionSectors, LONG p__LONG__StartAddress, LONG p__LONG__ExtraPregap, LONG p__LONG__Postgap)
{
    LONG l__LONG__Address = p__LONG__StartAddress;
    try {
        p__Pipeline.StartReaderAndWaitForFullCache(p__PCSorvan_FileChain__Tree);
        // An extra pre-gap below 0 shortens the pre-gap (-150: none).
        const LONG l__LONG__Pregap = PregapSectors + p__LONG__ExtraPregap;
        p__Pipeline.WriteZeroSectors(&l__LONG__Address, l__LONG__Pregap < PregapSectors ? l__LONG__Pregap : PregapSectors);
        p__Pipeline.WriteZeroSectors(&l__LONG__Address, p__LONG__ExtraPregap);
        const BOOLEAN l__BOOLEAN__LastWritten = p__Pipeline.WriteQueuedObjects(&l__LONG__Address, p__LONGLONG__SessionSectors);
        p__Pipeline.WriteZeroSectors(&l__LONG__Address, p__LONG__Postgap);
        p__Pipeline.CheckComplete(l__BOOLEAN__LastWritten);
    } catch (CSorvan_Exception*) {
        p__Pipeline.StopReader();
        throw;
    }
    // What the reader queued behind the last object (a failure such as
    // a cancel seen on it) goes back to the pool.
    p__Pipeline.StopReader();
}

void CSorvan_CdvdBurnerGrabber::WriteCdTextLeadIn(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs)
{
    // Bytes 17 to 19 of the disc information: the lead-in of the session
    // being written, as minute, second and frame (from minute 90 below
    // LBA -150).
    UCHAR l__UCHAR__DiscInformation[34];
    memset(l__UCHAR__DiscInformation, 0, sizeof(l__UCHAR__DiscInformation));
    ReadDiscInformation(l__UCHAR__DiscInformation, sizeof(l__UCHAR__DiscInformation));
    const LONG l__LONG__Frames
        = (static_cast<LONG>(l__UCHAR__DiscInformation[17]) * 60 + l__UCHAR__DiscInformation[18]) * 75 + l__UCHAR__DiscInformation[19];
    const LONG l__LONG__Start = l__UCHAR__DiscInformation[17] >= 90 ? l__LONG__Frames - 450150 : l__LONG__Frames - 150;
    if (l__LONG__Start >= FirstPregapAddress || l__LONG__Start < -45150)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::WriteCdTextLeadIn(): the lead-in starts at %ld, not before -150!!!", l__LONG__Start);
    constexpr LONG l__LONG__SectorsPerWrite = 600;
    static_assert(l__LONG__SectorsPerWrite * CdTextLeadInSectorSizeInUCHARs <= 61440);
    UCHAR* l__PUCHAR__Buffer = new (std::nothrow) UCHAR[l__LONG__SectorsPerWrite * CdTextLeadInSectorSizeInUCHARs];
    if (!l__PUCHAR__Buffer)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::WriteCdTextLeadIn(): no memory for the lead-in!!!");
    try {
        for (LONG l__LONG__Lba = l__LONG__Start; l__LONG__Lba < FirstPregapAddress;) {
            const LONG l__LONG__Count = FirstPregapAddress - l__LONG__Lba < l__LONG__SectorsPerWrite ? FirstPregapAddress - l__LONG__Lba
                                                                                                     : l__LONG__SectorsPerWrite;
            for (LONG l__LONG__Sector = 0; l__LONG__Sector < l__LONG__Count; ++l__LONG__Sector)
                CdTextLeadInSector(p__PUCHAR__Packs, p__LONG__Packs, l__LONG__Lba - l__LONG__Start + l__LONG__Sector,
                    l__PUCHAR__Buffer + static_cast<size_t>(l__LONG__Sector) * CdTextLeadInSectorSizeInUCHARs);
            Write10(l__PUCHAR__Buffer, static_cast<ULONG>(l__LONG__Count), static_cast<ULONG>(l__LONG__Lba),
                static_cast<ULONG>(l__LONG__Count) * CdTextLeadInSectorSizeInUCHARs);
            l__LONG__Lba += l__LONG__Count;
        }
    } catch (CSorvan_Exception*) {
        delete[] l__PUCHAR__Buffer;
        throw;
    }
    delete[] l__PUCHAR__Buffer;
}
