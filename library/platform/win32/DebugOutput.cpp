// The library's debug output on Windows: to the debugger always, and to
// stderr when SORVAN_DEBUG is set, as on POSIX.
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/Kernel32.h"

void OutputDebugStringA(PCSTR p__PCSTR__Text)
{
    if (!p__PCSTR__Text)
        return;
    Kernel32::OutputDebugString(p__PCSTR__Text);
    if (!getenv("SORVAN_DEBUG"))
        return;
    fputs(p__PCSTR__Text, stderr);
    fflush(stderr);
}
