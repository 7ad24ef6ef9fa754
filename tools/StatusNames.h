#pragma once
// The library's status codes by name, as its name exports give them: the
// symbol as the header spells it and what it means to the person at the
// terminal.

#include <cstdint>

namespace sorvancli {

// "EN_SCSI_COMMAND_FAILED"; "EN_?" for a code the header does not know.
const char* StatusSymbol(int32_t status);

// "the drive refused a command": lower case, no full stop.
const char* StatusMeaning(int32_t status);

} // namespace sorvancli
