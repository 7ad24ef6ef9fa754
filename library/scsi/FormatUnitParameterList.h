#pragma once
// The FORMAT UNIT parameter list (MMC) the library sends: the format list
// header and one format descriptor. Byte positions are BP(first, last),
// counted from 0.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan {

struct FormatUnitParameterList {
    // Format list header.
    uint8_t reserved0;     // BP(0)
    uint8_t flags;         // BP(1)       bit 7 FOV, 6 DPRY, 5 DCRT, 4 STPF, 3 IP, 2 DSP, 1 IMMED, 0 VS
    BE16 descriptorLength; // BP(2, 3)    8: one format descriptor
    // Format descriptor.
    BE32 numberOfBlocks; // BP(4, 7)
    uint8_t formatType;  // BP(8)       bits 2-7 format type, 0-1 format sub-type
    BE24 typeDependent;  // BP(9, 11)   block length for format type 0
};
static_assert(sizeof(FormatUnitParameterList) == 12 && alignof(FormatUnitParameterList) == 1);
static_assert(offsetof(FormatUnitParameterList, flags) == 1);
static_assert(offsetof(FormatUnitParameterList, descriptorLength) == 2);
static_assert(offsetof(FormatUnitParameterList, numberOfBlocks) == 4);
static_assert(offsetof(FormatUnitParameterList, formatType) == 8);
static_assert(offsetof(FormatUnitParameterList, typeDependent) == 9);

inline constexpr uint8_t FormatOptionsValid = 0x80; // FOV
inline constexpr uint8_t FormatImmediate = 0x02;    // IMMED
inline constexpr uint16_t FormatDescriptorLength = 8;

// The format type byte: the type in bits 2-7, the sub-type 0.
constexpr uint8_t FormatTypeByte(uint8_t p__Type) { return static_cast<uint8_t>(p__Type << 2); }

inline constexpr uint8_t FormatTypeFull = 0x00;          // full format (DVD-RAM)
inline constexpr uint8_t FormatTypeDvdPlusRwFull = 0x26; // DVD+RW full format

} // namespace sorvan
