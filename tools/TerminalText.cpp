#include "TerminalText.h"

#include <cstdio>

#include "Utf8.h"

namespace sorvancli {

std::string TerminalSafe(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = Utf8SequenceAt(text, at, &codePoint);
        const bool control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
        if (length == 0 || control) {
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t i = 0; i < bytes; ++i) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + i]));
                out += escaped;
            }
            at += bytes;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

} // namespace sorvancli
