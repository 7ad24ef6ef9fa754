// The media descriptor file of a grabbed image: written whole before the
// first sector is grabbed, its header brought up to date at the end of a DVD
// grab.
//
// CD:  MEDIA_DESCRIPTOR, S x SESSION_DESCRIPTOR, B x TRACK_DESCRIPTOR (one per
//      full-TOC descriptor, in the drive's order), T x Indexes, T x
//      FILE_DESCRIPTOR, the data file's name.
// DVD: MEDIA_DESCRIPTOR, L x LAYER_DESCRIPTOR, one SESSION_DESCRIPTOR, one
//      TRACK_DESCRIPTOR, N x FILE_DESCRIPTOR, N name records of n bytes.

#include <cstdio>
#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/ImageFileNames.h"
#include "grabbing/MediaDescriptorRecords.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "scsi/UserBlockSize.h"

using namespace sorvan;

namespace {

constexpr UCHAR DvdStructurePhysical = 0x00;
constexpr UCHAR DvdStructureCopyright = 0x01;
constexpr UCHAR DvdStructureManufacturing = 0x04;
constexpr ULONG DvdStructureLength = 4096;
// The drive puts 4 bytes of header before each structure, so byte 0 of a structure stands at index
// 4 of the buffer.
constexpr ULONG DvdStructureHeader = 4;

// Whether the failure is the drive's check condition (the command was
// answered, with a refusal).
bool IsCheckCondition(const CSorvan_Exception* p__PCSorvan_Exception)
{
    // The extra value is an integer that is read as a pointer below, so the status must first show
    // that a SCSI command failed; a zero value is refused as well.
    if (!p__PCSorvan_Exception || p__PCSorvan_Exception->GetStatus() != EN_SCSI_COMMAND_FAILED
        || !p__PCSorvan_Exception->m__ULONG_PTR__Extra)
        return false;
    const auto* l__Failure = reinterpret_cast<const ScsiFailureInfo*>(p__PCSorvan_Exception->m__ULONG_PTR__Extra);
    // Target status 2 is CHECK CONDITION. The host adapter status must be 0 too, so that a
    // transport error is not taken for an answer of the drive.
    return l__Failure->isPresent && l__Failure->targetStatus == 2 && l__Failure->hostAdapterStatus == 0;
}

// Writes at the current file position, so the order of the calls is the layout of the file. The
// first format takes one number, the error; the second takes two, the bytes written and the bytes
// expected.
void WriteRecord(
    HANDLE p__HANDLE__File, const void* p__PVOID__Record, DWORD p__DWORD__Length, PCSTR p__PCSTR__Failed, PCSTR p__PCSTR__Short)
{
    DWORD l__DWORD__Written = 0;
    if (!WriteFile(p__HANDLE__File, p__PVOID__Record, p__DWORD__Length, &l__DWORD__Written, nullptr)) {
        // Taken at once, before another call can replace the thread's last error.
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, p__PCSTR__Failed, static_cast<LONG>(l__DWORD__Error));
    }
    if (l__DWORD__Written != p__DWORD__Length)
        CSorvan_Exception::Throw(
            EN_UNEXPECTED_RESULT, 0, p__PCSTR__Short, static_cast<LONG>(l__DWORD__Written), static_cast<LONG>(p__DWORD__Length));
}

// Works as WriteRecord does, but passes the record's index as the first number of both formats; a
// format without a leading %ld for it would print the wrong values.
void WriteIndexedRecord(HANDLE p__HANDLE__File, const void* p__PVOID__Record, DWORD p__DWORD__Length, LONG p__LONG__Index,
    PCSTR p__PCSTR__Failed, PCSTR p__PCSTR__Short)
{
    DWORD l__DWORD__Written = 0;
    if (!WriteFile(p__HANDLE__File, p__PVOID__Record, p__DWORD__Length, &l__DWORD__Written, nullptr)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, p__PCSTR__Failed, p__LONG__Index, static_cast<LONG>(l__DWORD__Error));
    }
    if (l__DWORD__Written != p__DWORD__Length)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, p__PCSTR__Short, p__LONG__Index, static_cast<LONG>(l__DWORD__Written),
            static_cast<LONG>(p__DWORD__Length));
}

// The file-name component of the base name, as the full-path query gives it.
void BaseNameComponent(PCSTR p__PCSTR__BaseName, PCHAR p__PCHAR__Component, PCSTR p__PCSTR__Failed)
{
    CHAR l__CHAR__Full[ImageNameBufferLength];
    PCHAR l__PCHAR__FilePart = nullptr;
    const DWORD l__DWORD__Length = GetFullPathNameA(p__PCSTR__BaseName, sizeof(l__CHAR__Full), l__CHAR__Full, &l__PCHAR__FilePart);
    // On success the result is the length without terminator; for a buffer too small it is the
    // size needed, which is at least the buffer's size. The second case need not set a last error,
    // so a general failure code is reported for it.
    if (l__DWORD__Length == 0 || l__DWORD__Length >= sizeof(l__CHAR__Full)) {
        const DWORD l__DWORD__Error = l__DWORD__Length == 0 ? GetLastError() : ERROR_GEN_FAILURE;
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, p__PCSTR__Failed, static_cast<LONG>(l__DWORD__Error));
    }
    // A path that ends in a separator has no file part, and the component becomes an empty string.
    // The part lies inside the full path, so a caller's buffer of ImageNameBufferLength bytes
    // holds it.
    const PCSTR l__PCSTR__Part = l__PCHAR__FilePart ? l__PCHAR__FilePart : "";
    memcpy(p__PCHAR__Component, l__PCSTR__Part, strlen(l__PCSTR__Part) + 1);
}

// Finds the track by its number, not by its place in the list; returns null when no track has that
// number. The pointer refers into the caller's record and lives as long as that does.
const TOC_TRACK_ENTRY* TrackOfPoint(const TOC_INFORMATION& p__Record, UCHAR p__UCHAR__Point)
{
    for (UCHAR i = 0; i < p__Record.numberOfTracks; ++i)
        if (p__Record.tracks[i].trackNumber == p__UCHAR__Point)
            return &p__Record.tracks[i];
    return nullptr;
}

// Audio is decided first, so the data fields count for data tracks alone. A data track that is
// neither Mode 1 nor Mode 2 Form 1, such as one of Form 2, falls through to the last value.
UCHAR CdTrackMode(const TOC_TRACK_ENTRY& p__Track)
{
    if (p__Track.isAudio)
        return TrackModeAudio;
    if (p__Track.dataMode == 1)
        return TrackModeMode1;
    if (p__Track.mode2Form == 1)
        return TrackModeMode2Form1;
    return TrackModeOtherData;
}

// Both addresses belong to the track: LBA 0 to 299 makes 300 sectors.
ULONG TrackLength(const TOC_TRACK_ENTRY& p__Track) { return static_cast<ULONG>(p__Track.lastLBA - p__Track.firstLBA + 1); }

} // namespace

// Takes everything from the TOC record and asks the drive nothing. The offsets follow from the
// counts of sessions, descriptors and tracks, so they are known before the first write and the
// file is written front to back without seeking. The handle must stand at the start of the file,
// because the offsets count from there. A failed or short write throws and leaves the file
// incomplete.
void CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, PCSTR p__PCSTR__BaseName)
{
    CHAR l__CHAR__Component[ImageNameBufferLength];
    BaseNameComponent(
        p__PCSTR__BaseName, l__CHAR__Component, "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): GetFullPathName() failed, status %ld!!!");

    const ULONG S = p__Record->numberOfSessions;
    const ULONG B = p__Record->numberOfDescriptors;
    const ULONG T = p__Record->numberOfTracks;
    // Each area starts where the one before ends: 88 bytes of header, 24 per session, 80 per
    // descriptor, 8 per Indexes and 16 per file descriptor. One session with two tracks and five
    // descriptors gives 112, 512, 528 and, for the name, 560. A change to a record's size must be
    // carried into these sums.
    const ULONG l__ULONG__TrackDescriptors = 88 + 24 * S;
    const ULONG l__ULONG__IndexBlocks = l__ULONG__TrackDescriptors + 80 * B;
    const ULONG l__ULONG__FileDescriptors = l__ULONG__IndexBlocks + 8 * T;
    const ULONG l__ULONG__Name = l__ULONG__FileDescriptors + 16 * T;

    MEDIA_DESCRIPTOR l__Header;
    memset(&l__Header, 0, sizeof(l__Header));
    memcpy(l__Header.signature, MediaDescriptorSignature, sizeof(l__Header.signature));
    l__Header.version = 1;
    l__Header.mediumType = MediumTypeCd;
    l__Header.sessions.set(S);
    l__Header.value22 = 2;
    l__Header.sessionDescriptorOffset.set(88);
    WriteRecord(p__HANDLE__File, &l__Header, sizeof(l__Header),
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( MEDIA_DESCRIPTOR ) failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( MEDIA_DESCRIPTOR ) wrote %ld UCHARs instead of %ld UCHARs!!!");

    // Counts the descriptors of the sessions already written, to find where the next session's
    // begin. With two sessions of 5 and 4 descriptors the track descriptors start at 136, and
    // those of session 2 at 136 + 80 * 5 = 536. This needs the TOC's descriptors to stand grouped
    // in session order, as they are written in the order given.
    ULONG l__ULONG__DescriptorsBefore = 0;
    for (ULONG i = 1; i <= S; ++i) {
        ULONG l__ULONG__Count = 0;
        for (ULONG k = 0; k < B; ++k)
            l__ULONG__Count += p__Record->descriptors[k].sessionNumber == i;
        SESSION_DESCRIPTOR l__Session;
        memset(&l__Session, 0, sizeof(l__Session));
        const TOC_TRACK_ENTRY* l__First = nullptr;
        const TOC_TRACK_ENTRY* l__Last = nullptr;
        ULONG l__ULONG__FirstIndex = 0;
        // First and last go by the order of the track list, so the tracks of a session must be
        // listed in ascending order.
        for (ULONG t = 0; t < T; ++t)
            if (p__Record->tracks[t].sessionNumber == i) {
                if (!l__First) {
                    l__First = &p__Record->tracks[t];
                    l__ULONG__FirstIndex = t;
                }
                l__Last = &p__Record->tracks[t];
            }
        // A session without tracks keeps zero in its addresses and track numbers.
        if (l__First) {
            // The session that holds the first listed track starts at -150, its pre-gap included,
            // stored as the unsigned value FFFFFF6Ah; a later session starts at its first track's
            // own address.
            l__Session.firstLba.set(static_cast<uint32_t>(l__ULONG__FirstIndex == 0 ? -150 : l__First->firstLBA));
            // The end is exclusive, one past the last sector.
            l__Session.endLba.set(static_cast<uint32_t>(l__Last->lastLBA + 1));
            l__Session.firstTrack.set(l__First->trackNumber);
            l__Session.lastTrack.set(l__Last->trackNumber);
        }
        l__Session.sessionNumber.set(i);
        l__Session.trackDescriptors = static_cast<uint8_t>(l__ULONG__Count);
        l__Session.value11 = 3;
        l__Session.trackDescriptorOffset.set(l__ULONG__TrackDescriptors + 80 * l__ULONG__DescriptorsBefore);
        l__ULONG__DescriptorsBefore += l__ULONG__Count;
        WriteIndexedRecord(p__HANDLE__File, &l__Session, sizeof(l__Session), static_cast<LONG>(i - 1),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( SESSION_DESCRIPTOR[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( SESSION_DESCRIPTOR[ %ld ] ) wrote %ld UCHARs instead of %ld "
            "UCHARs!!!");
    }

    // Counts the tracks met so far and links a track descriptor to its Indexes and file
    // descriptor. Those are written below in the order of the track list, so the TOC's track
    // points must come in that same order and once each; otherwise a descriptor would point at
    // another track's records.
    ULONG k = 0;
    // Where the next track starts in the data file. The tracks lie there without gaps, so after a
    // first track of 300 sectors the second starts at 300 * RawSectorInFile.
    ULONGLONG l__ULONGLONG__DataOffset = 0;
    for (ULONG d = 0; d < B; ++d) {
        const FULL_TOC_DESCRIPTOR& l__Toc = p__Record->descriptors[d];
        TRACK_DESCRIPTOR l__Track;
        memset(&l__Track, 0, sizeof(l__Track));
        l__Track.adrControl = l__Toc.adrControl;
        l__Track.tno = l__Toc.tno;
        l__Track.point = l__Toc.point;
        l__Track.min = l__Toc.min;
        l__Track.sec = l__Toc.sec;
        l__Track.frame = l__Toc.frame;
        l__Track.zero = l__Toc.zero;
        l__Track.pmin = l__Toc.pmin;
        l__Track.psec = l__Toc.psec;
        l__Track.pframe = l__Toc.pframe;
        // Points 1 to 99 are track numbers. Others, such as A0h to A2h with the first track, last
        // track and lead-out, have no sectors of their own: their TOC bytes are kept and the
        // remaining fields stay zero.
        const TOC_TRACK_ENTRY* l__Entry = l__Toc.point >= 1 && l__Toc.point <= 99 ? TrackOfPoint(*p__Record, l__Toc.point) : nullptr;
        if (l__Entry) {
            l__Track.mode = CdTrackMode(*l__Entry);
            l__Track.subChannel = SubChannelInterleaved96;
            l__Track.indexesOffset.set(l__ULONG__IndexBlocks + 8 * k);
            l__Track.sectorSize.set(RawSectorInFile);
            l__Track.value18 = 2;
            l__Track.firstLba.set(static_cast<uint32_t>(l__Entry->firstLBA));
            l__Track.dataOffset.set(l__ULONGLONG__DataOffset);
            l__Track.dataFiles.set(1);
            l__Track.fileDescriptorOffset.set(l__ULONG__FileDescriptors + 16 * k);
            l__ULONGLONG__DataOffset += static_cast<ULONGLONG>(TrackLength(*l__Entry)) * RawSectorInFile;
            ++k;
        }
        WriteIndexedRecord(p__HANDLE__File, &l__Track, sizeof(l__Track), static_cast<LONG>(d),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( TRACK_DESCRIPTOR[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( TRACK_DESCRIPTOR[ %ld ] ) wrote %ld UCHARs instead of %ld "
            "UCHARs!!!");
    }

    for (ULONG t = 0; t < T; ++t) {
        Indexes l__Indexes;
        memset(&l__Indexes, 0, sizeof(l__Indexes));
        // Matches the -150 at which the first session starts. The lengths count from each track's
        // first address, so the 150 blocks are not part of them.
        l__Indexes.pregap.set(t == 0 ? 150 : 0);
        l__Indexes.length.set(TrackLength(p__Record->tracks[t]));
        WriteIndexedRecord(p__HANDLE__File, &l__Indexes, sizeof(l__Indexes), static_cast<LONG>(t),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( Indexes[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( Indexes[ %ld ] ) wrote %ld UCHARs instead of %ld UCHARs!!!");
    }
    // The tracks share one data file, so every descriptor here points at the same name; the data
    // offset in the track descriptor tells the tracks apart.
    for (ULONG t = 0; t < T; ++t) {
        FILE_DESCRIPTOR l__File;
        memset(&l__File, 0, sizeof(l__File));
        l__File.nameOffset.set(l__ULONG__Name);
        l__File.sectors.set(TrackLength(p__Record->tracks[t]));
        WriteIndexedRecord(p__HANDLE__File, &l__File, sizeof(l__File), static_cast<LONG>(t),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( FILE_DESCRIPTOR[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( FILE_DESCRIPTOR[ %ld ] ) wrote %ld UCHARs instead of %ld "
            "UCHARs!!!");
    }

    // The component has at most 259 characters; with the 4 of the extension and the terminator
    // that is 264 bytes, so the 268 here never cut the name.
    CHAR l__CHAR__Name[ImageNameBufferLength + 8];
    // The name goes in without a directory, so the descriptor does not tie the image to the folder
    // it was grabbed into.
    const int l__int__Length = snprintf(l__CHAR__Name, sizeof(l__CHAR__Name), "%s.xmf", l__CHAR__Component);
    WriteRecord(p__HANDLE__File, l__CHAR__Name, static_cast<DWORD>(l__int__Length + 1),
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( TrackName ) failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForCD(): WriteFile( TrackName ) wrote %ld UCHARs instead of %ld UCHARs!!!");
    FlushFileBuffers(p__HANDLE__File);
}

// Unlike the CD form this one reads from the drive while it writes, so a disc must be loaded and a
// failed command can end it halfway. The handle must stand at the start of the file. The end
// offset is handed back only after the last record is written, for UpdateMediaTitles to put into
// the header; when this throws, the caller's variable is left as it was.
void CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, PCSTR p__PCSTR__BaseName,
    PULONG p__PULONG__EndOffset, LONG p__LONG__DataFiles)
{
    CHAR l__CHAR__Component[ImageNameBufferLength];
    BaseNameComponent(p__PCSTR__BaseName, l__CHAR__Component,
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): GetFullPathName() failed, status %ld!!!");

    UCHAR l__UCHAR__Physical[DvdStructureLength];
    memset(l__UCHAR__Physical, 0, sizeof(l__UCHAR__Physical));
    // Read ahead of the header, because the number of layers moves every offset after the layer
    // records.
    ReadDvdStructure(l__UCHAR__Physical, sizeof(l__UCHAR__Physical), 0, 0, DvdStructurePhysical, 0);
    // Bits 5 and 6 hold the number of layers less one: 20h gives 2 layers, 00h gives 1.
    const ULONG L = ((l__UCHAR__Physical[6] >> 5) & 3u) + 1;
    const ULONG N = static_cast<ULONG>(p__LONG__DataFiles);
    // A layer record takes 4100 bytes. With one layer the session stands at 4188, the track
    // descriptor at 4212 and the file descriptors at 4292; with two data files the names follow at
    // 4324.
    const ULONG l__ULONG__Session = 88 + 4100 * L;
    const ULONG l__ULONG__FileDescriptors = 192 + 4100 * L;
    // The size of one name record, terminator included. For the component DISC, 2 files give 9
    // bytes (DISC.xm1), and 11 files give 10 (DISC.xm10).
    const ULONG n = static_cast<ULONG>(ImageDataFileNameLength(l__CHAR__Component, p__LONG__DataFiles)) + 1;
    const ULONG l__ULONG__Names = l__ULONG__FileDescriptors + 16 * N;

    MEDIA_DESCRIPTOR l__Header;
    memset(&l__Header, 0, sizeof(l__Header));
    memcpy(l__Header.signature, MediaDescriptorSignature, sizeof(l__Header.signature));
    l__Header.version = 1;
    l__Header.mediumType = MediumTypeDvd;
    l__Header.sessions.set(1);
    l__Header.value22 = 2;
    l__Header.layerDescriptorOffset.set(88);
    l__Header.sessionDescriptorOffset.set(l__ULONG__Session);
    WriteRecord(p__HANDLE__File, &l__Header, sizeof(l__Header),
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( MEDIA_DESCRIPTOR ) failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( MEDIA_DESCRIPTOR ) wrote %ld UCHARs instead of %ld UCHARs!!!");

    for (ULONG l = 0; l < L; ++l) {
        UCHAR l__UCHAR__Copyright[DvdStructureLength];
        UCHAR l__UCHAR__Manufacturing[DvdStructureLength];
        // Cleared before each read, so that bytes the drive does not deliver go into the record as
        // zero.
        memset(l__UCHAR__Physical, 0, sizeof(l__UCHAR__Physical));
        memset(l__UCHAR__Copyright, 0, sizeof(l__UCHAR__Copyright));
        memset(l__UCHAR__Manufacturing, 0, sizeof(l__UCHAR__Manufacturing));
        ReadDvdStructure(l__UCHAR__Physical, sizeof(l__UCHAR__Physical), 0, 0, DvdStructurePhysical, 0);
        ReadDvdStructure(l__UCHAR__Copyright, sizeof(l__UCHAR__Copyright), 0, 0, DvdStructureCopyright, 0);
        // Not every drive or target keeps disc manufacturing information
        // (tgt refuses the format with 2/24/00): a check condition leaves
        // it all zero, which is how the descriptor tells that it is absent.
        // Any other failure, a lost connection among them, ends the grab.
        try {
            ReadDvdStructure(l__UCHAR__Manufacturing, sizeof(l__UCHAR__Manufacturing), 0, 0, DvdStructureManufacturing, 0);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            if (!IsCheckCondition(l__PCSorvan_Exception))
                throw l__PCSorvan_Exception;
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
            // The refused command may have left something in the buffer, and the record must show
            // zeros.
            memset(l__UCHAR__Manufacturing, 0, sizeof(l__UCHAR__Manufacturing));
        }

        LAYER_DESCRIPTOR l__Layer;
        memset(&l__Layer, 0, sizeof(l__Layer));
        // Indexes 4 and 5 are the first two bytes after the header: the protection system and the
        // region mask.
        l__Layer.copyrightProtection = l__UCHAR__Copyright[4];
        l__Layer.regionManagement = l__UCHAR__Copyright[5];
        memcpy(l__Layer.manufacturing, l__UCHAR__Manufacturing + DvdStructureHeader, sizeof(l__Layer.manufacturing));
        l__Layer.bookType = l__UCHAR__Physical[4];
        l__Layer.discSize = l__UCHAR__Physical[5];
        l__Layer.layers = static_cast<uint8_t>(l__UCHAR__Physical[6] & 0x7F);
        l__Layer.density = l__UCHAR__Physical[7];
        // The drive gives each sector number as four bytes, high byte first, from index 8, 12 and
        // 16. The leading byte is skipped and the other three keep their order: a start of 030000h
        // is stored as 03 00 00.
        memcpy(l__Layer.dataStart, l__UCHAR__Physical + 9, 3);
        memcpy(l__Layer.dataEnd, l__UCHAR__Physical + 13, 3);
        memcpy(l__Layer.layer0End, l__UCHAR__Physical + 17, 3);
        // Only the top bit is kept, the flag that the disc has a burst cutting area.
        l__Layer.bca = static_cast<uint8_t>(l__UCHAR__Physical[20] & 0x80);
        WriteIndexedRecord(p__HANDLE__File, &l__Layer, sizeof(l__Layer), static_cast<LONG>(l),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( LAYER_DESCRIPTOR[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( LAYER_DESCRIPTOR[ %ld ] ) wrote %ld UCHARs instead of %ld "
            "UCHARs!!!");
    }

    // The DVD is described as one track from LBA 0, so the record must hold at least one track,
    // and the last address of the first one ends the image.
    const LONG l__LONG__LastLba = p__Record->tracks[0].lastLBA;
    SESSION_DESCRIPTOR l__Session;
    memset(&l__Session, 0, sizeof(l__Session));
    l__Session.firstLba.set(0);
    l__Session.endLba.set(static_cast<uint32_t>(l__LONG__LastLba + 1));
    l__Session.sessionNumber.set(1);
    l__Session.trackDescriptors = 1;
    l__Session.value11 = 3;
    l__Session.firstTrack.set(1);
    l__Session.lastTrack.set(1);
    l__Session.trackDescriptorOffset.set(112 + 4100 * L);
    WriteRecord(p__HANDLE__File, &l__Session, sizeof(l__Session),
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( SESSION_DESCRIPTOR ) failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( SESSION_DESCRIPTOR ) wrote %ld UCHARs instead of %ld UCHARs!!!");

    TRACK_DESCRIPTOR l__Track;
    memset(&l__Track, 0, sizeof(l__Track));
    l__Track.mode = TrackModeDvd;
    // ADR 1 in the high nibble, CONTROL 4 for a data track in the low one.
    l__Track.adrControl = 0x14;
    l__Track.point = 1;
    // There are no Indexes records in a DVD's descriptor; this field carries the track's number of
    // sectors instead of an offset.
    l__Track.indexesOffset.set(static_cast<uint32_t>(l__LONG__LastLba + 1));
    l__Track.sectorSize.set(UserBlockSize);
    l__Track.firstLba.set(0);
    l__Track.dataOffset.set(0);
    l__Track.dataFiles.set(N);
    l__Track.fileDescriptorOffset.set(l__ULONG__FileDescriptors);
    WriteRecord(p__HANDLE__File, &l__Track, sizeof(l__Track),
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( TRACK_DESCRIPTOR ) failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( TRACK_DESCRIPTOR ) wrote %ld UCHARs instead of %ld UCHARs!!!");

    for (ULONG j = 0; j < N; ++j) {
        FILE_DESCRIPTOR l__File;
        memset(&l__File, 0, sizeof(l__File));
        // Name records have equal length, so the address is a plain product: with names from 4324
        // and 9 bytes each, file 1 has its name at 4333, and the end offset for two files is 4342.
        l__File.nameOffset.set(l__ULONG__Names + j * n);
        WriteIndexedRecord(p__HANDLE__File, &l__File, sizeof(l__File), static_cast<LONG>(j),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( FILE_DESCRIPTOR[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( FILE_DESCRIPTOR[ %ld ] ) wrote %ld UCHARs instead of %ld "
            "UCHARs!!!");
    }
    for (ULONG j = 0; j < N; ++j) {
        CHAR l__CHAR__Name[ImageNameBufferLength + 16];
        // A name shorter than the record is followed by zeros from this memset, since n bytes are
        // written whatever the name's length.
        memset(l__CHAR__Name, 0, sizeof(l__CHAR__Name));
        FormatImageDataFileName(l__CHAR__Name, sizeof(l__CHAR__Name), l__CHAR__Component, static_cast<LONG>(j));
        WriteIndexedRecord(p__HANDLE__File, l__CHAR__Name, n, static_cast<LONG>(j),
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( TrackName[ %ld ] ) failed, status %ld!!!",
            "CSorvan_CdvdBurnerGrabber::FormatFileMDSForDVD(): WriteFile( TrackName[ %ld ] ) wrote %ld UCHARs instead of %ld UCHARs!!!");
    }
    FlushFileBuffers(p__HANDLE__File);
    *p__PULONG__EndOffset = l__ULONG__Names + N * n;
}

// Reads the header, changes two fields and writes it back, so that the rest of it stays as
// FormatFileMDSForDVD wrote it. The handle needs read and write access, and the end offset is the
// one that method handed back. Afterwards the file position is just behind the header.
void CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, ULONG p__ULONG__EndOffset)
{
    (void)p__Record;
    MEDIA_DESCRIPTOR l__Header;
    // The returned value alone does not prove a failure, as it may also be a valid low half of a
    // position; the last error decides.
    if (SetFilePointer(p__HANDLE__File, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): SetFilePointer( #1 ) failed, status %ld!!!",
            static_cast<LONG>(l__DWORD__Error));
    }
    DWORD l__DWORD__Read = 0;
    if (!ReadFile(p__HANDLE__File, &l__Header, sizeof(l__Header), &l__DWORD__Read, nullptr)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): ReadFile() failed, status %ld!!!", static_cast<LONG>(l__DWORD__Error));
    }
    // A file shorter than the header would leave part of the structure unset, and that must not be
    // written back.
    if (l__DWORD__Read != sizeof(l__Header))
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): ReadFile() read %ld UCHARs instead of %ld UCHARs!!!",
            static_cast<LONG>(l__DWORD__Read), static_cast<LONG>(sizeof(l__Header)));
    l__Header.value30.set(0);
    l__Header.endOffset.set(p__ULONG__EndOffset);
    // The read moved the position behind the header. Without going back, the write would land on
    // the first layer record.
    if (SetFilePointer(p__HANDLE__File, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): SetFilePointer( #2 ) failed, status %ld!!!",
            static_cast<LONG>(l__DWORD__Error));
    }
    WriteRecord(p__HANDLE__File, &l__Header, sizeof(l__Header),
        "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): WriteFile() failed, status %ld!!!",
        "CSorvan_CdvdBurnerGrabber::UpdateMediaTitles(): WriteFile() wrote %ld UCHARs instead of %ld UCHARs!!!");
}
