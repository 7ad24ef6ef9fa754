#pragma once
// Names of the files of a disc image made from the caller's base name B:
// the descriptor "B.xmd", the first (or only) data file "B.xmf" and the
// further DVD data files "B.xm1" ... "B.xm9", then "B.xm10" and on: a part
// number takes as many digits as it needs, and every name record of the
// descriptor is as long as the longest name, so that each name keeps its
// terminator and a reader finds every part by its name.

#include "platform/WinTypes.h"

namespace sorvan {

// Buffers of whole file names, terminator included.
inline constexpr ULONG ImageNameBufferLength = 260;

void FormatImageDescriptorName(PCHAR p__PCHAR__Buffer, ULONG p__ULONG__Size, PCSTR p__PCSTR__Base);
void FormatImageDataFileName(PCHAR p__PCHAR__Buffer, ULONG p__ULONG__Size, PCSTR p__PCSTR__Base, LONG p__LONG__Part);
// The length (without terminator) of the longest data file name of an image
// of that many parts.
ULONG ImageDataFileNameLength(PCSTR p__PCSTR__Base, LONG p__LONG__Parts);

} // namespace sorvan
