#pragma once
// Test data: bytes that differ from position to position and from seed to
// seed (a linear congruential sequence), so that a block written to the
// wrong place or twice shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvantest {

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = uint8_t(x >> 16);
    }
    return bytes;
}

} // namespace sorvantest
