#pragma once
// The library's status codes by name: the symbol as the header spells it
// and what it means to the person at the terminal (the name exports).

#include <cstdint>

namespace sorvantext {

// "EN_SCSI_COMMAND_FAILED"; "EN_?" for a code the header does not know.
const char* StatusSymbol(int32_t status);

// "the drive refused a command": lower case, no full stop.
const char* StatusMeaning(int32_t status);

} // namespace sorvantext
