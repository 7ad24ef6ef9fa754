#pragma once
// ECMA-119 8.4 primary and 8.5 supplementary volume descriptors (one
// layout serves both: the supplementary one uses the escape sequences at
// BP 89-120) and 8.3 the volume descriptor set terminator. Byte positions
// are 1-based as in the standard.

#include <cstddef>

#include "core/ByteOrderFields.h"
#include "mastering/Iso9660Records.h"

namespace sorvan::iso {

constexpr uint8_t k__TypePrimary = 1;
constexpr uint8_t k__TypeSupplementary = 2;
constexpr uint8_t k__TypeTerminator = 255;

// 8.4 Primary Volume Descriptor / 8.5 Supplementary Volume Descriptor
struct VolumeDescriptor {
    uint8_t type;                       // BP 1
    uint8_t standardIdentifier[5];      // BP 2-6 "CD001"
    uint8_t version;                    // BP 7
    uint8_t flags;                      // BP 8
    uint8_t systemIdentifier[32];       // BP 9-40
    uint8_t volumeIdentifier[32];       // BP 41-72
    uint8_t unused1[8];                 // BP 73-80
    Both32 volumeSpaceSize;             // BP 81-88
    uint8_t escapeSequences[32];        // BP 89-120
    Both16 volumeSetSize;               // BP 121-124
    Both16 volumeSequenceNumber;        // BP 125-128
    Both16 logicalBlockSize;            // BP 129-132
    Both32 pathTableSize;               // BP 133-140
    LE32 lPathTable;                    // BP 141-144
    LE32 optionalLPathTable;            // BP 145-148
    BE32 mPathTable;                    // BP 149-152
    BE32 optionalMPathTable;            // BP 153-156
    DirectoryRecordHead rootRecord;     // BP 157-189
    uint8_t rootIdentifier;             // BP 190
    uint8_t volumeSetIdentifier[128];   // BP 191-318
    uint8_t publisherIdentifier[128];   // BP 319-446
    uint8_t preparerIdentifier[128];    // BP 447-574
    uint8_t applicationIdentifier[128]; // BP 575-702
    uint8_t copyrightFile[37];          // BP 703-739
    uint8_t abstractFile[37];           // BP 740-776
    uint8_t bibliographicFile[37];      // BP 777-813
    uint8_t creationDate[17];           // BP 814-830
    uint8_t modificationDate[17];       // BP 831-847
    uint8_t expirationDate[17];         // BP 848-864
    uint8_t effectiveDate[17];          // BP 865-881
    uint8_t fileStructureVersion;       // BP 882
    uint8_t reserved1;                  // BP 883
    uint8_t applicationUse[512];        // BP 884-1395 (CD-XA mark at BP 1025)
    uint8_t reserved2[653];             // BP 1396-2048
};
static_assert(sizeof(VolumeDescriptor) == 2048);
static_assert(offsetof(VolumeDescriptor, volumeSpaceSize) == 80);
static_assert(offsetof(VolumeDescriptor, escapeSequences) == 88);
static_assert(offsetof(VolumeDescriptor, pathTableSize) == 132);
static_assert(offsetof(VolumeDescriptor, lPathTable) == 140);
static_assert(offsetof(VolumeDescriptor, mPathTable) == 148);
static_assert(offsetof(VolumeDescriptor, rootRecord) == 156);
static_assert(offsetof(VolumeDescriptor, volumeSetIdentifier) == 190);
static_assert(offsetof(VolumeDescriptor, publisherIdentifier) == 318);
static_assert(offsetof(VolumeDescriptor, applicationIdentifier) == 574);
static_assert(offsetof(VolumeDescriptor, copyrightFile) == 702);
static_assert(offsetof(VolumeDescriptor, bibliographicFile) == 776);
static_assert(offsetof(VolumeDescriptor, creationDate) == 813);
static_assert(offsetof(VolumeDescriptor, effectiveDate) == 864);
static_assert(offsetof(VolumeDescriptor, fileStructureVersion) == 881);
static_assert(offsetof(VolumeDescriptor, applicationUse) == 883);

// Where the CD-XA mark "CD-XA001" stands, as a byte offset in the block.
constexpr size_t k__XaMarkOffset = 1024;
// The escape sequence announcing UCS-2 Level 1 (Joliet).
constexpr uint8_t k__JolietEscape[3] = { 0x25, 0x2F, 0x40 };

} // namespace sorvan::iso
