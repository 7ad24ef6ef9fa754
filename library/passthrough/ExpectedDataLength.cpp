#include "passthrough/ExpectedDataLength.h"

#include <algorithm>

namespace {

constexpr ULONG UserBlockLength = 2048;

ULONG BigEndian(const UCHAR* p__PUCHAR__Bytes, int p__Count)
{
    ULONG l__ULONG__Value = 0;
    for (int l__Index = 0; l__Index < p__Count; ++l__Index)
        l__ULONG__Value = (l__ULONG__Value << 8) | p__PUCHAR__Bytes[l__Index];
    return l__ULONG__Value;
}

// The main-channel bytes of one sector of a given READ CD sector type
// (1 CD-DA, 2 Mode 1, 3 Mode 2 formless, 4 Mode 2 Form 1, 5 Mode 2 Form 2).
ULONG MainChannelLength(int p__Type, UCHAR p__UCHAR__Byte9)
{
    const bool l__Sync = (p__UCHAR__Byte9 & 0x80) != 0;
    const int l__HeaderCodes = (p__UCHAR__Byte9 >> 5) & 0x03;
    const bool l__UserData = (p__UCHAR__Byte9 & 0x10) != 0;
    const bool l__EdcEcc = (p__UCHAR__Byte9 & 0x08) != 0;
    if (p__Type == 1)
        return l__UserData ? 2352 : 0;
    const bool l__HasSubHeader = p__Type >= 4;
    ULONG l__ULONG__Length = l__Sync ? 12 : 0;
    if (l__HeaderCodes & 1)
        l__ULONG__Length += 4;
    if ((l__HeaderCodes & 2) && l__HasSubHeader)
        l__ULONG__Length += 8;
    static constexpr ULONG UserData[] = { 0, 0, 2048, 2336, 2048, 2324 };
    static constexpr ULONG EdcEcc[] = { 0, 0, 288, 0, 280, 4 };
    if (l__UserData)
        l__ULONG__Length += UserData[p__Type];
    if (l__EdcEcc)
        l__ULONG__Length += EdcEcc[p__Type];
    return l__ULONG__Length;
}

} // namespace

ULONG ReadCdBlockLength(UCHAR p__UCHAR__Byte1, UCHAR p__UCHAR__Byte9, UCHAR p__UCHAR__Byte10)
{
    const int l__Type = (p__UCHAR__Byte1 >> 2) & 0x07;
    ULONG l__ULONG__Main = 0;
    if (l__Type >= 1 && l__Type <= 5)
        l__ULONG__Main = MainChannelLength(l__Type, p__UCHAR__Byte9);
    else
        for (int l__Candidate = 1; l__Candidate <= 5; ++l__Candidate)
            l__ULONG__Main = std::max(l__ULONG__Main, MainChannelLength(l__Candidate, p__UCHAR__Byte9));
    static constexpr ULONG C2[] = { 0, 294, 296, 296 };
    ULONG l__ULONG__Length = l__ULONG__Main + C2[(p__UCHAR__Byte9 >> 1) & 0x03];
    switch (p__UCHAR__Byte10 & 0x07) {
    case 1: // raw P to W
    case 4: // corrected and de-interleaved R to W
        l__ULONG__Length += 96;
        break;
    case 2: // formatted Q
        l__ULONG__Length += 16;
        break;
    default:
        break;
    }
    return l__ULONG__Length;
}

ULONG ExpectedDataLength(const UCHAR* p__PUCHAR__Cdb, UCHAR p__UCHAR__CdbLength, ULONG p__ULONG__BufferLength)
{
    if (!p__PUCHAR__Cdb || p__UCHAR__CdbLength < 6)
        return p__ULONG__BufferLength;
    const UCHAR* c = p__PUCHAR__Cdb;
    // Fields beyond the CDB the caller gave are not read.
    auto l__Field = [&](int p__First, int p__Count, ULONG* p__PULONG__Value) {
        if (p__First + p__Count > p__UCHAR__CdbLength)
            return false;
        *p__PULONG__Value = BigEndian(c + p__First, p__Count);
        return true;
    };
    ULONG l__ULONG__Implied = 0;
    bool l__Known = false;
    switch (c[0]) {
    case 0x28: // READ(10)
        if ((l__Known = l__Field(7, 2, &l__ULONG__Implied)))
            l__ULONG__Implied *= UserBlockLength;
        break;
    case 0xA8: // READ(12)
        if ((l__Known = l__Field(6, 4, &l__ULONG__Implied)))
            l__ULONG__Implied = l__ULONG__Implied > p__ULONG__BufferLength / UserBlockLength ? p__ULONG__BufferLength
                                                                                             : l__ULONG__Implied * UserBlockLength;
        break;
    case 0xBE: // READ CD
        if ((l__Known = l__Field(6, 3, &l__ULONG__Implied) && p__UCHAR__CdbLength >= 11)) {
            const ULONG l__ULONG__Block = ReadCdBlockLength(c[1], c[9], c[10]);
            l__ULONG__Implied = l__ULONG__Block && l__ULONG__Implied > p__ULONG__BufferLength / l__ULONG__Block
                ? p__ULONG__BufferLength
                : l__ULONG__Implied * l__ULONG__Block;
        }
        break;
    case 0xB9: { // READ CD MSF: from the start address up to the end address
        ULONG l__ULONG__Start = 0, l__ULONG__End = 0;
        if ((l__Known = p__UCHAR__CdbLength >= 11)) {
            l__ULONG__Start = c[3] * 4500u + c[4] * 75u + c[5];
            l__ULONG__End = c[6] * 4500u + c[7] * 75u + c[8];
            const ULONG l__ULONG__Blocks = l__ULONG__End > l__ULONG__Start ? l__ULONG__End - l__ULONG__Start : 0;
            const ULONG l__ULONG__Block = ReadCdBlockLength(c[1], c[9], c[10]);
            l__ULONG__Implied = l__ULONG__Block && l__ULONG__Blocks > p__ULONG__BufferLength / l__ULONG__Block
                ? p__ULONG__BufferLength
                : l__ULONG__Blocks * l__ULONG__Block;
        }
        break;
    }
    case 0x03: // REQUEST SENSE
    case 0x12: // INQUIRY
    case 0x1A: // MODE SENSE(6)
        l__Known = l__Field(4, 1, &l__ULONG__Implied);
        break;
    case 0x15: // MODE SELECT(6)
        l__Known = l__Field(4, 1, &l__ULONG__Implied);
        break;
    case 0x25: // READ CAPACITY
        l__Known = true;
        l__ULONG__Implied = 8;
        break;
    case 0x23: // READ FORMAT CAPACITIES
    case 0x42: // READ SUB-CHANNEL
    case 0x43: // READ TOC/PMA/ATIP
    case 0x44: // READ HEADER
    case 0x46: // GET CONFIGURATION
    case 0x4A: // GET EVENT STATUS NOTIFICATION
    case 0x51: // READ DISC INFORMATION
    case 0x52: // READ TRACK INFORMATION
    case 0x54: // SEND OPC INFORMATION
    case 0x55: // MODE SELECT(10)
    case 0x5A: // MODE SENSE(10)
    case 0x5C: // READ BUFFER CAPACITY
        l__Known = l__Field(7, 2, &l__ULONG__Implied);
        break;
    case 0x5D: // SEND CUE SHEET
        l__Known = l__Field(6, 3, &l__ULONG__Implied);
        break;
    case 0xAD: // READ DVD STRUCTURE
        l__Known = l__Field(8, 2, &l__ULONG__Implied);
        break;
    case 0x00: // TEST UNIT READY
    case 0x1B: // START STOP UNIT
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
    case 0x35: // SYNCHRONIZE CACHE
    case 0x5B: // CLOSE TRACK/SESSION
    case 0xA1: // BLANK
    case 0xBB: // SET CD SPEED
        l__Known = true;
        l__ULONG__Implied = 0;
        break;
    default:
        break;
    }
    return l__Known ? std::min(l__ULONG__Implied, p__ULONG__BufferLength) : p__ULONG__BufferLength;
}
