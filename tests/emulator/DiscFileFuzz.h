#pragma once
// The two fuzzed entry points of the virtual recorder's outside input:
// a disc file opened and then driven by a sequence of commands and both
// exports, and a cue sheet parsed, written back and imported. Each returns 0
// and traps when an answer breaks a rule (the sanitizers catch the rest).
// With clang they are libFuzzer targets; the gtest suite runs their seeds.

#include <cstddef>
#include <cstdint>

namespace discfuzz {
// *opened tells whether the disc file was accepted, *imported whether the
// sheet was.
int RunOneDiscInput(const uint8_t* data, size_t size, bool* opened = nullptr);
int RunOneCueInput(const uint8_t* data, size_t size, bool* imported = nullptr);
} // namespace discfuzz
