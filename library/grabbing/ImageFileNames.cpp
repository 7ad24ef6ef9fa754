/*
 * Formats the names of a disc image's files into caller buffers and works out how long the longest
 * data file name gets, so that fixed-length name records can be sized beforehand.
 */
#include "grabbing/ImageFileNames.h"

#include <cstdio>
#include <cstring>

namespace sorvan {

void FormatImageDescriptorName(PCHAR p__PCHAR__Buffer, ULONG p__ULONG__Size, PCSTR p__PCSTR__Base)
{
    snprintf(p__PCHAR__Buffer, p__ULONG__Size, "%s.xmd", p__PCSTR__Base);
}

void FormatImageDataFileName(PCHAR p__PCHAR__Buffer, ULONG p__ULONG__Size, PCSTR p__PCSTR__Base, LONG p__LONG__Part)
{
    if (p__LONG__Part == 0)
        snprintf(p__PCHAR__Buffer, p__ULONG__Size, "%s.xmf", p__PCSTR__Base);
    else
        snprintf(p__PCHAR__Buffer, p__ULONG__Size, "%s.xm%ld", p__PCSTR__Base, static_cast<long>(p__LONG__Part));
}

ULONG ImageDataFileNameLength(PCSTR p__PCSTR__Base, LONG p__LONG__Parts)
{
    // Part 0 ends in "f", one place like a single digit; 11 parts end at number 10, giving two.
    ULONG l__ULONG__Digits = 1;
    for (LONG l__LONG__Last = p__LONG__Parts - 1; l__LONG__Last >= 10; l__LONG__Last /= 10)
        ++l__ULONG__Digits;
    return static_cast<ULONG>(strlen(p__PCSTR__Base)) + 3 + l__ULONG__Digits;
}

} // namespace sorvan
