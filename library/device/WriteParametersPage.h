#pragma once
// Mode page 05h, write parameters (MMC), as read into a MODE SENSE(10)
// buffer: byte positions within the page.

#include "platform/WinTypes.h"

namespace sorvan::write_parameters {

inline constexpr UCHAR WriteTypeByte = 2;     // bits 0-3 write type, 4 test write, 5 LS_V, 6 BUFE
inline constexpr UCHAR TrackModeByte = 3;     // bits 0-3 track mode, 6-7 multi-session
inline constexpr UCHAR DataBlockTypeByte = 4; // bits 0-3
inline constexpr UCHAR LinkSizeByte = 5;
inline constexpr UCHAR SessionFormatByte = 8;
inline constexpr UCHAR SubHeaderByte = 48;    // 48-51

inline constexpr UCHAR BufeBit = 0x40;
inline constexpr UCHAR LinkSize = 16;

} // namespace sorvan::write_parameters
