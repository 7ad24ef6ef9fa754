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

#include "sorvanvr/CdSector.h"

namespace sorvanvr::cd {
namespace {

constexpr unsigned kFieldPolynomial = 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1

// Multiplication by alpha: a left shift, reduced by the field polynomial.
constexpr uint8_t TimesAlpha(uint8_t v) {
    unsigned shifted = static_cast<unsigned>(v) << 1;
    return static_cast<uint8_t>((shifted & 0x100u) ? shifted ^ kFieldPolynomial : shifted);
}

struct FieldTables {
    std::array<uint8_t, 255> exp{};  // exp[i] = alpha^i
    std::array<uint8_t, 256> log{};  // log[alpha^i] = i; log[0] unused
};

constexpr FieldTables MakeFieldTables() {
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

constexpr uint8_t Divide(uint8_t a, uint8_t b) {
    if (a == 0)
        return 0;
    int e = kField.log[a] - kField.log[b];
    return kField.exp[(e + 255) % 255];
}

// 1 / (1 + alpha), used for every parity pair.
constexpr uint8_t kPFactor = Divide(1, 1 ^ 2);

constexpr int kHeaderOffset = 12;
constexpr int kPWords = 1032;   // 24 rows x 43 columns
constexpr int kPColumns = 43, kPRows = 24;
constexpr int kQWords = 1118;   // 26 rows x 43 columns incl. P parity
constexpr int kQDiagonals = 26, kQLength = 43;

// Both parity symbols are linear in the data symbols. Writing the weight of
// symbol i as w_i = a^(n-1-i), the formulas above give
//     p = sum V(i) (1 + w_i) / (1 + a)
//     q = S0 + p = sum V(i) (1 + (1 + w_i) / (1 + a))
// so each data position contributes V(i) times two constants. The tables
// below hold those products for every position and byte value, the P
// product in the low byte of an entry and the Q product in the high byte:
// one lookup and one XOR per symbol, no multiplication at run time.

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0)
        return 0;
    return kField.exp[(kField.log[a] + kField.log[b]) % 255];
}

constexpr uint8_t Power(int e) {
    return kField.exp[e % 255];
}

template <int Count, int Length>
struct ProductTables {
    std::array<std::array<uint16_t, 256>, Count> pq{};
};

// Count data positions of vectors of Length symbols (Count = Length - 2).
template <int Count, int Length>
constexpr ProductTables<Count, Length> MakeProductTables() {
    ProductTables<Count, Length> t;
    for (int i = 0; i < Count; ++i) {
        uint8_t w = Power(Length - 1 - i);
        uint8_t cp = Multiply(static_cast<uint8_t>(1 ^ w), kPFactor);
        uint8_t cq = static_cast<uint8_t>(1 ^ cp);
        for (int v = 0; v < 256; ++v)
            t.pq[i][v] = static_cast<uint16_t>(Multiply(static_cast<uint8_t>(v), cp)
                | Multiply(static_cast<uint8_t>(v), cq) << 8);
    }
    return t;
}

constexpr auto kPProducts = MakeProductTables<kPRows, kPRows + 2>();
constexpr auto kQProducts = MakeProductTables<kQLength, kQLength + 2>();

// Word index of symbol Mq of diagonal Nq.
struct QIndexTable {
    std::array<std::array<uint16_t, kQLength>, kQDiagonals> word{};  // [Nq][Mq]
};
constexpr QIndexTable MakeQIndexTable() {
    QIndexTable t;
    for (int nq = 0; nq < kQDiagonals; ++nq)
        for (int mq = 0; mq < kQLength; ++mq)
            t.word[nq][mq] = static_cast<uint16_t>((44 * mq + 43 * nq) % kQWords);
    return t;
}
constexpr QIndexTable kQIndex = MakeQIndexTable();

} // namespace

void ComputeParity(uint8_t raw[2352], bool zeroHeader) {
    uint8_t header[4];
    std::memcpy(header, raw + kHeaderOffset, 4);
    if (zeroHeader)
        std::memset(raw + kHeaderOffset, 0, 4);

    // Byte b of word n is words[2n + b]; both planes are coded side by side,
    // each column's and diagonal's two sums kept in registers.
    uint8_t* words = raw + kHeaderOffset;
    for (int np = 0; np < kPColumns; ++np) {
        uint16_t even = 0, odd = 0;
        const uint8_t* w = words + 2 * np;
        for (int mp = 0; mp < kPRows; ++mp, w += 2 * kPColumns) {
            even ^= kPProducts.pq[mp][w[0]];
            odd ^= kPProducts.pq[mp][w[1]];
        }
        uint8_t* p = words + 2 * (kPWords + np);
        uint8_t* q = words + 2 * (kPWords + kPColumns + np);
        p[0] = static_cast<uint8_t>(even);
        p[1] = static_cast<uint8_t>(odd);
        q[0] = static_cast<uint8_t>(even >> 8);
        q[1] = static_cast<uint8_t>(odd >> 8);
    }
    for (int nq = 0; nq < kQDiagonals; ++nq) {
        uint16_t even = 0, odd = 0;
        const auto& index = kQIndex.word[nq];
        for (int mq = 0; mq < kQLength; ++mq) {
            const uint8_t* w = words + 2 * index[mq];
            even ^= kQProducts.pq[mq][w[0]];
            odd ^= kQProducts.pq[mq][w[1]];
        }
        uint8_t* p = words + 2 * (kQWords + nq);
        uint8_t* q = words + 2 * (kQWords + kQDiagonals + nq);
        p[0] = static_cast<uint8_t>(even);
        p[1] = static_cast<uint8_t>(odd);
        q[0] = static_cast<uint8_t>(even >> 8);
        q[1] = static_cast<uint8_t>(odd >> 8);
    }

    if (zeroHeader)
        std::memcpy(raw + kHeaderOffset, header, 4);
}

} // namespace sorvanvr::cd
