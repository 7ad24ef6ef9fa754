#include "videocd/CSorvan_VideoCdBurn.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "recording/WriteParameterSets.h"
#include "videocd/CSorvan_MPEG12Track.h"
#include "videocd/CSorvan_MPEG12TrackEx.h"
#include "videocd/CSorvan_SVCDDATATrack.h"
#include "videocd/CSorvan_SVCDDATATrackEx.h"
#include "videocd/CSorvan_VCDDATATrack.h"
#include "videocd/CSorvan_VCDDATATrackEx.h"
#include "scsi/UserBlockSize.h"

namespace {

// The Mode 2 unit of the MPEG track as the track-at-once writer cuts it
// (the sub-header inside each sector's data).
constexpr LONG MpegTrackKind = 3;
constexpr ULONG Mode2SectorSize = 2336;
constexpr ULONG TrackInformationLength = 4096;
// Disc types above this one are not CDs: 0 any other profile, 1 CD-ROM,
// 2 CD-R, 3 CD-RW.
constexpr LONG LastCdDiscType = 3;
// The incomplete track, whose next writable address is where the next
// track goes.
constexpr LONG IncompleteTrack = 0xFF;

} // namespace

CSorvan_VideoCdBurn::CSorvan_VideoCdBurn(BOOLEAN p__BOOLEAN__SuperVideoCd, BOOLEAN p__BOOLEAN__SessionAtOnce, PCSTR p__PCSTR__ExportName)
    : m__BOOLEAN__SuperVideoCd(p__BOOLEAN__SuperVideoCd)
    , m__BOOLEAN__SessionAtOnce(p__BOOLEAN__SessionAtOnce)
    , m__PCSTR__ExportName(p__PCSTR__ExportName)
    , m__PCSorvan_VCDDATATrack(nullptr)
    , m__PCSorvan_MPEG12Track(nullptr)
    , m__LONG__MpegTrackStart(0)
{
}

CSorvan_VideoCdBurn::~CSorvan_VideoCdBurn()
{
    delete m__PCSorvan_MPEG12Track;
    delete m__PCSorvan_VCDDATATrack;
}

void CSorvan_VideoCdBurn::CreateTracks(
    PCSTR p__PCSTR__MpegFileName, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount, USHORT p__USHORT__VolumeNumber)
{
    if (!p__PCSTR__MpegFileName)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): mpegFileName == NULL!!!", m__PCSTR__ExportName);
    if (!p__PCSTR__Label)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): label == NULL!!!", m__PCSTR__ExportName);

    // The data track is made from the MPEG file of the MPEG track, so that
    // its directory record states that file's size.
    const PCSTR l__PCSTR__Template = m__BOOLEAN__SuperVideoCd ? SuperVideoCdTemplate : VideoCdTemplate;
    const LONG l__LONG__RecordOffset = m__BOOLEAN__SuperVideoCd ? SuperVideoCdDirectoryRecordOffset : VideoCdDirectoryRecordOffset;
    if (m__BOOLEAN__SuperVideoCd && m__BOOLEAN__SessionAtOnce)
        m__PCSorvan_VCDDATATrack = new (std::nothrow) CSorvan_SVCDDATATrackEx(p__PCSTR__MpegFileName, p__PCSTR__Label,
            p__USHORT__VolumeCount, p__USHORT__VolumeNumber, l__PCSTR__Template, l__LONG__RecordOffset);
    else if (m__BOOLEAN__SuperVideoCd)
        m__PCSorvan_VCDDATATrack = new (std::nothrow) CSorvan_SVCDDATATrack(p__PCSTR__MpegFileName, p__PCSTR__Label, p__USHORT__VolumeCount,
            p__USHORT__VolumeNumber, l__PCSTR__Template, l__LONG__RecordOffset);
    else if (m__BOOLEAN__SessionAtOnce)
        m__PCSorvan_VCDDATATrack = new (std::nothrow) CSorvan_VCDDATATrackEx(p__PCSTR__MpegFileName, p__PCSTR__Label,
            p__USHORT__VolumeCount, p__USHORT__VolumeNumber, l__PCSTR__Template, l__LONG__RecordOffset);
    else
        m__PCSorvan_VCDDATATrack = new (std::nothrow) CSorvan_VCDDATATrack(p__PCSTR__MpegFileName, p__PCSTR__Label, p__USHORT__VolumeCount,
            p__USHORT__VolumeNumber, l__PCSTR__Template, l__LONG__RecordOffset);
    if (!m__PCSorvan_VCDDATATrack)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    CheckTemplate(m__PCSorvan_VCDDATATrack->GetImage(), l__PCSTR__Template, l__LONG__RecordOffset);

    try {
        m__PCSorvan_MPEG12Track = m__BOOLEAN__SessionAtOnce ? new (std::nothrow) CSorvan_MPEG12TrackEx(p__PCSTR__MpegFileName)
                                                            : new (std::nothrow) CSorvan_MPEG12Track(p__PCSTR__MpegFileName);
        if (!m__PCSorvan_MPEG12Track)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    } catch (CSorvan_Exception*) {
        delete m__PCSorvan_VCDDATATrack;
        m__PCSorvan_VCDDATATrack = nullptr;
        throw;
    }
}

void CSorvan_VideoCdBurn::FillSessionTrackList(SESSION_AT_ONCE_TRACK_LIST* p__TrackList)
{
    memset(p__TrackList, 0, sizeof(*p__TrackList));
    p__TrackList->trackCount = 2;
    for (LONG l__LONG__Track = 0; l__LONG__Track < 2; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        l__Record.isXA = 1;
        // The streams go to the writer beside the list; the record keeps
        // its number as a cookie.
        l__Record.m__PVOID__Tree = static_cast<uint32_t>(l__LONG__Track + 1);
    }
    p__TrackList->tracks[1].extraPreGap = SessionAtOnceExtraPregap;
}

void CSorvan_VideoCdBurn::CheckTemplate(const UCHAR* p__PUCHAR__Image, PCSTR p__PCSTR__Template, LONG p__LONG__RecordOffset) const
{
    // Any file of the template's name would do as one: what it holds is
    // looked at before anything is written. A primary volume descriptor at
    // sector 16, the disc information file at sector 150, and the MPEG
    // file's directory record where the patches go.
    const UCHAR* l__PUCHAR__Descriptor = p__PUCHAR__Image + 16 * 2048;
    const char* l__PCSTR__Info = reinterpret_cast<const char*>(p__PUCHAR__Image + 150 * 2048);
    const UCHAR* l__PUCHAR__Record = p__PUCHAR__Image + p__LONG__RecordOffset;
    const BOOLEAN l__BOOLEAN__Info
        = memcmp(l__PCSTR__Info, m__BOOLEAN__SuperVideoCd ? "SUPERVCD" : "VIDEO_CD", 8) == 0 || memcmp(l__PCSTR__Info, "HQ-VCD  ", 8) == 0;
    PCSTR l__PCSTR__Missing = nullptr;
    if (l__PUCHAR__Descriptor[0] != 1 || memcmp(l__PUCHAR__Descriptor + 1, "CD001", 5) != 0)
        l__PCSTR__Missing = "no ISO 9660 primary volume descriptor at sector 16";
    else if (!l__BOOLEAN__Info)
        l__PCSTR__Missing
            = m__BOOLEAN__SuperVideoCd ? "no Super Video CD information file at sector 150" : "no Video CD information file at sector 150";
    else if (l__PUCHAR__Record[0] < 33 + 8 || l__PUCHAR__Record[32] < 8 || memcmp(l__PUCHAR__Record + 33, "AVSEQ01.", 8) != 0)
        l__PCSTR__Missing = "no directory record of the MPEG file AVSEQ01 where it belongs";
    if (l__PCSTR__Missing)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the template '%s' is not one: %s; nothing was written!!!",
            m__PCSTR__ExportName, p__PCSTR__Template, l__PCSTR__Missing);
}

LONG CSorvan_VideoCdBurn::DataTrackSectors(ULONG p__ULONG__SectorSize) const
{
    ULONGLONG l__ULONGLONG__Size = 0;
    m__PCSorvan_VCDDATATrack->GetSizeInUCHARs(&l__ULONGLONG__Size);
    return static_cast<LONG>((l__ULONGLONG__Size + p__ULONG__SectorSize - 1) / p__ULONG__SectorSize);
}

BOOLEAN CSorvan_VideoCdBurn::ReadNextWritableAddress(CSorvan_CdvdBurnerGrabber& p__Handle, PLONG p__PLONG__Nwa)
{
    UCHAR l__UCHAR__TrackInformation[TrackInformationLength];
    memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
    p__Handle.GetTrackInformation(IncompleteTrack, l__UCHAR__TrackInformation);
    BOOLEAN l__BOOLEAN__IsBlank = 0;
    BOOLEAN l__BOOLEAN__IsNwaValid = 0;
    LONG l__LONG__FreeBlocks = 0;
    LONG l__LONG__Nwa = 0;
    UCHAR l__UCHAR__TrackNumber = 0;
    CSorvan_CdvdBurnerGrabber::ParseTrackInformation(l__UCHAR__TrackInformation, &l__BOOLEAN__IsBlank, &l__BOOLEAN__IsNwaValid,
        &l__LONG__FreeBlocks, &l__LONG__Nwa, &l__UCHAR__TrackNumber);
    if (!l__BOOLEAN__IsBlank || !l__BOOLEAN__IsNwaValid)
        return FALSE;
    *p__PLONG__Nwa = l__LONG__Nwa;
    return TRUE;
}

void CSorvan_VideoCdBurn::Burn(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite, ULONG p__ULONG__ProgressIntervalSeconds,
    ULONG p__ULONG__BufferIntervalSeconds)
{
    if (!m__PCSorvan_VCDDATATrack || !m__PCSorvan_MPEG12Track)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): the tracks have not been made!!!", m__PCSTR__ExportName);
    if (m__BOOLEAN__SessionAtOnce)
        BurnSessionAtOnce(p__Handle, p__BOOLEAN__TestWrite, p__ULONG__ProgressIntervalSeconds, p__ULONG__BufferIntervalSeconds);
    else
        BurnTrackAtOnce(p__Handle, p__BOOLEAN__TestWrite, p__ULONG__ProgressIntervalSeconds, p__ULONG__BufferIntervalSeconds);
}

void CSorvan_VideoCdBurn::BurnTrackAtOnce(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite,
    ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds)
{
    // The data track's file system and the movie's addresses are those of
    // a disc whose first track starts at block 0: a Video CD is the only
    // session of a CD.
    const LONG l__LONG__DiscType = p__Handle.GetDiscType();
    if (l__LONG__DiscType > LastCdDiscType)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): Disc type (%ld) is not a CD, a Video CD is written on a CD!!!",
            m__PCSTR__ExportName, l__LONG__DiscType);
    LONG l__LONG__Nwa = 0;
    const BOOLEAN l__BOOLEAN__NwaKnown = ReadNextWritableAddress(p__Handle, &l__LONG__Nwa);
    if (l__BOOLEAN__NwaKnown && l__LONG__Nwa != 0)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "%s(): a Video CD starts at block 0, the next writable address is %ld (the disc is not blank)!!!", m__PCSTR__ExportName,
            l__LONG__Nwa);
    // A disc the drive names no next writable address for is refused by
    // the writer itself.
    m__LONG__MpegTrackStart = l__LONG__Nwa + DataTrackSectors(UserBlockSize) + TrackAtOnceGap;
    m__PCSorvan_VCDDATATrack->SetMpegTrackStart(m__LONG__MpegTrackStart);

    p__Handle.TrackAtOnce(m__PCSorvan_VCDDATATrack, 1, p__BOOLEAN__TestWrite, 1, p__ULONG__ProgressIntervalSeconds,
        p__ULONG__BufferIntervalSeconds, sorvan::TrackKindData, DataSubHeader[0], DataSubHeader[1], DataSubHeader[2], DataSubHeader[3]);

    // A test write records nothing: the next track's address stays where
    // the first one's was.
    if (!p__BOOLEAN__TestWrite) {
        LONG l__LONG__Next = 0;
        if (ReadNextWritableAddress(p__Handle, &l__LONG__Next) && l__LONG__Next != m__LONG__MpegTrackStart)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "%s(): the drive puts track 2 at block %ld, the data track names block %ld; track 2 was not written!!!",
                m__PCSTR__ExportName, l__LONG__Next, m__LONG__MpegTrackStart);
    }

    // A cancel that came while track 1 was flushed stops the burn before
    // track 2 is written.
    p__Handle.m__BOOLEAN__ContinuesBurn = 1;
    p__Handle.TrackAtOnce(m__PCSorvan_MPEG12Track, 1, p__BOOLEAN__TestWrite, 0, p__ULONG__ProgressIntervalSeconds,
        p__ULONG__BufferIntervalSeconds, MpegTrackKind, 0, 0, 0, 0);
}

void CSorvan_VideoCdBurn::BurnSessionAtOnce(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite,
    ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds)
{
    std::unique_ptr<SESSION_AT_ONCE_TRACK_LIST> l__TrackList(new (std::nothrow) SESSION_AT_ONCE_TRACK_LIST);
    if (!l__TrackList)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    FillSessionTrackList(l__TrackList.get());

    // The session starts with track 1's pre-gap at -150: track 1 at 0,
    // then its end, the pre-gap and the extra pre-gap of track 2.
    m__LONG__MpegTrackStart = DataTrackSectors(Mode2SectorSize) + SessionAtOnceGap;
    m__PCSorvan_VCDDATATrack->SetMpegTrackStart(m__LONG__MpegTrackStart);

    CSorvan_FileChain* const l__Trees[2] = { m__PCSorvan_VCDDATATrack, m__PCSorvan_MPEG12Track };
    p__Handle.SessionAtOnce(
        l__TrackList.get(), l__Trees, 1, p__BOOLEAN__TestWrite, 0, p__ULONG__ProgressIntervalSeconds, p__ULONG__BufferIntervalSeconds);
}
