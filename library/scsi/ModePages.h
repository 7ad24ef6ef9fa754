#pragma once
// Mode pages as MODE SENSE(10) returns them with DBD set: an 8-byte mode
// parameter header, then the page. Queries read into 4096-byte buffers, so
// every page byte the library looks at (at most 8 + 2 + 255) lies inside
// the buffer whatever the drive put in its length fields.

#include "core/ByteOrderFields.h"
#include "platform/WinTypes.h"

namespace sorvan {

inline constexpr ULONG ModeSenseBufferLength = 4096;
inline constexpr ULONG ModeParameterHeaderLength = 8;

inline constexpr UCHAR ErrorRecoveryPageCode = 0x01;
inline constexpr UCHAR WriteParametersPageCode = 0x05;
inline constexpr UCHAR CapabilitiesPageCode = 0x2A;
inline constexpr UCHAR BufferUnderrunPageCode = 0x30;

// Page control values of MODE SENSE.
inline constexpr UCHAR PageControlCurrent = 0;
inline constexpr UCHAR PageControlDefault = 2;

inline PUCHAR ModePageOf(PUCHAR p__PUCHAR__Answer) { return p__PUCHAR__Answer + ModeParameterHeaderLength; }
inline const UCHAR* ModePageOf(const UCHAR* p__PUCHAR__Answer) { return p__PUCHAR__Answer + ModeParameterHeaderLength; }

// The MODE SELECT(10) parameter list length of a page sent back: header,
// the page's two leading bytes and its page length (page byte 1).
inline ULONG ModeSelectLengthOf(const UCHAR* p__PUCHAR__Answer)
{
    return ModeParameterHeaderLength + 2 + ModePageOf(p__PUCHAR__Answer)[1];
}

// Page 2Ah, CD/DVD capabilities and mechanical status.
class CapabilitiesPage {
public:
    explicit CapabilitiesPage(const UCHAR* p__PUCHAR__Page)
        : m__PUCHAR__Page(p__PUCHAR__Page)
    {
    }
    BOOLEAN Bit(ULONG p__ULONG__Byte, ULONG p__ULONG__Bit) const { return (m__PUCHAR__Page[p__ULONG__Byte] >> p__ULONG__Bit) & 1; }
    // BUF: buffer-underrun-free recording supported.
    BOOLEAN BufferUnderrunFreeSupported() const { return Bit(4, 7); }
    LONG BufferSizeInUCHARs() const { return static_cast<LONG>(ReadBigEndian(m__PUCHAR__Page + 12, 2) * 1024); }
    LONG MaximumReadSpeed() const { return static_cast<LONG>(ReadBigEndian(m__PUCHAR__Page + 8, 2)); }
    LONG CurrentReadSpeed() const { return static_cast<LONG>(ReadBigEndian(m__PUCHAR__Page + 14, 2)); }
    LONG MaximumWriteSpeed() const { return static_cast<LONG>(ReadBigEndian(m__PUCHAR__Page + 18, 2)); }
    LONG CurrentWriteSpeed() const { return static_cast<LONG>(ReadBigEndian(m__PUCHAR__Page + 20, 2)); }

private:
    const UCHAR* m__PUCHAR__Page;
};

} // namespace sorvan
