#pragma once
// The constant tables of the CD-ROM sector code (ECMA-130), each computed at
// compile time by the generator written beside it, so that what a table holds
// can be read off its generator rather than trusted as a block of numbers.
//
// EDC (ECMA-130 clause 14.3): a 32-bit CRC over the protected bytes with the
// generator polynomial P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1)
// = x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1. The bytes are fed least
// significant bit first, so the register runs reflected: the polynomial
// without its x^32 term, bit-reversed, is 0xD8018001. No preset, no final
// inversion; the result is stored least significant byte first.
//
// Reed-Solomon product code (ECMA-130 Annex A): symbols are bytes of
// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and the
// primitive element alpha = 2. A P vector holds 24 data symbols plus 2 parity
// symbols, a Q vector 43 plus 2. For a vector of N symbols v_0 ... v_(N-1)
// (parity last) both codes demand
//     H1: sum v_i                  = 0
//     H2: sum v_i * alpha^(N-1-i)  = 0
// Writing d_k for the data, w_k = alpha^(N-1-k) and a = alpha, the parity
// symbols p0 = v_(N-2) (weight a) and p1 = v_(N-1) (weight 1) solve
//     p0 + p1     = sum d_k
//     a*p0 + p1   = sum d_k * w_k
// so, adding the two equations (characteristic 2),
//     p0 = sum d_k * (1 + w_k) / (1 + a)
//     p1 = sum d_k * (a + w_k) / (1 + a)      (= p0 + sum d_k)
// Every factor is non-zero for a data position (w_k differs from 1 and from a
// there), so each is stored as its exponent: coefficient[r][k] = e with
// alpha^e the factor of d_k in parity byte r.

#include <array>
#include <cstdint>

namespace sector_code {

constexpr uint32_t EDC_POLYNOMIAL_REFLECTED = 0xD8018001u;
constexpr unsigned FIELD_POLYNOMIAL = 0x11D;

// Entry i: the register after feeding the byte i into a zero register.
constexpr std::array<uint32_t, 256> MakeEdcTable()
{
    std::array<uint32_t, 256> l__Table {};
    for (uint32_t l__ULONG__Byte = 0; l__ULONG__Byte < 256; l__ULONG__Byte++) {
        uint32_t l__ULONG__Crc = l__ULONG__Byte;
        for (int l__LONG__Bit = 0; l__LONG__Bit < 8; l__LONG__Bit++)
            l__ULONG__Crc = (l__ULONG__Crc >> 1) ^ ((l__ULONG__Crc & 1u) ? EDC_POLYNOMIAL_REFLECTED : 0u);
        l__Table[l__ULONG__Byte] = l__ULONG__Crc;
    }
    return l__Table;
}
inline constexpr std::array<uint32_t, 256> EDC_TABLE = MakeEdcTable();
// A byte with only its lowest (first fed) bit set reaches x^32 after eight
// shifts, so it leaves exactly the polynomial behind.
static_assert(EDC_TABLE[0x80] == EDC_POLYNOMIAL_REFLECTED);
static_assert(EDC_TABLE[0] == 0);

// The same register stepped over several bytes at once: entry [n][i] is what
// the byte value i leaves after it and n zero bytes have been fed, so eight
// independent lookups advance the register by eight bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeEdcSliceTables()
{
    std::array<std::array<uint32_t, 256>, 8> l__Tables {};
    l__Tables[0] = MakeEdcTable();
    for (int l__LONG__N = 1; l__LONG__N < 8; l__LONG__N++)
        for (int l__LONG__I = 0; l__LONG__I < 256; l__LONG__I++) {
            const uint32_t l__ULONG__Previous = l__Tables[l__LONG__N - 1][l__LONG__I];
            l__Tables[l__LONG__N][l__LONG__I] = (l__ULONG__Previous >> 8) ^ l__Tables[0][l__ULONG__Previous & 0xFF];
        }
    return l__Tables;
}
inline constexpr std::array<std::array<uint32_t, 256>, 8> EDC_SLICE_TABLES = MakeEdcSliceTables();
static_assert(EDC_SLICE_TABLES[1][1] == ((EDC_TABLE[1] >> 8) ^ EDC_TABLE[EDC_TABLE[1] & 0xFF]));

// exp[i] = alpha^i for i = 0 ... 254, exp[255] = 0 (never used: exponents are
// taken mod 255).
constexpr std::array<uint8_t, 256> MakeExpTable()
{
    std::array<uint8_t, 256> l__Table {};
    unsigned l__ULONG__Value = 1;
    for (int l__LONG__I = 0; l__LONG__I < 255; l__LONG__I++) {
        l__Table[l__LONG__I] = static_cast<uint8_t>(l__ULONG__Value);
        l__ULONG__Value <<= 1;
        if (l__ULONG__Value & 0x100)
            l__ULONG__Value ^= FIELD_POLYNOMIAL;
    }
    l__Table[255] = 0;
    return l__Table;
}
inline constexpr std::array<uint8_t, 256> GF_EXP = MakeExpTable();

// log[x] = i with alpha^i = x; log[0] = 0 (zero has no logarithm and is
// handled separately wherever it can occur).
constexpr std::array<uint8_t, 256> MakeLogTable()
{
    std::array<uint8_t, 256> l__Table {};
    for (int l__LONG__I = 0; l__LONG__I < 255; l__LONG__I++)
        l__Table[GF_EXP[l__LONG__I]] = static_cast<uint8_t>(l__LONG__I);
    return l__Table;
}
inline constexpr std::array<uint8_t, 256> GF_LOG = MakeLogTable();
// alpha is primitive: its powers run through all 255 non-zero bytes and
// return to 1 at the 255th.
static_assert(GF_EXP[8] == 0x1D && GF_EXP[254] == 0x8E);
static_assert(GF_LOG[2] == 1 && GF_LOG[GF_EXP[200]] == 200);

// The parity coefficient exponents of an RS code with Data data symbols and
// two parity symbols, from the formulas above.
template <int Data> constexpr std::array<std::array<uint8_t, Data>, 2> MakeParityCoefficients()
{
    constexpr int N = Data + 2;
    const unsigned l__ULONG__OnePlusAlphaLog = GF_LOG[1 ^ GF_EXP[1]];
    std::array<std::array<uint8_t, Data>, 2> l__Table {};
    for (int l__LONG__K = 0; l__LONG__K < Data; l__LONG__K++) {
        const unsigned l__ULONG__Weight = GF_EXP[(N - 1 - l__LONG__K) % 255];
        const unsigned l__ULONG__Numerator[2] = { 1u ^ l__ULONG__Weight, GF_EXP[1] ^ l__ULONG__Weight };
        for (int l__LONG__Row = 0; l__LONG__Row < 2; l__LONG__Row++)
            l__Table[l__LONG__Row][l__LONG__K]
                = static_cast<uint8_t>((GF_LOG[l__ULONG__Numerator[l__LONG__Row]] + 255 - l__ULONG__OnePlusAlphaLog) % 255);
    }
    return l__Table;
}
inline constexpr auto PARITY_P_COEFFICIENTS = MakeParityCoefficients<24>();
inline constexpr auto PARITY_Q_COEFFICIENTS = MakeParityCoefficients<43>();

// Multiplies two field elements by shift and add (for checking tables and
// for the generators' own tests).
constexpr uint8_t FieldMultiply(uint8_t p__UCHAR__A, uint8_t p__UCHAR__B)
{
    unsigned l__ULONG__A = p__UCHAR__A, l__ULONG__Product = 0;
    for (unsigned l__ULONG__B = p__UCHAR__B; l__ULONG__B; l__ULONG__B >>= 1) {
        if (l__ULONG__B & 1)
            l__ULONG__Product ^= l__ULONG__A;
        l__ULONG__A <<= 1;
        if (l__ULONG__A & 0x100)
            l__ULONG__A ^= FIELD_POLYNOMIAL;
    }
    return static_cast<uint8_t>(l__ULONG__Product);
}
static_assert(FieldMultiply(GF_EXP[100], GF_EXP[200]) == GF_EXP[(100 + 200) % 255]);

// x / (1 + alpha): with the sums S0 = sum d_k and S1 = sum d_k * w_k of a
// vector's data, the two equations above give p0 = (S0 + S1) / (1 + alpha)
// and p1 = S0 + p0, which is how parity is filled from the sums.
constexpr std::array<uint8_t, 256> MakeDivideByOnePlusAlpha()
{
    std::array<uint8_t, 256> l__Table {};
    const unsigned l__ULONG__OnePlusAlphaLog = GF_LOG[1 ^ GF_EXP[1]];
    for (unsigned x = 1; x < 256; x++)
        l__Table[x] = GF_EXP[(GF_LOG[x] + 255 - l__ULONG__OnePlusAlphaLog) % 255];
    return l__Table;
}
inline constexpr std::array<uint8_t, 256> DIVIDE_BY_ONE_PLUS_ALPHA = MakeDivideByOnePlusAlpha();
static_assert(FieldMultiply(DIVIDE_BY_ONE_PLUS_ALPHA[0x5A], 1 ^ 2) == 0x5A && DIVIDE_BY_ONE_PLUS_ALPHA[0] == 0);

} // namespace sector_code
