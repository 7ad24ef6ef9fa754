#pragma once
// Mode page 05h, write parameters (MMC), as it stands after the mode
// parameter header of a MODE SENSE(10) answer and is sent back by MODE
// SELECT(10). Byte positions are BP(first, last) within the page, counted
// from 0. Drives report 32h or 36h in the page length; the library reads and
// sets only the fields below (vendor bytes after the sub-header are left as
// the drive gave them).

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan {

struct WriteParametersPage {
    uint8_t pageCode;               // BP(0)       bits 0-5 page code (05h), 6 SPF, 7 PS
    uint8_t pageLength;             // BP(1)       bytes that follow this field
    uint8_t writeTypeFlags;         // BP(2)       bits 0-3 write type, 4 test write, 5 LS_V, 6 BUFE
    uint8_t trackModeFlags;         // BP(3)       bits 0-3 track mode, 4 copy, 5 FP, 6-7 multi-session
    uint8_t dataBlockType;          // BP(4)       bits 0-3
    uint8_t linkSize;               // BP(5)
    uint8_t reserved6;              // BP(6)
    uint8_t applicationCode;        // BP(7)       bits 0-5 host application code
    uint8_t sessionFormat;          // BP(8)
    uint8_t reserved9;              // BP(9)
    BE32 packetSize;                // BP(10, 13)
    BE16 audioPauseLength;          // BP(14, 15)
    uint8_t mediaCatalogNumber[16]; // BP(16, 31)
    uint8_t isrc[16];               // BP(32, 47)
    uint8_t subHeader[4];           // BP(48, 51)
};
static_assert(sizeof(WriteParametersPage) == 52 && alignof(WriteParametersPage) == 1);
static_assert(offsetof(WriteParametersPage, writeTypeFlags) == 2);
static_assert(offsetof(WriteParametersPage, trackModeFlags) == 3);
static_assert(offsetof(WriteParametersPage, dataBlockType) == 4);
static_assert(offsetof(WriteParametersPage, linkSize) == 5);
static_assert(offsetof(WriteParametersPage, applicationCode) == 7);
static_assert(offsetof(WriteParametersPage, sessionFormat) == 8);
static_assert(offsetof(WriteParametersPage, packetSize) == 10);
static_assert(offsetof(WriteParametersPage, audioPauseLength) == 14);
static_assert(offsetof(WriteParametersPage, mediaCatalogNumber) == 16);
static_assert(offsetof(WriteParametersPage, isrc) == 32);
static_assert(offsetof(WriteParametersPage, subHeader) == 48);

// The bits of writeTypeFlags and trackModeFlags the library sets: shift and
// width.
struct WriteParametersBits {
    uint8_t shift;
    uint8_t width;
};
inline constexpr WriteParametersBits WriteTypeBits { 0, 4 };
inline constexpr WriteParametersBits TestWriteBit { 4, 1 };
inline constexpr WriteParametersBits LinkSizeValidBit { 5, 1 };
inline constexpr WriteParametersBits BufeBit { 6, 1 };
inline constexpr WriteParametersBits TrackModeBits { 0, 4 };
inline constexpr WriteParametersBits MultiSessionBits { 6, 2 };
inline constexpr WriteParametersBits DataBlockTypeBits { 0, 4 };

// Replaces the given bits of a page byte, keeping the others.
constexpr void SetWriteParametersBits(uint8_t& p__Byte, WriteParametersBits p__Bits, uint8_t p__Value)
{
    const uint8_t l__Mask = static_cast<uint8_t>(((1u << p__Bits.width) - 1) << p__Bits.shift);
    p__Byte = static_cast<uint8_t>((p__Byte & ~l__Mask) | ((p__Value << p__Bits.shift) & l__Mask));
}
constexpr uint8_t WriteParametersBitsOf(uint8_t p__Byte, WriteParametersBits p__Bits)
{
    return static_cast<uint8_t>((p__Byte >> p__Bits.shift) & ((1u << p__Bits.width) - 1));
}

// The link size of a DVD-R family write with LS_V set.
inline constexpr uint8_t WriteParametersLinkSize = 16;
// Multi-session field: the next session is allowed (11b).
inline constexpr uint8_t MultiSessionNextAllowed = 3;

// The page in a MODE SENSE(10) / MODE SELECT(10) buffer at the page's
// address (alignment 1: any address).
inline WriteParametersPage& WriteParametersPageAt(uint8_t* p__Page) { return *reinterpret_cast<WriteParametersPage*>(p__Page); }
inline const WriteParametersPage& WriteParametersPageAt(const uint8_t* p__Page)
{
    return *reinterpret_cast<const WriteParametersPage*>(p__Page);
}

} // namespace sorvan
