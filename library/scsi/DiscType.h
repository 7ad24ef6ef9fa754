#pragma once
// The disc type of the inserted medium, from the drive's current MMC
// profile (GET CONFIGURATION, RT 2, feature 0).

#include "platform/WinTypes.h"
#include "sorvan.h"

class CSorvan_ScsiDeviceCdvdRomReader;

namespace sorvan {

// The disc types the drive operations and the writer tell apart.
constexpr LONG DiscTypeDvdRom = SORVAN_DISC_DVD_ROM;
constexpr LONG DiscTypeDvdR = SORVAN_DISC_DVD_R;
constexpr LONG DiscTypeDvdRam = SORVAN_DISC_DVD_RAM;
constexpr LONG DiscTypeDvdRwRestricted = SORVAN_DISC_DVD_RW_RO;
constexpr LONG DiscTypeDvdRwSequential = SORVAN_DISC_DVD_RW_SEQ;
constexpr LONG DiscTypeDvdPlusRw = SORVAN_DISC_DVD_PLUS_RW;
constexpr LONG DiscTypeDvdPlusR = SORVAN_DISC_DVD_PLUS_R;

// The DVD-R family: DVD-ROM, DVD-R and both DVD-RW modes, the media whose
// track information is asked for by track 1 and that are written with
// RESERVE TRACK.
constexpr bool IsDvdRFamilyDiscType(LONG p__LONG__DiscType)
{
    return p__LONG__DiscType == DiscTypeDvdRom || p__LONG__DiscType == DiscTypeDvdR || p__LONG__DiscType == DiscTypeDvdRwRestricted
        || p__LONG__DiscType == DiscTypeDvdRwSequential;
}

// 0 for a profile outside the table, for "no profile" and for FFFFh.
LONG DiscTypeOfProfile(ULONG p__ULONG__Profile);

// The disc type; never fails (a failed query yields 0).
LONG QueryDiscType(CSorvan_ScsiDeviceCdvdRomReader& p__Reader);

// "CD-R", "DVD+RW", ... and "none" for 0; "unknown" outside 0..13.
const char* DiscTypeName(LONG p__LONG__DiscType);

// True for the DVD types (4..9 and 13).
bool IsDvdDiscType(LONG p__LONG__DiscType);

} // namespace sorvan
