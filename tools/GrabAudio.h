#pragma once
// sorvan grab audio -d DEV [DIR]: every audio track of a CD into DIR/01.wav,
// 02.wav ... (or .flac), each sector read twice and read again until two
// reads agree (up to --retries times); the sectors that never agreed, or
// never could be read, are reported with their track and time. Per track
// the CRC32 and the AccurateRip v1 and v2 checksums of its samples
// (computed here, no network), CD-TEXT as tags, and a summary.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <vector>

namespace sorvancli {

// Adds "audio" to the grab command.
void AddGrabAudioCommand(CLI::App* grab);

// The checksums rippers print for a track's samples (16-bit stereo, little
// endian): the CRC32 of its bytes; AccurateRip v1 and v2, which leave out
// the first 5 sectors but one sample of a disc's first track and the last
// 5 sectors of its last.
struct TrackChecksums {
    uint32_t crc32 = 0;
    uint32_t accurateRipV1 = 0;
    uint32_t accurateRipV2 = 0;
};
TrackChecksums ComputeTrackChecksums(const std::vector<uint8_t>& samples, bool firstTrack, bool lastTrack);

} // namespace sorvancli
