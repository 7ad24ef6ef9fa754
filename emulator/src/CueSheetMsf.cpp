// "mm:ss:ff" times of cue sheets, and the names and sector sizes of track modes.

#include <stdexcept>

#include "sorvanvr/CueSheet.h"

namespace sorvanvr::cue {
namespace {

    constexpr int32_t kFramesPerSecond = 75;
    constexpr int32_t kFramesPerMinute = 60 * kFramesPerSecond;
    constexpr int32_t kLastFrame = 100 * kFramesPerMinute - 1; // 99:59:74

    bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Reads `count` digits at text[pos]; false unless all are digits.
    bool ReadDigits(std::string_view text, size_t pos, size_t count, int32_t* value)
    {
        *value = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            if (!IsDigit(text[i]))
                return false;
            *value = *value * 10 + (text[i] - '0');
        }
        return true;
    }

} // namespace

std::string FormatMsf(int32_t frames)
{
    if (frames < 0 || frames > kLastFrame)
        throw std::invalid_argument("time out of range 00:00:00..99:59:74: " + std::to_string(frames) + " frames");
    int32_t m = frames / kFramesPerMinute, s = frames / kFramesPerSecond % 60, f = frames % kFramesPerSecond;
    std::string text = "00:00:00";
    text[0] = static_cast<char>('0' + m / 10);
    text[1] = static_cast<char>('0' + m % 10);
    text[3] = static_cast<char>('0' + s / 10);
    text[4] = static_cast<char>('0' + s % 10);
    text[6] = static_cast<char>('0' + f / 10);
    text[7] = static_cast<char>('0' + f % 10);
    return text;
}

bool ParseMsf(std::string_view text, int32_t* frames)
{
    // One or two minute digits, then ":ss:ff".
    if (text.size() != 7 && text.size() != 8)
        return false;
    size_t minuteDigits = text.size() - 6;
    int32_t m, s, f;
    if (!ReadDigits(text, 0, minuteDigits, &m) || text[minuteDigits] != ':' || !ReadDigits(text, minuteDigits + 1, 2, &s)
        || text[minuteDigits + 3] != ':' || !ReadDigits(text, minuteDigits + 4, 2, &f))
        return false;
    if (s >= 60 || f >= kFramesPerSecond)
        return false;
    *frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
    return true;
}

const char* ModeName(TrackMode mode)
{
    switch (mode) {
    case TrackMode::Audio:
        return "AUDIO";
    case TrackMode::Mode1_2048:
        return "MODE1/2048";
    case TrackMode::Mode1_2352:
        return "MODE1/2352";
    case TrackMode::Mode2_2336:
        return "MODE2/2336";
    case TrackMode::Mode2_2352:
        return "MODE2/2352";
    }
    return "?";
}

int SectorSize(TrackMode mode)
{
    switch (mode) {
    case TrackMode::Mode1_2048:
        return 2048;
    case TrackMode::Mode2_2336:
        return 2336;
    case TrackMode::Audio:
    case TrackMode::Mode1_2352:
    case TrackMode::Mode2_2352:
        return 2352;
    }
    return 2352;
}

} // namespace sorvanvr::cue
