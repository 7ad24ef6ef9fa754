#pragma once
// Text from outside (file names, a drive's INQUIRY strings, a disc file's
// labels) made safe to print on a terminal.

#include <string>

namespace sorvancli {

// The text with every control character (C0, DEL, C1) and every byte that
// is not well-formed UTF-8 written as \xNN, so that nothing in a name can
// move the cursor, change colours or retitle the window.
std::string TerminalSafe(const std::string& text);

} // namespace sorvancli
