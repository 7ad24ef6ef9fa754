#pragma once
// ECMA-119 9.1 directory records and 9.4 path table records: the fixed
// heads; the identifier (and a padding byte) follow the head. Byte positions
// are 1-based as in the standard.

#include <cstddef>

#include "core/ByteOrderFields.h"
#include "scsi/UserBlockSize.h"

namespace sorvan::iso {

// 9.1 Format of a Directory Record
struct DirectoryRecordHead {
    uint8_t length;                  // BP 1
    uint8_t extendedAttributeLength; // BP 2
    Both32 extent;                   // BP 3-10
    Both32 dataLength;               // BP 11-18
    uint8_t recordingDate[7];        // BP 19-25 (9.1.5)
    uint8_t flags;                   // BP 26
    uint8_t fileUnitSize;            // BP 27
    uint8_t interleaveGap;           // BP 28
    Both16 volumeSequenceNumber;     // BP 29-32
    uint8_t identifierLength;        // BP 33
};
static_assert(sizeof(DirectoryRecordHead) == 33);
static_assert(offsetof(DirectoryRecordHead, dataLength) == 10);
static_assert(offsetof(DirectoryRecordHead, recordingDate) == 18);
static_assert(offsetof(DirectoryRecordHead, flags) == 25);
static_assert(offsetof(DirectoryRecordHead, identifierLength) == 32);

constexpr uint8_t k__FlagHidden = 0x01;      // 9.1.6 bit 0: existence
constexpr uint8_t k__FlagDirectory = 0x02;   // 9.1.6 bit 1
constexpr uint8_t k__FlagMultiExtent = 0x80; // 9.1.6 bit 7: another record of the file follows

// Length of a directory record with an identifier of L bytes: 33 + L, plus
// one padding byte when L is even, so records start on even positions.
constexpr size_t DirectoryRecordLength(size_t p__Length) { return 33 + p__Length + (p__Length % 2 == 0 ? 1 : 0); }

// 9.4 Format of a Path Table Record (one head; the L table keeps numbers
// little-endian, the M table big-endian, hence two heads).
struct PathTableRecordHeadL {
    uint8_t identifierLength;        // BP 1
    uint8_t extendedAttributeLength; // BP 2
    LE32 extent;                     // BP 3-6
    LE16 parentNumber;               // BP 7-8
};
struct PathTableRecordHeadM {
    uint8_t identifierLength;        // BP 1
    uint8_t extendedAttributeLength; // BP 2
    BE32 extent;                     // BP 3-6
    BE16 parentNumber;               // BP 7-8
};
static_assert(sizeof(PathTableRecordHeadL) == 8);
static_assert(sizeof(PathTableRecordHeadM) == 8);

// Length of a path table record with an identifier of L bytes: 8 + L, plus
// one padding byte when L is odd.
constexpr size_t PathTableRecordLength(size_t p__Length) { return 8 + p__Length + (p__Length % 2); }

// The longest record the one-byte length field can describe.
constexpr size_t k__MaximumRecordLength = 255;

} // namespace sorvan::iso
