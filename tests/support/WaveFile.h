#pragma once
// A canonical wave file: the 44-byte RIFF/WAVE header of 16-bit stereo PCM
// at 44,100 Hz in front of the given samples.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvantest {

inline std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> file(44 + samples.size());
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto tag = [&](size_t at, const char* four) {
        for (size_t i = 0; i < 4; ++i)
            file[at + i] = uint8_t(four[i]);
    };
    tag(0, "RIFF");
    put(4, uint32_t(36 + samples.size()), 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);
    put(20, 1, 2);      // PCM
    put(22, 2, 2);      // stereo
    put(24, 44100, 4);  // samples per second
    put(28, 176400, 4); // bytes per second
    put(32, 4, 2);      // bytes per sample frame
    put(34, 16, 2);     // bits per sample
    tag(36, "data");
    put(40, uint32_t(samples.size()), 4);
    std::copy(samples.begin(), samples.end(), file.begin() + 44);
    return file;
}

} // namespace sorvantest
