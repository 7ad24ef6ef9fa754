#pragma once
// The READ TRACK INFORMATION data block (MMC), as the drive returns it.
// Byte positions are BP(first, last), counted from 0. The library reads the
// fields through the fixed packet size (BP 0-23); a block it makes up itself
// (an overwritable DVD's one track, from the capacity) is those 24 bytes.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan {

struct TrackInformationBlock {
    BE16 dataLength;           // BP(0, 1)    bytes that follow this field
    uint8_t trackNumber;       // BP(2)       low byte
    uint8_t sessionNumber;     // BP(3)       low byte
    uint8_t reserved4;         // BP(4)
    uint8_t trackFlags;        // BP(5)       bits 0-3 track mode, 4 copy, 5 damage
    uint8_t dataFlags;         // BP(6)       bits 0-3 data mode, 4 FP, 5 packet/incremental, 6 blank, 7 RT
    uint8_t addressFlags;      // BP(7)       bit 0 NWA_V, 1 LRA_V
    BE32 trackStartAddress;    // BP(8, 11)
    BE32 nextWritableAddress;  // BP(12, 15)
    BE32 freeBlocks;           // BP(16, 19)
    BE32 fixedPacketSize;      // BP(20, 23)
    BE32 trackSize;            // BP(24, 27)
    BE32 lastRecordedAddress;  // BP(28, 31)
    uint8_t trackNumberHigh;   // BP(32)
    uint8_t sessionNumberHigh; // BP(33)
    uint8_t reserved34[2];     // BP(34, 35)

    uint8_t TrackMode() const { return trackFlags & 0x0F; }
    uint8_t IsCopy() const { return (trackFlags >> 4) & 1; }
    uint8_t IsDamage() const { return (trackFlags >> 5) & 1; }
    uint8_t DataMode() const { return dataFlags & 0x0F; }
    uint8_t IsFixedPacket() const { return (dataFlags >> 4) & 1; }
    uint8_t IsPacket() const { return (dataFlags >> 5) & 1; }
    uint8_t IsBlank() const { return (dataFlags >> 6) & 1; }
    uint8_t IsReservedTrack() const { return (dataFlags >> 7) & 1; }
    uint8_t IsNextWritableAddressValid() const { return addressFlags & 1; }
};
static_assert(sizeof(TrackInformationBlock) == 36 && alignof(TrackInformationBlock) == 1);
static_assert(offsetof(TrackInformationBlock, trackNumber) == 2);
static_assert(offsetof(TrackInformationBlock, trackFlags) == 5);
static_assert(offsetof(TrackInformationBlock, dataFlags) == 6);
static_assert(offsetof(TrackInformationBlock, addressFlags) == 7);
static_assert(offsetof(TrackInformationBlock, trackStartAddress) == 8);
static_assert(offsetof(TrackInformationBlock, nextWritableAddress) == 12);
static_assert(offsetof(TrackInformationBlock, freeBlocks) == 16);
static_assert(offsetof(TrackInformationBlock, fixedPacketSize) == 20);
static_assert(offsetof(TrackInformationBlock, trackSize) == 24);
static_assert(offsetof(TrackInformationBlock, lastRecordedAddress) == 28);
static_assert(offsetof(TrackInformationBlock, trackNumberHigh) == 32);

// The bytes of the block the library reads and makes.
inline constexpr size_t TrackInformationBlockUsedLength = offsetof(TrackInformationBlock, trackSize);

inline constexpr uint8_t TrackInformationBlank = 0x40;    // dataFlags bit 6
inline constexpr uint8_t TrackInformationNwaValid = 0x01; // addressFlags bit 0

// The block at the start of an answer buffer (alignment 1: any address).
inline const TrackInformationBlock& TrackInformationBlockOf(const uint8_t* p__Answer)
{
    return *reinterpret_cast<const TrackInformationBlock*>(p__Answer);
}
inline TrackInformationBlock& TrackInformationBlockOf(uint8_t* p__Answer) { return *reinterpret_cast<TrackInformationBlock*>(p__Answer); }

} // namespace sorvan
