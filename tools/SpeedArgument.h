#pragma once
// Write and read speeds as people give them: "8x" (a multiple of the
// medium's 1x: 176.4 kB/s for a CD, 1,385 kB/s for a DVD), "max", or a
// rate with its unit ("1411kB/s", "1411k"). A bare number is a multiple,
// as in wodim's speed=8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvancli {

// The speed the drive is sent for SET CD SPEED / SET STREAMING: 0xFFFF is
// "as fast as it can".
constexpr int32_t kMaximumSpeed = 0xFFFF;

enum class MediumFamily { Cd, Dvd };

// kB/s of 1x: 176.4 for a CD (75 sectors of 2352 bytes a second), 1385
// for a DVD.
double OneTimesKilobytes(MediumFamily family);

// Which family a SORVAN_DISC_* type belongs to (no disc counts as a CD).
MediumFamily FamilyOfDisc(int32_t discType);

struct Speed {
    bool maximum = false;
    double multiple = 0;   // set for "8x"
    int32_t kilobytes = 0; // set for "1411kB/s"
};

// The parsed speed, or nothing with *error set.
std::optional<Speed> ParseSpeed(const std::string& text, std::string* error);

// The kB/s the drive is sent for a speed on a medium, 1-65535.
int32_t SpeedInKilobytes(const Speed& speed, MediumFamily family);

// "8x (1411 kB/s)" for a rate in kB/s on a medium.
std::string DescribeSpeed(int32_t kilobytes, MediumFamily family);

// The usual write speeds of a medium up to the drive's greatest, in kB/s,
// greatest last.
std::vector<int32_t> SpeedSteps(int32_t maximumKilobytes, MediumFamily family);

} // namespace sorvancli
