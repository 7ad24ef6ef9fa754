#pragma once
// Shared by the drive export tests: the fixture and the media profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "DriveApiFixture.h"
#include "FullTocBuilder.h"

namespace driveexports {

using namespace driveapi;
using fakedrive::Command;

// Profiles of the media.
constexpr uint16_t kCdR = 0x0009, kCdRw = 0x000A, kDvdRom = 0x0010, kDvdR = 0x0011, kDvdRam = 0x0012, kDvdRwRo = 0x0013, kDvdRwSeq = 0x0014,
                   kDvdPlusRw = 0x001A, kDvdPlusR = 0x001B, kNoDisc = 0x0000;

inline bool Contains(const std::vector<uint8_t>& codes, uint8_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

} // namespace driveexports
