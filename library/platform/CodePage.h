#pragma once
// MultiByteToWideChar over this platform's ANSI code page, which is UTF-8:
// CP_ACP and CP_UTF8 both decode UTF-8 into UTF-16 (UCS-2 for the Basic
// Multilingual Plane, surrogate pairs beyond it). Malformed input (bad lead
// or continuation bytes, overlong forms, encoded surrogates, code points
// above U+10FFFF) fails with 0 and last error EILSEQ instead of producing
// replacement characters.

#include "platform/WinTypes.h"

typedef unsigned int UINT;

#define CP_ACP 0u
#define CP_UTF8 65001u

// Converts p__LONG__SourceLength bytes (-1: up to and including the NUL) into
// at most p__LONG__Capacity units; capacity 0 returns the units needed.
// Returns the units written, or 0 with the last error set: EILSEQ for
// malformed input, ENOBUFS when the output does not fit, EINVAL for bad
// arguments or an unsupported code page.
int MultiByteToWideChar(UINT p__UINT__CodePage, DWORD p__DWORD__Flags, PCSTR p__PCSTR__Source, int p__LONG__SourceLength,
    PWCHAR p__PWCHAR__Destination, int p__LONG__Capacity);
