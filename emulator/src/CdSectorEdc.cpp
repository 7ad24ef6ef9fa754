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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

    constexpr EdcTables MakeEdcTables()
    {
        EdcTables t {};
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

    uint32_t TableEdc(const uint8_t* data, size_t length, uint32_t reg)
    {
        size_t i = 0;
        for (; i + kSlices <= length; i += kSlices) {
            const uint8_t* b = data + i;
            uint32_t lo = reg ^ (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
            reg = kEdc[15][lo & 0xFFu] ^ kEdc[14][(lo >> 8) & 0xFFu] ^ kEdc[13][(lo >> 16) & 0xFFu] ^ kEdc[12][lo >> 24] ^ kEdc[11][b[4]]
                ^ kEdc[10][b[5]] ^ kEdc[9][b[6]] ^ kEdc[8][b[7]] ^ kEdc[7][b[8]] ^ kEdc[6][b[9]] ^ kEdc[5][b[10]] ^ kEdc[4][b[11]]
                ^ kEdc[3][b[12]] ^ kEdc[2][b[13]] ^ kEdc[1][b[14]] ^ kEdc[0][b[15]];
        }
        for (; i < length; ++i)
            reg = (reg >> 8) ^ kEdc[0][(reg ^ data[i]) & 0xFFu];
        return reg;
    }

#if defined(__x86_64__)
    // Folding with carry-less multiplication. In the order the bits enter the
    // register, bit k of sixteen bytes read little-endian is the coefficient of
    // x^(127-k) of their polynomial, and the EDC of a message depends only on
    // its polynomial modulo P. So a block X followed by n more bits of message
    // may be replaced by X x^n mod P, computed as the sum of its two halves
    // times constants: the first half (x^127..x^64) times x^(n+64) mod P, the
    // second times x^n mod P. A carry-less product of two such reversed operands
    // comes out one place too high, so the constants are those of x^(n+63) and
    // x^(n-1). Four blocks are folded 64 bytes ahead side by side, then into one;
    // what remains is sixteen bytes congruent to everything read, whose EDC,
    // with the last few bytes after them, the tables give.

    // x^e mod P in the register's reflected form (bit i: x^(31-i)), placed in
    // the upper half of a 64-bit reversed operand (bit j: x^(63-j)).
    constexpr uint64_t FoldConstant(int e)
    {
        uint32_t r = 0x80000000u; // x^0
        for (int i = 0; i < e; ++i)
            r = (r & 1u) ? (r >> 1) ^ kEdcReflectedPolynomial : r >> 1;
        return uint64_t(r) << 32;
    }

    __attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i constants)
    {
        return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00), _mm_clmulepi64_si128(x, constants, 0x11));
    }

    __attribute__((target("pclmul,sse2"))) uint32_t FoldedEdc(const uint8_t* data, size_t length)
    {
        const __m128i by512 = _mm_set_epi64x(int64_t(FoldConstant(511)), int64_t(FoldConstant(575)));
        const __m128i by128 = _mm_set_epi64x(int64_t(FoldConstant(127)), int64_t(FoldConstant(191)));
        auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
        __m128i x0 = load(0), x1 = load(16), x2 = load(32), x3 = load(48);
        size_t at = 64;
        for (; at + 64 <= length; at += 64) {
            x0 = _mm_xor_si128(Fold(x0, by512), load(at));
            x1 = _mm_xor_si128(Fold(x1, by512), load(at + 16));
            x2 = _mm_xor_si128(Fold(x2, by512), load(at + 32));
            x3 = _mm_xor_si128(Fold(x3, by512), load(at + 48));
        }
        __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
        x = _mm_xor_si128(Fold(x, by128), x2);
        x = _mm_xor_si128(Fold(x, by128), x3);
        for (; at + 16 <= length; at += 16)
            x = _mm_xor_si128(Fold(x, by128), load(at));
        alignas(16) uint8_t rest[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
        return TableEdc(data + at, length - at, TableEdc(rest, 16, 0));
    }

    bool CanFold()
    {
        static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
        return can;
    }
#endif

} // namespace

uint32_t Edc(const uint8_t* data, size_t length)
{
#if defined(__x86_64__)
    if (length >= 64 && CanFold())
        return FoldedEdc(data, length);
#endif
    return TableEdc(data, length, 0);
}

uint32_t TableDrivenEdc(const uint8_t* data, size_t length) { return TableEdc(data, length, 0); }

} // namespace sorvanvr::cd
