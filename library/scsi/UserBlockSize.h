#pragma once
// The size of the blocks the library reads, writes and lays out.

#include "platform/WinTypes.h"

// A logical block of user data: a Mode 1 or Mode 2 Form 1 sector's payload,
// a DVD sector, and the unit of every ISO 9660 address.
inline constexpr ULONG UserBlockSize = 2048;
