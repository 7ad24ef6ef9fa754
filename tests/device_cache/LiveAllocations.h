#pragma once
// Counts the live heap blocks of one exact size, so a test can tell whether
// a failed construction left any cache buffer or cache object behind.

#include <cstddef>

namespace live_allocations {
// Live blocks of exactly `size` bytes allocated through operator new.
long Count(size_t size);
}
