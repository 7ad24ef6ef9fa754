#pragma once
// Mode pages as MODE SENSE(10) returns them with DBD set: an 8-byte mode
// parameter header, then the page. Queries read into 4096-byte buffers, so
// every page byte the library looks at (at most 8 + 2 + 255) lies inside
// the buffer whatever the drive put in its length fields.

#include <cstddef>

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
inline ULONG ModeSelectLengthOf(const UCHAR* p__PUCHAR__Answer) { return ModeParameterHeaderLength + 2 + ModePageOf(p__PUCHAR__Answer)[1]; }

// Page 2Ah, CD/DVD capabilities and mechanical status (MMC): the bytes the
// library reads. Byte positions are BP(first, last) within the page.
struct CapabilitiesPageFields {
    uint8_t pageCode;       // BP(0)      bits 0-5 page code (2Ah), 7 PS
    uint8_t pageLength;     // BP(1)
    uint8_t readMedia;      // BP(2)      bits: 0 CD-R, 1 CD-RW, 3 DVD-ROM, 4 DVD-R, 5 DVD-RAM
    uint8_t writeMedia;     // BP(3)      bits: 0 CD-R, 1 CD-RW, 2 test write, 4 DVD-R, 5 DVD-RAM
    uint8_t features4;      // BP(4)      bit 7 BUF
    uint8_t features5[3];   // BP(5, 7)
    BE16 maximumReadSpeed;  // BP(8, 9)   kB/s
    BE16 volumeLevels;      // BP(10, 11)
    BE16 bufferSizeInKiB;   // BP(12, 13)
    BE16 currentReadSpeed;  // BP(14, 15) kB/s
    uint8_t reserved16;     // BP(16)
    uint8_t features17;     // BP(17)
    BE16 maximumWriteSpeed; // BP(18, 19) kB/s
    BE16 currentWriteSpeed; // BP(20, 21) kB/s
};
static_assert(sizeof(CapabilitiesPageFields) == 22 && alignof(CapabilitiesPageFields) == 1);
static_assert(offsetof(CapabilitiesPageFields, maximumReadSpeed) == 8);
static_assert(offsetof(CapabilitiesPageFields, bufferSizeInKiB) == 12);
static_assert(offsetof(CapabilitiesPageFields, currentReadSpeed) == 14);
static_assert(offsetof(CapabilitiesPageFields, maximumWriteSpeed) == 18);
static_assert(offsetof(CapabilitiesPageFields, currentWriteSpeed) == 20);

// The media bits of readMedia and writeMedia.
inline constexpr UCHAR CapabilityCdR = 0;
inline constexpr UCHAR CapabilityCdRw = 1;
inline constexpr UCHAR CapabilityTestWrite = 2; // writeMedia only
inline constexpr UCHAR CapabilityDvdRom = 3;    // readMedia only
inline constexpr UCHAR CapabilityDvdR = 4;
inline constexpr UCHAR CapabilityDvdRam = 5;

class CapabilitiesPage {
public:
    explicit CapabilitiesPage(const UCHAR* p__PUCHAR__Page)
        : m__Fields(*reinterpret_cast<const CapabilitiesPageFields*>(p__PUCHAR__Page))
    {
    }
    BOOLEAN Reads(UCHAR p__UCHAR__Capability) const { return (m__Fields.readMedia >> p__UCHAR__Capability) & 1; }
    BOOLEAN Writes(UCHAR p__UCHAR__Capability) const { return (m__Fields.writeMedia >> p__UCHAR__Capability) & 1; }
    // BUF: buffer-underrun-free recording supported.
    BOOLEAN BufferUnderrunFreeSupported() const { return (m__Fields.features4 >> 7) & 1; }
    LONG BufferSizeInUCHARs() const { return static_cast<LONG>(m__Fields.bufferSizeInKiB.get() * 1024); }
    LONG MaximumReadSpeed() const { return static_cast<LONG>(m__Fields.maximumReadSpeed.get()); }
    LONG CurrentReadSpeed() const { return static_cast<LONG>(m__Fields.currentReadSpeed.get()); }
    LONG MaximumWriteSpeed() const { return static_cast<LONG>(m__Fields.maximumWriteSpeed.get()); }
    LONG CurrentWriteSpeed() const { return static_cast<LONG>(m__Fields.currentWriteSpeed.get()); }

private:
    const CapabilitiesPageFields& m__Fields;
};

// The vendor page 30h of drives with buffer-underrun protection: whether
// the drive has it and whether it is on.
struct BufferUnderrunPage {
    uint8_t pageCode;   // BP(0)      bits 0-5 page code (30h)
    uint8_t pageLength; // BP(1)
    uint8_t supported;  // BP(2)      bit 0: the drive has the protection
    uint8_t enabled;    // BP(3)      bit 0: the protection is on
};
static_assert(sizeof(BufferUnderrunPage) == 4 && alignof(BufferUnderrunPage) == 1);

inline BufferUnderrunPage& BufferUnderrunPageAt(PUCHAR p__PUCHAR__Page) { return *reinterpret_cast<BufferUnderrunPage*>(p__PUCHAR__Page); }
inline const BufferUnderrunPage& BufferUnderrunPageAt(const UCHAR* p__PUCHAR__Page)
{
    return *reinterpret_cast<const BufferUnderrunPage*>(p__PUCHAR__Page);
}

} // namespace sorvan
