#pragma once
// The one rule for reading a drive's answer: the length the answer's header
// claims is trusted only as far as the bytes actually there.

#include "core/ByteOrderFields.h"
#include "platform/WinTypes.h"

namespace sorvan {

// The bytes of an answer that may be read: the header's big-endian length
// field (p__ULONG__FieldWidth bytes at offset 0) plus the bytes it does not
// count (p__ULONG__Uncounted, normally the field itself), bounded by the
// bytes transferred into the buffer. Less than the field itself when the
// answer is that short.
constexpr ULONG BoundedAnswerLength(
    const UCHAR* p__PUCHAR__Answer, ULONG p__ULONG__Transferred, ULONG p__ULONG__FieldWidth, ULONG p__ULONG__Uncounted)
{
    if (p__ULONG__Transferred < p__ULONG__FieldWidth)
        return p__ULONG__Transferred;
    const ULONG l__ULONG__Claimed = ReadBigEndian(p__PUCHAR__Answer, p__ULONG__FieldWidth);
    const ULONGLONG l__ULONGLONG__Total = static_cast<ULONGLONG>(l__ULONG__Claimed) + p__ULONG__Uncounted;
    return l__ULONGLONG__Total < p__ULONG__Transferred ? static_cast<ULONG>(l__ULONGLONG__Total) : p__ULONG__Transferred;
}

} // namespace sorvan
