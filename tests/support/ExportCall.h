#pragma once
// The error outputs every device export takes (text, OS error, SCSI failure)
// and one call that passes them, so that a test writes
//     Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 0)
// instead of spelling the four arguments or hiding them in a macro.
//
// The outputs start as values no export leaves behind (OS error -7, failure
// bytes CCh), so a test sees whether the export wrote them.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "sorvan.h"

namespace sorvantest {

struct ErrorReturn {
    char text[1024];
    int32_t osError = -7;
    ScsiFailureInfo failure;

    // fill: what the text holds before the call ('\0': an empty text).
    explicit ErrorReturn(char fill = '\0')
    {
        memset(text, fill, sizeof(text));
        memset(&failure, 0xCC, sizeof(failure));
    }
    std::string Text() const { return std::string(text, strnlen(text, sizeof(text))); }
    // TRUE while no byte of the failure record was written.
    bool FailureUntouched() const
    {
        const uint8_t* l__Bytes = reinterpret_cast<const uint8_t*>(&failure);
        for (size_t i = 0; i < sizeof(failure); ++i)
            if (l__Bytes[i] != 0xCC)
                return false;
        return true;
    }
};

// Calls a device export with the handle, the outputs of out and the rest of
// its arguments (converted as in a direct call: 0 may stand for a pointer).
template <typename... Rest>
int32_t Call(int32_t(SORVAN_CDECL* exportFunction)(void*, char*, int32_t, int32_t*, ScsiFailureInfo*, Rest...), void* handle,
    ErrorReturn& out, std::type_identity_t<Rest>... rest)
{
    return exportFunction(handle, out.text, int32_t(sizeof(out.text)), &out.osError, &out.failure, rest...);
}

} // namespace sorvantest
