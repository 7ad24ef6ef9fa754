// The Q sub-channel (ECMA-130 22.3) and the raw P-W form of a sector's
// sub-channel (ECMA-130 22.1, MMC READ CD).
//
// A Q frame is 96 bits: control (4), ADR (4), 72 data bits and a 16-bit CRC.
// The CRC (22.3.6) is the remainder of the first 80 bits, taken most
// significant bit first, divided by the generator
//
//     G(x) = x^16 + x^12 + x^5 + 1            (0x1021)
//
// with the register starting at zero; the remainder is recorded inverted,
// most significant byte first, so that a good frame leaves the check register
// at all ones. The table holds the register change for each leading byte.

#include <array>
#include <cstring>

#include "sorvanvr/CdSector.h"

#include <string>

namespace sorvanvr::cd {
namespace {

    constexpr uint16_t kQPolynomial = 0x1021;

    constexpr std::array<uint16_t, 256> MakeQCrcTable()
    {
        std::array<uint16_t, 256> table {};
        for (unsigned value = 0; value < 256; ++value) {
            uint16_t reg = static_cast<uint16_t>(value << 8);
            for (int bit = 0; bit < 8; ++bit)
                reg = static_cast<uint16_t>((reg & 0x8000u) ? (reg << 1) ^ kQPolynomial : reg << 1);
            table[value] = reg;
        }
        return table;
    }

    constexpr std::array<uint16_t, 256> kQCrcTable = MakeQCrcTable();

    void PutBcdTime(int32_t frames, uint8_t* out)
    {
        uint8_t m, s, f;
        FramesToMsf(frames, m, s, f);
        out[0] = ToBcd(m);
        out[1] = ToBcd(s);
        out[2] = ToBcd(f);
    }

} // namespace

uint16_t QCrc(const uint8_t q[10])
{
    uint16_t reg = 0;
    for (int i = 0; i < 10; ++i)
        reg = static_cast<uint16_t>((reg << 8) ^ kQCrcTable[((reg >> 8) ^ q[i]) & 0xFFu]);
    return reg;
}

void SealQ(uint8_t q[12])
{
    uint16_t stored = static_cast<uint16_t>(~QCrc(q));
    q[10] = static_cast<uint8_t>(stored >> 8);
    q[11] = static_cast<uint8_t>(stored);
}

bool CheckQ(const uint8_t q[12])
{
    uint16_t stored = static_cast<uint16_t>(q[10] << 8 | q[11]);
    return stored == static_cast<uint16_t>(~QCrc(q));
}

void BuildQ(const QFrame& frame, uint8_t q[12])
{
    q[0] = frame.controlAdr;
    q[1] = ToBcd(frame.track);
    q[2] = ToBcd(frame.index);
    PutBcdTime(frame.relative, q + 3);
    q[6] = 0;
    PutBcdTime(frame.absolute, q + 7);
    SealQ(q);
}

void BuildQCatalog(uint8_t control, const std::string& catalog, int32_t absolute, uint8_t q[12])
{
    std::memset(q, 0, 12);
    q[0] = uint8_t((control & 0x0F) << 4 | 0x02);
    // N1..N13 as BCD digits, two to a byte from byte 1; then zeros and AFRAME.
    for (size_t i = 0; i < 13 && i < catalog.size(); ++i) {
        uint8_t digit = uint8_t(catalog[i] - '0') & 0x0F;
        q[1 + i / 2] = uint8_t(q[1 + i / 2] | (i % 2 == 0 ? digit << 4 : digit));
    }
    q[9] = ToBcd(uint32_t(absolute % 75));
    SealQ(q);
}

void BuildQIsrc(uint8_t control, const std::string& isrc, int32_t absolute, uint8_t q[12])
{
    std::memset(q, 0, 12);
    q[0] = uint8_t((control & 0x0F) << 4 | 0x03);
    // I1..I5 in six bits each ('0'-'9' 00h-09h, 'A'-'Z' 11h-2Ah), two zero
    // bits, I6..I12 as BCD digits, four zero bits, AFRAME.
    uint64_t bits = 0;
    for (size_t i = 0; i < 5; ++i) {
        char c = i < isrc.size() ? isrc[i] : '0';
        uint8_t code = c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 0x11) : uint8_t((c - '0') & 0x3F);
        bits = bits << 6 | code;
    }
    bits <<= 2;
    for (size_t i = 5; i < 12; ++i)
        bits = bits << 4 | (uint8_t(i < isrc.size() ? isrc[i] - '0' : 0) & 0x0F);
    bits <<= 4; // 64 bits: bytes 1..8
    for (int i = 0; i < 8; ++i)
        q[1 + i] = uint8_t(bits >> (56 - 8 * i));
    q[9] = ToBcd(uint32_t(absolute % 75));
    SealQ(q);
}

void FormatQ16(const QFrame& frame, uint8_t out[16], bool pFlag)
{
    BuildQ(frame, out);
    out[12] = out[13] = out[14] = 0;
    out[15] = pFlag ? 0x80 : 0x00;
}

void InterleavePW(const uint8_t q[12], bool pFlag, uint8_t out[96])
{
    for (int i = 0; i < kSubchannelSize; ++i) {
        bool qBit = (q[i / 8] >> (7 - i % 8)) & 1;
        out[i] = static_cast<uint8_t>((pFlag ? 0x80 : 0x00) | (qBit ? 0x40 : 0x00));
    }
}

void DeinterleavePW(const uint8_t in[96], uint8_t q[12], bool& pFlag)
{
    std::memset(q, 0, 12);
    int pCount = 0;
    for (int i = 0; i < kSubchannelSize; ++i) {
        if (in[i] & 0x80)
            ++pCount;
        if (in[i] & 0x40)
            q[i / 8] = static_cast<uint8_t>(q[i / 8] | 0x80 >> (i % 8));
    }
    pFlag = pCount > kSubchannelSize / 2;
}

} // namespace sorvanvr::cd
