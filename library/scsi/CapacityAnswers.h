#pragma once
// The answers of READ BUFFER CAPACITY (5Ch, block info 0) and READ FORMAT
// CAPACITIES (23h), as MMC lays them out. Byte positions are BP(first, last)
// from the start of the answer.

#include <cstddef>
#include <cstdint>

#include "core/ByteOrderFields.h"

namespace sorvan {

// READ BUFFER CAPACITY with BLOCK 0: the drive's buffer in bytes.
struct BufferCapacityAnswer {
    BE16 dataLength;     // BP(0, 1)   bytes that follow this field (10)
    uint8_t reserved[2]; // BP(2, 3)
    BE32 bufferLength;   // BP(4, 7)   length of the buffer
    BE32 freeBytes;      // BP(8, 11)  blank length of the buffer
};
static_assert(sizeof(BufferCapacityAnswer) == 12 && alignof(BufferCapacityAnswer) == 1);
static_assert(offsetof(BufferCapacityAnswer, bufferLength) == 4);
static_assert(offsetof(BufferCapacityAnswer, freeBytes) == 8);

// A capacity descriptor of READ FORMAT CAPACITIES: the current/maximum
// capacity first, then one per format the medium takes.
struct CapacityDescriptor {
    BE32 numberOfBlocks;  // BP(0, 3)
    uint8_t typeOrFormat; // BP(4)      bits 0-1 descriptor type (current/maximum), 2-7 format type
    BE24 typeDependent;   // BP(5, 7)   block length (current/maximum) or format parameter
};
static_assert(sizeof(CapacityDescriptor) == 8 && alignof(CapacityDescriptor) == 1);

struct FormatCapacitiesAnswer {
    uint8_t reserved[3];        // BP(0, 2)
    uint8_t listLength;         // BP(3)      bytes of descriptors that follow
    CapacityDescriptor current; // BP(4, 11)  current/maximum capacity
};
static_assert(sizeof(FormatCapacitiesAnswer) == 12 && alignof(FormatCapacitiesAnswer) == 1);
static_assert(offsetof(FormatCapacitiesAnswer, current) == 4);

// The answers in place in the buffers they were read into (alignment 1: any
// address will do).
inline const BufferCapacityAnswer& BufferCapacityAnswerAt(const uint8_t* p__Answer)
{
    return *reinterpret_cast<const BufferCapacityAnswer*>(p__Answer);
}
inline const FormatCapacitiesAnswer& FormatCapacitiesAnswerAt(const uint8_t* p__Answer)
{
    return *reinterpret_cast<const FormatCapacitiesAnswer*>(p__Answer);
}

} // namespace sorvan
