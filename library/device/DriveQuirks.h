#pragma once
// Drives that need special handling, keyed on the INQUIRY vendor and product
// identification (case-sensitive substrings of the strings the drive sent).
// One reviewed table instead of tests scattered through the writer.

#include "platform/WinTypes.h"

namespace sorvan {

struct DriveQuirk {
    const char* m__PCSTR__Vendor;  // the vendor identification contains this
    const char* m__PCSTR__Product; // and the product identification this
    // Flushing: SYNCHRONIZE CACHE without IMMED, then a pause of this many
    // milliseconds (0: the usual immediate flush).
    DWORD m__DWORD__FlushPauseMs;
    // Ejecting: the write parameters page is set to track-at-once first and
    // the eject is sent with IMMED.
    BOOLEAN m__BOOLEAN__EjectAfterWriteParameters;
};

inline constexpr DriveQuirk DriveQuirkTable[] = {
    { "TEAC", "56S", 15000, 0 },
    { "MITSUMI", "4802", 15000, 1 },
    { "Memorex", "Twelve MAXX", 15000, 0 },
};

// The row of the drive, or null for a drive without quirks.
const DriveQuirk* FindDriveQuirk(const char* p__PCSTR__Vendor, const char* p__PCSTR__Product);

} // namespace sorvan
