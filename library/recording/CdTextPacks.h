#pragma once
// CD-TEXT as the lead-in of an audio CD carries it: 18-byte packs of one
// block (ISO 8859-1, English), one run of packs per kind of text (album
// first, then each track), each pack with its CRC, and the three size
// packs at the end. The packs go into the R-W sub-channel of every lead-in
// sector, four to a sector, each as 24 six-bit symbols.

#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

inline constexpr ULONG CdTextPackSizeInUCHARs = 18;
// One block holds at most 253 packs (sequence numbers of the block).
inline constexpr LONG CdTextMaximumPacks = 253;
inline constexpr ULONG CdTextPackBufferLength = CdTextMaximumPacks * CdTextPackSizeInUCHARs;
// The R-W bytes of one lead-in sector: four packs of 24 symbols.
inline constexpr ULONG CdTextLeadInSectorSizeInUCHARs = 96;

// CRC-16 (x^16 + x^12 + x^5 + 1, from 0) of a pack's first 16 bytes,
// inverted, as the pack carries it in bytes 16 and 17 (high byte first).
USHORT CdTextPackCrc(const UCHAR* p__PUCHAR__Pack);

// TRUE for the kinds of text a pack can hold here: 80h TITLE, 81h
// PERFORMER, 82h SONGWRITER, 83h COMPOSER, 84h ARRANGER, 85h MESSAGE, 8Eh
// UPC/EAN of the album (track 0) or ISRC of a track.
BOOLEAN IsCdTextPackType(UCHAR p__UCHAR__Type);

// Writes the packs of the entries for tracks 1 .. p__LONG__LastTrack into
// a buffer of CdTextPackBufferLength bytes and returns their number (0 for
// no entries). An entry for a track beyond the last, of another kind, a
// text without its terminator, two entries for one kind and track, or
// more packs than one block holds are refused with EN_INVALID_PARAMETER
// (texts naming p__PCSTR__Caller).
LONG BuildCdTextPacks(
    const CD_TEXT_ENTRY* p__Entries, LONG p__LONG__Count, LONG p__LONG__LastTrack, PUCHAR p__PUCHAR__Packs, PCSTR p__PCSTR__Caller);

// The text of one kind and track found in packs (those whose CRC is wrong
// are left out), copied NUL-terminated into a buffer of p__LONG__Length
// bytes (cut to fit); returns its length before cutting, 0 when absent.
LONG CdTextOf(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs, UCHAR p__UCHAR__Type, UCHAR p__UCHAR__Track, PCHAR p__PCHAR__Text,
    LONG p__LONG__Length);

// The 96 R-W bytes of lead-in sector p__LONG__Sector (from 0): packs
// (p__LONG__Sector * 4) .. + 3, counted round the run of packs, each as 24
// symbols of 6 bits, high bits first.
void CdTextLeadInSector(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs, LONG p__LONG__Sector, PUCHAR p__PUCHAR__Out);

} // namespace sorvan
