#pragma once
// The data track templates of Video CDs and Super Video CDs ("VCD.ISO",
// "SVCD.ISO"): 598 sectors of 2048 bytes each, an ISO 9660 file system with
// the control files of the two formats, which the data track classes patch
// with each disc's values. Where the fields lie, and where a template file
// is looked for.

#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "streams/CSorvan_DiskFile.h"
#include "scsi/UserBlockSize.h"
#include "scsi/MsfAddress.h"

namespace sorvan::videocd {

constexpr ULONG TemplateSectors = 598;
constexpr ULONG TemplateSizeInUCHARs = TemplateSectors * UserBlockSize;
static_assert(TemplateSizeInUCHARs == 1224704);

// Sectors of the image.
constexpr ULONG PrimaryVolumeDescriptorSector = 16;
constexpr ULONG InfoSector = 150;    // INFO.VCD, INFO.SVD
constexpr ULONG EntriesSector = 151; // ENTRIES.VCD, ENTRIES.SVD
constexpr ULONG TracksSector = 211;  // TRACKS.SVD (Super Video CD)

// Fields of the primary volume descriptor.
constexpr ULONG VolumeIdentifierOffset = 40;
constexpr ULONG VolumeIdentifierSize = 32;
constexpr ULONG VolumeSetIdentifierOffset = 190;
constexpr ULONG VolumeSetIdentifierSize = 128;

// Fields of the information record (both formats): the album identifier
// (space-padded), the volume count and the volume number (big-endian), and
// the PAL flags, one bit per MPEG track, the first track's in bit 0 of
// the first byte.
constexpr ULONG AlbumIdentifierOffset = 10;
constexpr ULONG AlbumIdentifierSize = 16;
constexpr ULONG VolumeCountOffset = 26;
constexpr ULONG VolumeNumberOffset = 28;
constexpr ULONG PalFlagsOffset = 30;

// Fields of the entry table: the count (big-endian) and the first entry:
// track number, minute, second, frame, all BCD.
constexpr ULONG EntryCountOffset = 10;
constexpr ULONG FirstEntryOffset = 12;

// Fields of TRACKS.SVD: the first MPEG track's playing time (minute,
// second, frame in BCD) and its content byte (bits 0-1 audio streams,
// bits 2-4 video: 3 NTSC, 7 PAL).
constexpr ULONG PlayingTimeOffset = 11;
constexpr ULONG TrackContentOffset = 14;

// Fields of an ISO 9660 directory record.
constexpr ULONG ExtentOffset = 2;      // 4 little-endian, then 4 big-endian
constexpr ULONG DataLengthOffset = 10; // 4 little-endian, then 4 big-endian

// The MPEG track: its number on the disc, the filler units before and after
// the movie, and where session-at-once puts it: after the data track
// (LBA 0..597) and a pre-gap of 150 + 2 sectors.
constexpr UCHAR MpegTrackNumber = 2;
constexpr ULONG FillerUnits = 30;
constexpr LONG MpegTrackStartSessionAtOnce = 750;
// The playing time TRACKS.SVD states counts 10,485,760 bytes of MPEG file
// per minute.
constexpr LONGLONG MpegUCHARsPerMinute = 10485760;

// The places a template file name is looked for, in order: the name as
// given (relative names from the current directory); for a bare name also
// the data folder of the installed library (found from where the library
// was loaded, then the folder it was installed to) and the folder the build
// writes the templates to.
std::vector<std::string> TemplatePlaces(PCSTR p__PCSTR__TemplateFileName);

// Opens the first of those places that holds the file. A place that holds
// no such file is passed over; any other failure (a file that cannot be
// read, a directory) is thrown at once. When no place holds it, the failure
// of the first place is thrown, with the places tried added to its text.
PCSorvan_DiskFile OpenTemplate(PCSTR p__PCSTR__TemplateFileName);

} // namespace sorvan::videocd
