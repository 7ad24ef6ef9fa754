// The CD-ROM error detection code (ECMA-130 14.3, the EDC field of a Mode 1
// sector; Mode 2 Form 1 and Form 2 use the same code over their own ranges):
// a 32-bit CRC over the bytes before it, with the generator
//
//     P(x) = (x^16 + x^15 + x^2 + 1) . (x^16 + x^2 + x + 1)
//          =  x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1.
//
// The sector's bytes enter least significant bit first, the register starts
// at zero and is not inverted at the end; the 32 parity bits go out least
// significant byte first. Feeding the bits LSB first is the same as running a
// right-shifting register with the bit-reversed polynomial: the x^32 term is
// implied and bits 31, 16, 15, 4, 3, 1, 0 of P(x) reflect to bits 0, 15, 16,
// 27, 28, 30, 31, which gives 0xD8018001. The table holds the register change
// for each byte value, built once from that constant.

#include <array>

#include "sorvanvr/CdSector.h"

namespace sorvanvr::cd {
namespace {

constexpr uint32_t kEdcReflectedPolynomial = 0xD8018001u;

// Slicing by sixteen: table k holds the register change of a byte that
// still has k more zero bytes to pass, so sixteen bytes fold into the
// register with sixteen independent lookups
// (T[k][b] = T[0][T[k-1][b] & 0xFF] ^ T[k-1][b] >> 8).
constexpr int kSlices = 16;
using EdcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr EdcTables MakeEdcTables() {
    EdcTables t{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t reg = value;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ kEdcReflectedPolynomial : reg >> 1;
        t[0][value] = reg;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t value = 0; value < 256; ++value)
            t[k][value] = t[0][t[k - 1][value] & 0xFFu] ^ (t[k - 1][value] >> 8);
    return t;
}

constexpr EdcTables kEdc = MakeEdcTables();

} // namespace

uint32_t Edc(const uint8_t* data, size_t length) {
    uint32_t reg = 0;
    size_t i = 0;
    for (; i + kSlices <= length; i += kSlices) {
        const uint8_t* b = data + i;
        uint32_t lo = reg ^ (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        reg = kEdc[15][lo & 0xFFu] ^ kEdc[14][(lo >> 8) & 0xFFu] ^ kEdc[13][(lo >> 16) & 0xFFu] ^ kEdc[12][lo >> 24]
            ^ kEdc[11][b[4]] ^ kEdc[10][b[5]] ^ kEdc[9][b[6]] ^ kEdc[8][b[7]]
            ^ kEdc[7][b[8]] ^ kEdc[6][b[9]] ^ kEdc[5][b[10]] ^ kEdc[4][b[11]]
            ^ kEdc[3][b[12]] ^ kEdc[2][b[13]] ^ kEdc[1][b[14]] ^ kEdc[0][b[15]];
    }
    for (; i < length; ++i)
        reg = (reg >> 8) ^ kEdc[0][(reg ^ data[i]) & 0xFFu];
    return reg;
}

} // namespace sorvanvr::cd
