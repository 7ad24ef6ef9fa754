#pragma once
// El Torito 1.0: the boot record volume descriptor (2.0), the boot
// catalogue's entries (2.1 to 2.4) and the boot information table that
// isolinux-style loaders read from their own image. Byte positions are
// 0-based offsets, as the El Torito document numbers them.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan::eltorito {

// 2.0 Boot Record Volume Descriptor, at block 17 of the volume.
struct BootRecord {
    uint8_t type;                  // 00: 0
    uint8_t standardIdentifier[5]; // 01-05: "CD001"
    uint8_t version;               // 06: 1
    uint8_t bootSystem[32];        // 07-26: "EL TORITO SPECIFICATION", zero-padded
    uint8_t unused1[32];           // 27-46
    LE32 catalogBlock;             // 47-4A: first block of the boot catalogue
    uint8_t unused2[1973];         // 4B-7FF
};
static_assert(sizeof(BootRecord) == 2048);
static_assert(offsetof(BootRecord, catalogBlock) == 0x47);
constexpr char k__BootSystem[] = "EL TORITO SPECIFICATION";
constexpr uint32_t k__BootRecordBlock = 17;

constexpr uint8_t k__PlatformX86 = 0x00;
constexpr uint8_t k__PlatformEfi = 0xEF;

// 2.1 Validation Entry: the catalogue's first 32 bytes.
struct ValidationEntry {
    uint8_t headerId;    // 00: 1
    uint8_t platform;    // 01
    uint8_t reserved[2]; // 02-03
    uint8_t id[24];      // 04-1B: manufacturer
    LE16 checksum;       // 1C-1D: the 16 words of the entry sum to 0
    uint8_t key[2];      // 1E-1F: 55h AAh
};
static_assert(sizeof(ValidationEntry) == 32);
static_assert(offsetof(ValidationEntry, checksum) == 0x1C);

// 2.2 Initial/Default Entry and 2.4 Section Entry (the same layout up to
// the selection criteria, which a section entry has and this design leaves
// 0).
struct BootEntry {
    uint8_t indicator;   // 00: 88h bootable
    uint8_t media;       // 01: 0 no emulation
    LE16 loadSegment;    // 02-03: 0 (the traditional 7C0h)
    uint8_t systemType;  // 04
    uint8_t unused1;     // 05
    LE16 sectorCount;    // 06-07: 512-byte virtual sectors loaded
    LE32 loadBlock;      // 08-0B: first block of the image
    uint8_t selection;   // 0C: selection criteria type (section entries)
    uint8_t unused2[19]; // 0D-1F
};
static_assert(sizeof(BootEntry) == 32);
static_assert(offsetof(BootEntry, loadBlock) == 8);
constexpr uint8_t k__Bootable = 0x88;

// 2.3 Section Header Entry: one before each further platform's entries.
struct SectionHeader {
    uint8_t indicator; // 00: 90h, 91h for the last section
    uint8_t platform;  // 01
    LE16 entries;      // 02-03
    uint8_t id[28];    // 04-1F
};
static_assert(sizeof(SectionHeader) == 32);
constexpr uint8_t k__MoreSections = 0x90;
constexpr uint8_t k__LastSection = 0x91;

// The boot information table of isolinux and mkisofs -boot-info-table,
// bytes 8 to 63 of the boot image as recorded.
struct BootInfoTable {
    LE32 pvdBlock;        // 08: block of the primary volume descriptor
    LE32 fileBlock;       // 12: first block of the boot image
    LE32 fileLength;      // 16: its length in bytes
    LE32 checksum;        // 20: the sum of its 32-bit words from byte 64 on
    uint8_t reserved[40]; // 24-63
};
static_assert(sizeof(BootInfoTable) == 56);
constexpr size_t k__BootInfoTableOffset = 8;

} // namespace sorvan::eltorito
