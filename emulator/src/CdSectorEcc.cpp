// The CD-ROM error correction code (ECMA-130 Annex A): two Reed-Solomon
// product codes over GF(2^8) that protect bytes 12..2075 of a Mode 1 or
// Mode 2 Form 1 sector.
//
// Field: GF(2^8) built on the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1,
// with alpha = x (the byte 02h).
//
// Arrangement: the 2340 bytes 12..2351 are 1170 16-bit words S(n), word n
// being bytes 12 + 2n and 13 + 2n. The two byte planes (all first bytes, all
// second bytes) are coded separately and identically.
//
// P parity: words 0..1031 form 24 rows of 43 columns. Column Np (0..42) is a
// vector of 26 symbols V(Mp) = S(43 Mp + Np), Mp = 0..25, whose last two,
// S(1032 + Np) and S(1075 + Np), are parity.
//
// Q parity: words 0..1117 (data and P parity) are read along 26 diagonals.
// Diagonal Nq (0..25) is a vector of 45 symbols V(Mq) = S((44 Mq + 43 Nq) mod
// 1118), Mq = 0..42, followed by the parity S(1118 + Nq) and S(1144 + Nq).
//
// Each vector V(0..n-1) (n = 26 for P, 45 for Q) satisfies H . V = 0 with
//
//     H = | 1        1        ...  1      1 |
//         | a^(n-1)  a^(n-2)  ...  a^1    1 |
//
// For data sums S0 = sum V(i) and S1 = sum a^(n-1-i) V(i), i = 0..n-3, the two
// parity symbols p = V(n-2) and q = V(n-1) follow from
//     S0 + p + q = 0,   S1 + a p + q = 0
// hence p = (S0 + S1) / (1 + a) and q = S0 + p (addition is XOR).

#include <array>
#include <cstring>
#include <utility>

#include "sorvanvr/CdSector.h"

namespace sorvanvr::cd {
namespace {

    constexpr unsigned kFieldPolynomial = 0x11D; // x^8 + x^4 + x^3 + x^2 + 1

    // Multiplication by alpha: a left shift, reduced by the field polynomial.
    constexpr uint8_t TimesAlpha(uint8_t v)
    {
        unsigned shifted = static_cast<unsigned>(v) << 1;
        return static_cast<uint8_t>((shifted & 0x100u) ? shifted ^ kFieldPolynomial : shifted);
    }

    struct FieldTables {
        std::array<uint8_t, 255> exp {}; // exp[i] = alpha^i
        std::array<uint8_t, 256> log {}; // log[alpha^i] = i; log[0] unused
    };

    constexpr FieldTables MakeFieldTables()
    {
        FieldTables t;
        uint8_t v = 1;
        for (int i = 0; i < 255; ++i) {
            t.exp[i] = v;
            t.log[v] = static_cast<uint8_t>(i);
            v = TimesAlpha(v);
        }
        return t;
    }

    constexpr FieldTables kField = MakeFieldTables();

    constexpr uint8_t Divide(uint8_t a, uint8_t b)
    {
        if (a == 0)
            return 0;
        int e = kField.log[a] - kField.log[b];
        return kField.exp[(e + 255) % 255];
    }

    // 1 / (1 + alpha), used for every parity pair.
    constexpr uint8_t kPFactor = Divide(1, 1 ^ 2);

    constexpr int kHeaderOffset = 12;
    constexpr int kPWords = 1032; // 24 rows x 43 columns
    constexpr int kPColumns = 43, kPRows = 24;
    constexpr int kQWords = 1118; // 26 rows x 43 columns incl. P parity
    constexpr int kQDiagonals = 26, kQLength = 43;

    // Both sums are evaluated by Horner's rule over the data positions:
    //     S1 = (((V(0) a + V(1)) a + V(2)) a ... + V(n-3)) a^2
    // which needs only multiplications by alpha. Those are done on 16 or 32
    // bytes at a time (GCC vector extensions): every byte is a symbol of its
    // own, so the two byte planes of a word go side by side in neighbouring
    // lanes and are coded together. For P, row Mp of the 24 x 43 word matrix is
    // one vector of all 43 columns (86 bytes), for Q the symbols Mq of all 26
    // diagonals are gathered first (52 bytes). Then
    // p = (S0 + S1) / (1 + a) and q = S0 + p.

    // Two widths of lanes: 16 bytes everywhere (SSE2 on x86-64, NEON on ARM),
    // 32 where an x86-64 processor has AVX2. No vector is passed or returned
    // by value, so that no call depends on how the ABI passes 32-byte vectors
    // with and without AVX.
    typedef uint8_t Lanes16 __attribute__((vector_size(16)));
    typedef int8_t SignedLanes16 __attribute__((vector_size(16)));
    typedef uint8_t Lanes32 __attribute__((vector_size(32)));
    typedef int8_t SignedLanes32 __attribute__((vector_size(32)));

    template <typename Lanes, typename SignedLanes> __attribute__((always_inline)) inline void MultiplyByAlpha(Lanes& v)
    {
        Lanes overflow = reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(v) < 0);
        v = static_cast<Lanes>(v + v) ^ (overflow & static_cast<uint8_t>(kFieldPolynomial & 0xFF));
    }

    template <typename Lanes, typename SignedLanes> __attribute__((always_inline)) inline void Multiply(Lanes& v, uint8_t factor)
    {
        Lanes product = {};
        for (int bit = 0; bit < 8; ++bit, MultiplyByAlpha<Lanes, SignedLanes>(v))
            if (factor >> bit & 1)
                product ^= v;
        v = product;
    }

    // Both parity symbols of Count vectors side by side, the data of position
    // i in `symbols(i)` (Chunks vectors of lanes), written out as the first
    // `bytes` lanes of p and of q.
    template <typename Lanes, typename SignedLanes, int Chunks, typename Symbols>
    __attribute__((always_inline)) inline void HornerParity(int positions, Symbols symbols, uint8_t* p, uint8_t* q, int bytes)
    {
        constexpr int kLaneBytes = sizeof(Lanes);
        uint8_t outP[kLaneBytes * Chunks], outQ[kLaneBytes * Chunks];
        // One chunk of lanes at a time, so that its two sums stay in registers.
        for (int k = 0; k < Chunks; ++k) {
            Lanes s0 = {}, s1 = {};
            for (int i = 0; i < positions; ++i) {
                Lanes x;
                std::memcpy(&x, symbols(i) + kLaneBytes * k, sizeof x);
                s0 ^= x;
                MultiplyByAlpha<Lanes, SignedLanes>(s1);
                s1 ^= x;
            }
            MultiplyByAlpha<Lanes, SignedLanes>(s1);
            MultiplyByAlpha<Lanes, SignedLanes>(s1);
            Lanes parityP = s0 ^ s1;
            Multiply<Lanes, SignedLanes>(parityP, kPFactor);
            Lanes parityQ = s0 ^ parityP;
            std::memcpy(outP + kLaneBytes * k, &parityP, kLaneBytes);
            std::memcpy(outQ + kLaneBytes * k, &parityQ, kLaneBytes);
        }
        std::memcpy(p, outP, size_t(bytes));
        std::memcpy(q, outQ, size_t(bytes));
    }

    // Word index of symbol Mq of diagonal Nq.
    constexpr int QWord(int mq, int nq) { return (44 * mq + 43 * nq) % kQWords; }

    // The Q symbols of position Mq of every diagonal into one row of the
    // gather buffer, each copy at addresses known when compiling.
    template <int Mq, size_t... Nq>
    __attribute__((always_inline)) inline void GatherPosition(const uint8_t* words, uint8_t* row, std::index_sequence<Nq...>)
    {
        ((std::memcpy(row + 2 * Nq, words + 2 * QWord(Mq, int(Nq)), 2)), ...);
        std::memset(row + 2 * sizeof...(Nq), 0, 64 - 2 * sizeof...(Nq));
    }

    template <size_t... Mq>
    __attribute__((always_inline)) inline void GatherQ(const uint8_t* words, uint8_t (*rows)[64], std::index_sequence<Mq...>)
    {
        (GatherPosition<int(Mq)>(words, rows[Mq], std::make_index_sequence<kQDiagonals> {}), ...);
    }

    // The parity of ComputeParity, compiled once for every processor and once
    // more for those with AVX2.
    template <typename Lanes, typename SignedLanes> __attribute__((always_inline)) inline void Parity(uint8_t raw[2352], bool zeroHeader)
    {
        constexpr int kLaneBytes = sizeof(Lanes);
        uint8_t header[4];
        std::memcpy(header, raw + kHeaderOffset, 4);
        if (zeroHeader)
            std::memset(raw + kHeaderOffset, 0, 4);

        // Byte b of word n is words[2n + b]. A P row is read as 96 bytes, the
        // last ten belonging to the next row (or, for the last row, to the
        // parity about to be written): those lanes are never stored.
        uint8_t* words = raw + kHeaderOffset;
        HornerParity<Lanes, SignedLanes, 96 / kLaneBytes>(
            kPRows, [&](int mp) { return words + 2 * kPColumns * mp; }, words + 2 * kPWords, words + 2 * (kPWords + kPColumns),
            2 * kPColumns);

        // The Q symbols of each position, all diagonals in a row (26 words
        // and padding to 64 bytes).
        alignas(16) uint8_t gathered[kQLength][64];
        GatherQ(words, gathered, std::make_index_sequence<kQLength> {});
        HornerParity<Lanes, SignedLanes, 64 / kLaneBytes>(
            kQLength, [&](int mq) { return gathered[mq]; }, words + 2 * kQWords, words + 2 * (kQWords + kQDiagonals), 2 * kQDiagonals);

        if (zeroHeader)
            std::memcpy(raw + kHeaderOffset, header, 4);
    }

    void PortableParity(uint8_t raw[2352], bool zeroHeader) { Parity<Lanes16, SignedLanes16>(raw, zeroHeader); }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) void Avx2Parity(uint8_t raw[2352], bool zeroHeader) { Parity<Lanes32, SignedLanes32>(raw, zeroHeader); }

    bool HasAvx2()
    {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
#endif

} // namespace

void ComputeParity(uint8_t raw[2352], bool zeroHeader)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return Avx2Parity(raw, zeroHeader);
#endif
    PortableParity(raw, zeroHeader);
}

} // namespace sorvanvr::cd
