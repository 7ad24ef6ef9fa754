#pragma once
// One input to the drive-answer parsers: the bytes stand for whatever a
// hostile drive transfers. Checks the records' invariants and aborts the
// test on a violation; memory errors are the sanitizers' to find.

#include <cstddef>
#include <cstdint>

namespace answerfuzz {

// Returns the number of invariant violations found (0 when all is well).
int RunOneInput(const uint8_t* data, size_t size);

} // namespace answerfuzz
