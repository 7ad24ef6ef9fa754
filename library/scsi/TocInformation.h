#pragma once
// The layout of the inserted disc as one TOC_INFORMATION record: for a CD
// from the full table of contents (READ TOC/PMA/ATIP format 2), for a DVD
// one data track covering the disc.
//
// The drive's answer is outside input. The record is filled from at most the
// bytes the answer buffer holds, whatever length the drive claims, and holds
// at most 100 descriptors and 100 tracks: a longer full TOC is cut down
// keeping the track descriptors and the lead-outs (POINT A2h) first, the
// others in the drive's order as room remains.

#include <functional>

#include "platform/WinTypes.h"
#include "sorvan.h"

class CSorvan_ScsiDeviceCdvdRomReader;

namespace sorvan {

inline constexpr ULONG FullTocBufferLength = 16384;
inline constexpr ULONG FullTocDescriptorLength = 11;
inline constexpr ULONG TocCapacity = 100;
// The most blocks a disc holds: a CD of 100 minutes (its lead-out at
// 100:00:00 at the latest), a double-layer DVD. A drive's answer that
// places anything beyond is refused.
inline constexpr LONG MaxCdBlocks = 449850;
inline constexpr LONG MaxDvdBlocks = 4173824;
inline constexpr LONG PregapBlocks = 150;

// Reads the first sector of a data track starting at the LBA (sync and all
// headers) into a zeroed 4096-byte buffer; throws on failure.
using SectorHeaderReader = std::function<void(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Buffer4096)>;

// Fills a zeroed record from a full-TOC answer of p__ULONG__AnswerLength
// bytes. Throws EN_UNEXPECTED_RESULT when the TOC data length is below 6 or
// a track lies outside a CD (before LBA -150, ending past MaxCdBlocks) or
// ends before it starts.
void ParseFullToc(const UCHAR* p__PUCHAR__Answer, ULONG p__ULONG__AnswerLength, TOC_INFORMATION* p__Record,
    const SectorHeaderReader& p__ReadSectorHeader);

// The last LBA of a DVD from READ CAPACITY's answer (8 bytes) and, when
// it was read, the disc's sector 16 (an ISO 9660 volume ends where its
// volume space ends, if that lies on the disc). Throws EN_UNEXPECTED_RESULT
// for a capacity beyond a double-layer DVD.
LONG DvdLastLba(const UCHAR* p__PUCHAR__Capacity, const UCHAR* p__PUCHAR__Sector16);

// Fills a zeroed record for a DVD of the given last LBA.
void FillDvdToc(LONG p__LONG__LastLba, TOC_INFORMATION* p__Record);

// The two fillers over a drive (the caller holds the device lock).
void ReadTocForCd(CSorvan_ScsiDeviceCdvdRomReader& p__Reader, TOC_INFORMATION* p__Record);
void ReadTocForDvd(CSorvan_ScsiDeviceCdvdRomReader& p__Reader, TOC_INFORMATION* p__Record);

// True when READ DVD STRUCTURE (physical format) succeeds: the disc is a DVD.
bool AnswersDvdStructure(CSorvan_ScsiDeviceCdvdRomReader& p__Reader);

} // namespace sorvan
