#pragma once
// Raw CD sectors and their sub-channel, as the virtual recorder stores and
// returns them. Layouts follow ECMA-130 (CD-ROM): clause 14 (sectors), Annex A
// (EDC/ECC), clause 22 (sub-channel Q); and MMC READ CD for the formatted Q.
//
// Raw sector, 2352 bytes (ECMA-130 14.3, 14.4, 14.5):
//   0..11     sync: 00h, ten FFh, 00h
//   12..14    header address, minute/second/frame in BCD
//   15        mode (00h, 01h or 02h)
//   Mode 1:       16..2063 user data, 2064..2067 EDC (over 0..2063, LSB first),
//                 2068..2075 zero, 2076..2247 P parity, 2248..2351 Q parity
//   Mode 2 Form 1: 16..23 sub-header twice, 24..2071 user data, 2072..2075 EDC
//                 (over 16..2071), P and Q as Mode 1 with the header taken as zero
//   Mode 2 Form 2: 16..23 sub-header twice, 24..2347 user data, 2348..2351 EDC
//                 (over 16..2347) or zero
//   Mode 2 formless: 16..2351 as given (2336 bytes)
//
// The sectors here are unscrambled, as a drive hands them to the host.

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvanvr::cd {

constexpr int kRawSectorSize = 2352, kSubchannelSize = 96;
constexpr int kUserSize = 2048;      // Mode 1 and Mode 2 Form 1 user data
constexpr int kForm2UserSize = 2324; // Mode 2 Form 2 user data
constexpr int kMode2Size = 2336;     // everything after the header of a Mode 2 sector
constexpr int kFramesPerSecond = 75;
constexpr int kFramesPerMinute = 60 * kFramesPerSecond;
constexpr int32_t kMsfOffset = 150; // MSF 00:02:00 is LBA 0

// Splits an LBA into minute/second/frame, binary (not BCD). LBA -150 and up
// map to LBA + 150 frames; lead-in addresses below -150 wrap the MMC way, to
// LBA + 450150 frames, so that -45150 is 90:00:00. Minutes past 99 are not
// representable; callers stay within 0..99:59:74.
void LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f);
// Splits a count of frames (an absolute or relative time) into m/s/f, binary.
// Negative counts are split by their magnitude.
void FramesToMsf(int32_t frames, uint8_t& m, uint8_t& s, uint8_t& f);
// The inverse of LbaToMsf for binary m/s/f: minutes 90 and up give the
// negative lead-in LBAs.
int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f);

// BCD of v is (v / 10 mod 10) * 16 + v mod 10; FromBcd reads the two nibbles.
uint8_t ToBcd(uint8_t v);
uint8_t FromBcd(uint8_t v);

// Whole raw sectors: sync, header, data, EDC and, for Mode 1 and Form 1, the
// P and Q parity. `out` must not overlap the inputs.
void EncodeMode1(int32_t lba, const uint8_t user[2048], uint8_t out[2352]);
void EncodeMode2Form1(int32_t lba, const uint8_t subheader[4], const uint8_t user[2048], uint8_t out[2352]);
// Form 2 carries an EDC only when `withEdc` is set; ECMA-130 allows zero there.
void EncodeMode2Form2(int32_t lba, const uint8_t subheader[4], const uint8_t user[2324], uint8_t out[2352], bool withEdc = true);
void EncodeMode2Formless(int32_t lba, const uint8_t data[2336], uint8_t out[2352]);

// Sync pattern and header (mode byte included) of a sector at `lba`.
void WriteSyncAndHeader(int32_t lba, uint8_t mode, uint8_t out[16]);

// True when the sync, the mode byte, the EDC and both parities are right.
bool CheckMode1(const uint8_t raw[2352]);
bool CheckMode2Form1(const uint8_t raw[2352]);
// True when the sync and mode byte are right and the EDC is right or zero.
bool CheckMode2Form2(const uint8_t raw[2352]);

// The CD-ROM error detection code: CRC-32 with polynomial
// x^32+x^31+x^16+x^15+x^4+x^3+x+1, bits taken LSB first, initial value 0, no
// final inversion. Stored little-endian after the bytes it covers.
uint32_t Edc(const uint8_t* data, size_t length);
// The same code from the byte tables alone (Edc folds long runs with
// carry-less multiplication where the processor has it).
uint32_t TableDrivenEdc(const uint8_t* data, size_t length);

// Fills the 172 P and 104 Q parity bytes (2076..2351) of a Mode 1 or Mode 2
// Form 1 sector whose bytes 12..2075 are in place. For Form 1 the four header
// bytes count as zero (`zeroHeader`).
void ComputeParity(uint8_t raw[2352], bool zeroHeader);

// One Q sub-channel frame in mode 1 (ADR 1): track/index binary; relative and
// absolute times in frames. `absolute` counts from the start of the program
// area's time scale (frames = lba + 150). In a pause (index 0) the relative
// time counts down and is zero in the pause's last sector (ECMA-130 22.3.3.3):
// pass it as a positive count; negative values are encoded by their magnitude.
struct QFrame {
    uint8_t controlAdr;
    uint8_t track;
    uint8_t index;
    int32_t relative;
    int32_t absolute;
};

// The 12 Q bytes of a frame: control/ADR, TNO, INDEX, MIN, SEC, FRAME, ZERO,
// AMIN, ASEC, AFRAME in BCD, then the CRC-16 over bytes 0..9 stored inverted,
// high byte first (ECMA-130 22.3.6).
void BuildQ(const QFrame&, uint8_t q[12]);
// CRC-16 with polynomial x^16+x^12+x^5+1 (0x1021), initial value 0, MSB first,
// over Q bytes 0..9, not inverted.
uint16_t QCrc(const uint8_t q[10]);
// Stores the inverted CRC of bytes 0..9 into bytes 10..11 of any Q frame
// (lead-in TOC entries, catalogue number, ISRC).
void SealQ(uint8_t q[12]);
// True when bytes 10..11 hold the inverted CRC of bytes 0..9.
bool CheckQ(const uint8_t q[12]);

// The 16 bytes READ CD returns for sub-channel selection 010b: the 12 Q bytes,
// three zero bytes, and a last byte whose bit 7 is the P sub-channel.
void FormatQ16(const QFrame&, uint8_t out[16], bool pFlag = false);
// The Q of a mode-2 frame (ADR 2: the media catalog number, 13 digits) and of
// a mode-3 frame (ADR 3: the ISRC, 12 characters), with the absolute frame
// number AFRAME of the sector, as ECMA-130 22.3.3.3 and 22.3.3.4 lay them out.
void BuildQCatalog(uint8_t control, const std::string& catalog, int32_t absolute, uint8_t q[12]);
void BuildQIsrc(uint8_t control, const std::string& isrc, int32_t absolute, uint8_t q[12]);

// Raw P-W sub-channel of one sector: 96 bytes, one bit of each channel per
// byte, bit 7 = P, bit 6 = Q (Q bytes MSB first), R..W (bits 5..0) zero.
void InterleavePW(const uint8_t q[12], bool pFlag, uint8_t out[96]);
// Reads back Q and P from 96 raw P-W bytes. P is taken as set when most of
// its 96 bits are set.
void DeinterleavePW(const uint8_t in[96], uint8_t q[12], bool& pFlag);

} // namespace sorvanvr::cd
