#include "SpeedArgument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sorvan.h"

namespace sorvancli {

double OneTimesKilobytes(MediumFamily family) { return family == MediumFamily::Dvd ? 1385.0 : 176.4; }

MediumFamily FamilyOfDisc(int32_t discType)
{
    switch (discType) {
    case SORVAN_DISC_DVD_ROM:
    case SORVAN_DISC_DVD_R:
    case SORVAN_DISC_DVD_RAM:
    case SORVAN_DISC_DVD_RW_RO:
    case SORVAN_DISC_DVD_RW_SEQ:
    case SORVAN_DISC_DVD_PLUS_RW:
    case SORVAN_DISC_DVD_PLUS_R:
        return MediumFamily::Dvd;
    default:
        return MediumFamily::Cd;
    }
}

std::optional<Speed> ParseSpeed(const std::string& text, std::string* error)
{
    Speed speed;
    std::string lower;
    for (char c : text)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower == "max" || lower == "maximum") {
        speed.maximum = true;
        return speed;
    }
    const char* start = lower.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    const std::string unit = end ? std::string(end) : std::string();
    const bool digitsFirst = !lower.empty() && lower[0] >= '0' && lower[0] <= '9';
    if (digitsFirst && end != start && value > 0 && std::isfinite(value)) {
        if (unit.empty() || unit == "x") {
            if (value <= 100) {
                speed.multiple = value;
                return speed;
            }
        } else if (unit == "k" || unit == "kb/s" || unit == "kbps" || unit == "kb") {
            if (value >= 1 && value < kMaximumSpeed && value == std::floor(value)) {
                speed.kilobytes = static_cast<int32_t>(value);
                return speed;
            }
        }
    }
    *error = "invalid speed \"" + text + "\": give a multiple (8x), max, or kB/s (1411kB/s)";
    return std::nullopt;
}

int32_t SpeedInKilobytes(const Speed& speed, MediumFamily family)
{
    if (speed.maximum)
        return kMaximumSpeed;
    if (speed.kilobytes)
        return speed.kilobytes;
    const double kilobytes = std::floor(speed.multiple * OneTimesKilobytes(family));
    return kilobytes < 1 ? 1 : kilobytes >= kMaximumSpeed ? kMaximumSpeed - 1 : static_cast<int32_t>(kilobytes);
}

std::string DescribeSpeed(int32_t kilobytes, MediumFamily family)
{
    if (kilobytes >= kMaximumSpeed)
        return "maximum";
    char text[48];
    std::snprintf(text, sizeof text, "%gx (%d kB/s)", std::round(kilobytes / OneTimesKilobytes(family) * 10) / 10, kilobytes);
    return text;
}

std::vector<int32_t> SpeedSteps(int32_t maximumKilobytes, MediumFamily family)
{
    static const double cd[] = { 1, 2, 4, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52 };
    static const double dvd[] = { 1, 2, 2.4, 4, 6, 8, 12, 16, 18, 20, 22, 24 };
    std::vector<int32_t> steps;
    const double* list = family == MediumFamily::Dvd ? dvd : cd;
    const size_t count = family == MediumFamily::Dvd ? std::size(dvd) : std::size(cd);
    for (size_t i = 0; i < count; ++i) {
        const int32_t kilobytes = static_cast<int32_t>(std::floor(list[i] * OneTimesKilobytes(family)));
        if (kilobytes < maximumKilobytes)
            steps.push_back(kilobytes);
    }
    if (maximumKilobytes > 0)
        steps.push_back(maximumKilobytes);
    return steps;
}

} // namespace sorvancli
