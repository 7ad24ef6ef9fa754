#include "device/CSorvan_SectorEncoder.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "device/SectorCodeTables.h"

// Sector geometry (ECMA-130 clause 14 and Annex A). The parity covers the
// sector from its header on (offset 12), as 16-bit words: the two bytes of a
// word belong to two independent codes, b = 0 and b = 1.
//
// P: the 1032 words of bytes 12-2075 form 24 rows of 43 words; column w
//    (0-42) is one vector, symbols at 12 + 2w + b + 86i (i = 0-23). Its parity
//    bytes go to 2076 + 2w + b and 2076 + 86 + 2w + b.
// Q: the 1118 words of bytes 12-2247 (P included) are read along 26
//    diagonals; diagonal j (0-25) has symbols at
//    12 + ((86j + 88k) mod 2236) + b (k = 0-42). Its parity bytes go to
//    2248 + 2j + b and 2248 + 52 + 2j + b.
namespace {

constexpr LONG HEADER_OFFSET = 12;
constexpr LONG BLOCK_SIZE = 2236; // bytes 12-2247
constexpr LONG P_VECTORS = 43;    // words per row, columns of P
constexpr LONG P_DATA = 24;
constexpr LONG P_ROW_SIZE = 2 * P_VECTORS; // 86
constexpr LONG Q_VECTORS = 26;
constexpr LONG Q_DATA = 43;
constexpr LONG Q_INDEX_SIZE = 6020;
constexpr LONG MODE2_SUBHEADER_OFFSET = 16;

constexpr UCHAR SYNC[12] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };

// The largest Q position looked up must lie inside the index table.
static_assert(86 * (Q_VECTORS - 1) + 88 * (Q_DATA - 1) < Q_INDEX_SIZE);
static_assert(HEADER_OFFSET + BLOCK_SIZE == CSorvan_SectorEncoder::PARITY_Q_OFFSET);
static_assert(HEADER_OFFSET + P_DATA * P_ROW_SIZE == CSorvan_SectorEncoder::PARITY_P_OFFSET);
static_assert(2 * P_ROW_SIZE == CSorvan_SectorEncoder::PARITY_P_SIZE);
static_assert(4 * Q_VECTORS == CSorvan_SectorEncoder::PARITY_Q_SIZE);

ULONG EdcBytewise(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length, ULONG p__ULONG__Crc = 0)
{
    for (LONG l__LONG__I = 0; l__LONG__I < p__LONG__Length; l__LONG__I++)
        p__ULONG__Crc = (p__ULONG__Crc >> 8) ^ sector_code::EDC_TABLE[(p__ULONG__Crc ^ p__PUCHAR__Bytes[l__LONG__I]) & 0xFF];
    return p__ULONG__Crc;
}

inline ULONG LoadLittleEndian32(const UCHAR* p__PUCHAR__Bytes)
{
    return static_cast<ULONG>(p__PUCHAR__Bytes[0]) | static_cast<ULONG>(p__PUCHAR__Bytes[1]) << 8
        | static_cast<ULONG>(p__PUCHAR__Bytes[2]) << 16 | static_cast<ULONG>(p__PUCHAR__Bytes[3]) << 24;
}

constexpr ULONG EDC_POLYNOMIAL = sector_code::EDC_POLYNOMIAL_REFLECTED; // bit 31 is x^0, bit 0 is x^31

// a(x) * b(x) mod the EDC polynomial, both reflected.
constexpr ULONG MultiplyModEdc(ULONG p__ULONG__A, ULONG p__ULONG__B)
{
    ULONG l__ULONG__Product = 0;
    for (ULONG l__ULONG__Bit = 0x80000000u; l__ULONG__Bit; l__ULONG__Bit >>= 1) {
        if (p__ULONG__A & l__ULONG__Bit)
            l__ULONG__Product ^= p__ULONG__B;
        p__ULONG__B = (p__ULONG__B & 1) ? (p__ULONG__B >> 1) ^ EDC_POLYNOMIAL : p__ULONG__B >> 1;
    }
    return l__ULONG__Product;
}

// x^(8n) mod the EDC polynomial: what n zero bytes do to the register.
constexpr ULONG ShiftByBytes(LONG p__LONG__Bytes)
{
    ULONG l__ULONG__Power = 0x80000000u; // x^0
    for (LONG l__LONG__I = 0; l__LONG__I < 8 * p__LONG__Bytes; l__LONG__I++)
        l__ULONG__Power = (l__ULONG__Power & 1) ? (l__ULONG__Power >> 1) ^ EDC_POLYNOMIAL : l__ULONG__Power >> 1;
    return l__ULONG__Power;
}

// The register after eight more bytes, through the eight slice tables at
// once (the eight lookups do not wait on each other).
inline ULONG EdcStep8(ULONG p__ULONG__Crc, const UCHAR* p__PUCHAR__Bytes)
{
    const auto& T = sector_code::EDC_SLICE_TABLES;
    const ULONG l__ULONG__One = p__ULONG__Crc ^ LoadLittleEndian32(p__PUCHAR__Bytes);
    const ULONG l__ULONG__Two = LoadLittleEndian32(p__PUCHAR__Bytes + 4);
    return T[7][l__ULONG__One & 0xFF] ^ T[6][(l__ULONG__One >> 8) & 0xFF] ^ T[5][(l__ULONG__One >> 16) & 0xFF] ^ T[4][l__ULONG__One >> 24]
        ^ T[3][l__ULONG__Two & 0xFF] ^ T[2][(l__ULONG__Two >> 8) & 0xFF] ^ T[1][(l__ULONG__Two >> 16) & 0xFF] ^ T[0][l__ULONG__Two >> 24];
}

// The EDC of one of the three ranges: its two halves run side by side eight
// bytes a step, so that one chain of dependent lookups does not hold up the
// processor, and are joined by what the second half's length does to the
// first (the EDC has no initial value and no final inversion, so it is
// linear); the bytes past the last full step of the second half go one by one.
template <LONG Length> ULONG EdcOfRange(const UCHAR* p__PUCHAR__Bytes)
{
    constexpr LONG FIRST = (Length / 2) & ~7;
    constexpr LONG SECOND = Length - FIRST;
    constexpr LONG STEPS = FIRST / 8;
    constexpr ULONG SHIFT = ShiftByBytes(SECOND);
    static_assert(SECOND >= FIRST && SECOND - FIRST < 16);
    const UCHAR* a = p__PUCHAR__Bytes;
    const UCHAR* b = p__PUCHAR__Bytes + FIRST;
    ULONG l__A = 0, l__B = 0;
    for (LONG l__LONG__I = 0; l__LONG__I < STEPS; l__LONG__I++, a += 8, b += 8) {
        l__A = EdcStep8(l__A, a);
        l__B = EdcStep8(l__B, b);
    }
    LONG l__LONG__Left = SECOND - FIRST;
    if (l__LONG__Left >= 8) {
        l__B = EdcStep8(l__B, b);
        b += 8;
        l__LONG__Left -= 8;
    }
    l__B = EdcBytewise(b, l__LONG__Left, l__B);
    return (l__A ? MultiplyModEdc(l__A, SHIFT) : 0) ^ l__B;
}

#if defined(__x86_64__)
// The EDC by folding with carry-less multiplication, where the processor
// has it. The EDC of a message is its polynomial times x^32 modulo the
// generator P (no initial value, no final inversion), so a 16-byte block
// X followed by n more bits of message can be replaced by X x^n mod P: in
// the reflected bit order of the register, the block's low and high 64-bit
// halves are the coefficients of x^127..x^64 and x^63..x^0, and each half
// times a constant folds it forward (a carry-less product of two reflected
// operands comes out one place high, so the constants are x^(n+63) and
// x^(n-1) mod P). Four blocks go 64 bytes a step side by side, then fold
// into one; the sixteen bytes left, congruent to everything before, and the
// last bytes after them go through the tables.
constexpr uint64_t FoldConstant(LONG p__LONG__Exponent)
{
    ULONG l__ULONG__Power = 0x80000000u; // x^0, reflected
    for (LONG l__LONG__I = 0; l__LONG__I < p__LONG__Exponent; l__LONG__I++)
        l__ULONG__Power = (l__ULONG__Power & 1) ? (l__ULONG__Power >> 1) ^ EDC_POLYNOMIAL : l__ULONG__Power >> 1;
    return static_cast<uint64_t>(l__ULONG__Power) << 32;
}

__attribute__((target("pclmul,sse2"))) inline __m128i FoldBlock(__m128i p__Block, __m128i p__Constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(p__Block, p__Constants, 0x00), _mm_clmulepi64_si128(p__Block, p__Constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) ULONG FoldedEdc(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length)
{
    const __m128i l__By64 = _mm_set_epi64x(static_cast<int64_t>(FoldConstant(511)), static_cast<int64_t>(FoldConstant(575)));
    const __m128i l__By16 = _mm_set_epi64x(static_cast<int64_t>(FoldConstant(127)), static_cast<int64_t>(FoldConstant(191)));
    auto l__Load = [&](LONG p__LONG__At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p__PUCHAR__Bytes + p__LONG__At)); };
    __m128i x0 = l__Load(0), x1 = l__Load(16), x2 = l__Load(32), x3 = l__Load(48);
    LONG l__LONG__At = 64;
    for (; l__LONG__At + 64 <= p__LONG__Length; l__LONG__At += 64) {
        x0 = _mm_xor_si128(FoldBlock(x0, l__By64), l__Load(l__LONG__At));
        x1 = _mm_xor_si128(FoldBlock(x1, l__By64), l__Load(l__LONG__At + 16));
        x2 = _mm_xor_si128(FoldBlock(x2, l__By64), l__Load(l__LONG__At + 32));
        x3 = _mm_xor_si128(FoldBlock(x3, l__By64), l__Load(l__LONG__At + 48));
    }
    __m128i x = _mm_xor_si128(FoldBlock(x0, l__By16), x1);
    x = _mm_xor_si128(FoldBlock(x, l__By16), x2);
    x = _mm_xor_si128(FoldBlock(x, l__By16), x3);
    for (; l__LONG__At + 16 <= p__LONG__Length; l__LONG__At += 16)
        x = _mm_xor_si128(FoldBlock(x, l__By16), l__Load(l__LONG__At));
    alignas(16) UCHAR l__UCHAR__Left[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l__UCHAR__Left), x);
    const ULONG l__ULONG__Crc = EdcStep8(EdcStep8(0, l__UCHAR__Left), l__UCHAR__Left + 8);
    return EdcBytewise(p__PUCHAR__Bytes + l__LONG__At, p__LONG__Length - l__LONG__At, l__ULONG__Crc);
}

bool CanFoldEdc()
{
    static const bool l__bool__Can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return l__bool__Can;
}
#endif

ULONG Edc(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length)
{
#if defined(__x86_64__)
    if (p__LONG__Length >= 64 && CanFoldEdc())
        return FoldedEdc(p__PUCHAR__Bytes, p__LONG__Length);
#endif
    switch (p__LONG__Length) {
    case 2064:
        return EdcOfRange<2064>(p__PUCHAR__Bytes);
    case 2056:
        return EdcOfRange<2056>(p__PUCHAR__Bytes);
    case 2332:
        return EdcOfRange<2332>(p__PUCHAR__Bytes);
    }
    return EdcBytewise(p__PUCHAR__Bytes, p__LONG__Length);
}

struct EdcRange {
    LONG m__LONG__Start;
    LONG m__LONG__Length; // the EDC field follows the range
};

EdcRange EdcRangeOf(LONG p__LONG__Form)
{
    switch (p__LONG__Form) {
    case CSorvan_SectorEncoder::MODE1:
        return { 0, 2064 };
    case CSorvan_SectorEncoder::MODE2_FORM1:
        return { 16, 2056 };
    case CSorvan_SectorEncoder::MODE2_FORM2:
        return { 16, 2332 };
    }
    CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_SectorEncoder::ComputeEdc(): Unknown sector form %ld!!!", p__LONG__Form);
}

// The Q vector (diagonal, position) that holds a word of the block: the
// two header words of a Mode 2 sector are taken out of the parity again
// after it has been computed over the sector as it is, instead of copying
// the sector to zero them (the parity is linear in every symbol).
struct QPlace {
    LONG m__LONG__Diagonal;
    LONG m__LONG__K;
};
constexpr QPlace QPlaceOf(LONG p__LONG__Offset)
{
    for (LONG j = 0; j < Q_VECTORS; j++)
        for (LONG k = 0; k < Q_DATA; k++)
            if ((86 * j + 88 * k) % BLOCK_SIZE == p__LONG__Offset)
                return { j, k };
    return { -1, -1 };
}
constexpr QPlace HEADER_WORD_0 = QPlaceOf(0), HEADER_WORD_1 = QPlaceOf(2);
static_assert(HEADER_WORD_0.m__LONG__Diagonal >= 0 && HEADER_WORD_1.m__LONG__Diagonal >= 0);

// Checking a sector does not need its parity recomputed: a vector is a
// code word exactly when both of the code's check equations hold for it,
//     S0 = sum v_i = 0   and   S1 = sum v_i * alpha^(N-1-i) = 0,
// and the stored parity equals the computed one exactly when they hold (the
// two equations fix the two parity symbols). S1 is taken by Horner's rule,
// S1 := S1 * alpha + v_i, so the whole check is XORs and doublings in the
// field, done here on eight symbols (eight vectors) at a time in a 64-bit
// word; which byte of the word is which vector does not matter, as every
// byte is handled alike.
inline uint64_t LoadWord(const UCHAR* p__PUCHAR__Bytes)
{
    uint64_t l__Word;
    memcpy(&l__Word, p__PUCHAR__Bytes, sizeof(l__Word));
    return l__Word;
}

// Each byte times alpha in GF(2^8) (field polynomial 0x11D).
inline uint64_t TimesAlpha(uint64_t p__Word)
{
    const uint64_t l__High = (p__Word >> 7) & 0x0101010101010101ull;
    return ((p__Word & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (l__High * 0x1D);
}

constexpr LONG P_ROWS = P_DATA + 2;                // 24 data rows, then the two parity rows
constexpr LONG P_ROW_WORDS = (P_ROW_SIZE + 7) / 8; // 11: the last word runs 2 bytes past the row
constexpr LONG Q_ROW_SIZE = 2 * Q_VECTORS;         // 52 bytes: one symbol pair per diagonal
constexpr LONG Q_ROW_WORDS = (Q_ROW_SIZE + 7) / 8; // 7
static_assert(P_ROWS * P_ROW_SIZE == BLOCK_SIZE);
// The last row's last word ends inside the sector.
static_assert(HEADER_OFFSET + (P_ROWS - 1) * P_ROW_SIZE + 8 * P_ROW_WORDS <= CSorvan_SectorEncoder::SECTOR_SIZE);

// The rows of the block (bytes 12-2247 as 26 rows of 86 bytes): the sector's
// own bytes, but for a Mode 2 sector row 0 is a copy with the header zeroed.
struct BlockRows {
    const UCHAR* m__PUCHAR__Row[P_ROWS];
    UCHAR m__UCHAR__Row0[8 * P_ROW_WORDS];

    BlockRows(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader)
    {
        for (LONG r = 0; r < P_ROWS; r++)
            m__PUCHAR__Row[r] = p__PUCHAR__Block + r * P_ROW_SIZE;
        if (p__BOOLEAN__ZeroHeader) {
            memcpy(m__UCHAR__Row0, p__PUCHAR__Block, sizeof(m__UCHAR__Row0));
            memset(m__UCHAR__Row0, 0, 4);
            m__PUCHAR__Row[0] = m__UCHAR__Row0;
        }
    }
};

// P: column vectors, so row i of the block is symbol i of all 86 vectors.
// Up to four words at a time down all the rows, so that their sums stay in
// registers; the last word's two bytes past the row are left out at the end.
template <LONG Words> uint64_t PSyndromesOfWords(const BlockRows& p__Rows, LONG p__LONG__FirstWord)
{
    uint64_t l__S0[Words] = {}, l__S1[Words] = {};
    for (LONG r = 0; r < P_ROWS; r++) {
        const UCHAR* l__PUCHAR__Row = p__Rows.m__PUCHAR__Row[r] + 8 * p__LONG__FirstWord;
#pragma GCC unroll 4
        for (LONG w = 0; w < Words; w++) {
            const uint64_t l__Symbols = LoadWord(l__PUCHAR__Row + 8 * w);
            l__S0[w] ^= l__Symbols;
            l__S1[w] = TimesAlpha(l__S1[w]) ^ l__Symbols;
        }
    }
    uint64_t l__Any = 0;
    for (LONG w = 0; w < Words; w++) {
        uint64_t l__Both = l__S0[w] | l__S1[w];
        if (p__LONG__FirstWord + w == P_ROW_WORDS - 1) {
            UCHAR l__UCHAR__Bytes[8];
            memcpy(l__UCHAR__Bytes, &l__Both, 8);
            memset(l__UCHAR__Bytes + (P_ROW_SIZE - 8 * (P_ROW_WORDS - 1)), 0, 8 * P_ROW_WORDS - P_ROW_SIZE);
            memcpy(&l__Both, l__UCHAR__Bytes, 8);
        }
        l__Any |= l__Both;
    }
    return l__Any;
}

#if defined(__x86_64__)
// The same P sums on 32 symbols at a time where the processor has AVX2:
// each row of 86 bytes as three 32-byte words (the last runs 10 bytes past
// the row, still inside the sector, and is left out at the end); the header
// of a Mode 2 sector masked out of row 0 instead of copied.
__attribute__((target("avx2"))) inline __m256i TimesAlphaAvx2(__m256i p__Word)
{
    const __m256i l__High = _mm256_cmpgt_epi8(_mm256_setzero_si256(), p__Word);
    return _mm256_xor_si256(_mm256_add_epi8(p__Word, p__Word), _mm256_and_si256(l__High, _mm256_set1_epi8(0x1D)));
}

__attribute__((target("avx2"))) bool PVectorsHoldAvx2(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader)
{
    static_assert(3 * 32 - P_ROW_SIZE == 10);
    __m256i l__S0[3], l__S1[3];
    for (LONG w = 0; w < 3; w++)
        l__S0[w] = l__S1[w] = _mm256_setzero_si256();
    for (LONG r = 0; r < P_ROWS; r++) {
        const UCHAR* l__PUCHAR__Row = p__PUCHAR__Block + r * P_ROW_SIZE;
        for (LONG w = 0; w < 3; w++) {
            __m256i l__Symbols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l__PUCHAR__Row + 32 * w));
            if (r == 0 && w == 0 && p__BOOLEAN__ZeroHeader)
                l__Symbols = _mm256_and_si256(l__Symbols, _mm256_set_epi32(-1, -1, -1, -1, -1, -1, -1, 0));
            l__S0[w] = _mm256_xor_si256(l__S0[w], l__Symbols);
            l__S1[w] = _mm256_xor_si256(TimesAlphaAvx2(l__S1[w]), l__Symbols);
        }
    }
    // The ten lanes past the row: bytes 22-31 of the last word.
    const __m256i l__Row = _mm256_set_epi32(0, 0, 0xFFFF, -1, -1, -1, -1, -1);
    __m256i l__Any = _mm256_or_si256(_mm256_or_si256(l__S0[0], l__S1[0]), _mm256_or_si256(l__S0[1], l__S1[1]));
    l__Any = _mm256_or_si256(l__Any, _mm256_and_si256(_mm256_or_si256(l__S0[2], l__S1[2]), l__Row));
    return _mm256_testz_si256(l__Any, l__Any) != 0;
}

bool CanUseAvx2()
{
    static const bool l__bool__Can = __builtin_cpu_supports("avx2");
    return l__bool__Can;
}
#endif

bool PVectorsHold(const BlockRows& p__Rows)
{
    static_assert(P_ROW_WORDS == 11);
    return (PSyndromesOfWords<4>(p__Rows, 0) | PSyndromesOfWords<4>(p__Rows, 4) | PSyndromesOfWords<3>(p__Rows, 8)) == 0;
}

// The P check the processor runs fastest.
bool PVectorsHoldOf(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader, const BlockRows& p__Rows)
{
#if defined(__x86_64__)
    if (CanUseAvx2())
        return PVectorsHoldAvx2(p__PUCHAR__Block, p__BOOLEAN__ZeroHeader);
#else
    (void)p__PUCHAR__Block;
    (void)p__BOOLEAN__ZeroHeader;
#endif
    return PVectorsHold(p__Rows);
}

// Q: symbol k of diagonal j lies at block offset (86j + 88k) mod 2236, that
// is row (j + k) mod 26, word column k. Symbol k of all 26 diagonals is
// gathered from word column k straight into the words (four diagonals, two
// bytes each, to a word; the last word holds two), then the two parity rows
// at 2248 and 2300, laid into words the same way, are symbols 43 and 44.
inline uint64_t Pair(const UCHAR* p__PUCHAR__Bytes)
{
    return static_cast<uint64_t>(p__PUCHAR__Bytes[0]) | static_cast<uint64_t>(p__PUCHAR__Bytes[1]) << 8;
}

// The Q sums of the diagonals of words p__LONG__FirstWord on (four diagonals,
// two bytes each, to a word; the last word holds two): symbol k of each
// gathered from word column k of its row, then the two parity rows, laid
// into words the same way, as symbols 43 and 44. p__Rows: the block's rows
// twice over, so that row (j + k) mod 26 is entry j + k mod 26.
template <LONG Words> uint64_t QSyndromesOfWords(const UCHAR* const* p__Rows, const UCHAR* p__PUCHAR__Sector, LONG p__LONG__FirstWord)
{
    uint64_t l__S0[Words] = {}, l__S1[Words] = {};
    auto l__Step = [&](auto p__SymbolOf) {
#pragma GCC unroll 4
        for (LONG w = 0; w < Words; w++) {
            const LONG j = 4 * (p__LONG__FirstWord + w);
            uint64_t l__Word = Pair(p__SymbolOf(j)) | Pair(p__SymbolOf(j + 1)) << 16;
            if (j + 2 < Q_VECTORS)
                l__Word |= Pair(p__SymbolOf(j + 2)) << 32 | Pair(p__SymbolOf(j + 3)) << 48;
            l__S0[w] ^= l__Word;
            l__S1[w] = TimesAlpha(l__S1[w]) ^ l__Word;
        }
    };
    for (LONG k = 0; k < Q_DATA; k++) {
        const UCHAR* const* l__From = p__Rows + k % P_ROWS;
        const LONG l__LONG__Column = 2 * k;
        l__Step([=](LONG j) { return l__From[j] + l__LONG__Column; });
    }
    for (LONG l__LONG__Parity = 0; l__LONG__Parity < 2; l__LONG__Parity++) {
        const UCHAR* l__PUCHAR__Row = p__PUCHAR__Sector + CSorvan_SectorEncoder::PARITY_Q_OFFSET + l__LONG__Parity * Q_ROW_SIZE;
        l__Step([=](LONG j) { return l__PUCHAR__Row + 2 * j; });
    }
    // The lanes past the last diagonal stay zero.
    uint64_t l__Any = 0;
    for (LONG w = 0; w < Words; w++)
        l__Any |= l__S0[w] | l__S1[w];
    return l__Any;
}

bool QVectorsHold(const BlockRows& p__Rows, const UCHAR* p__PUCHAR__Sector)
{
    const UCHAR* l__Rows[2 * P_ROWS];
    for (LONG r = 0; r < P_ROWS; r++)
        l__Rows[r] = l__Rows[P_ROWS + r] = p__Rows.m__PUCHAR__Row[r];
    static_assert(Q_ROW_WORDS == 7);
    return (QSyndromesOfWords<4>(l__Rows, p__PUCHAR__Sector, 0) | QSyndromesOfWords<3>(l__Rows, p__PUCHAR__Sector, 4)) == 0;
}

#if defined(__x86_64__)
// The Q sums with AVX2. Symbol k of diagonal j lies at block offset
// 86j + 88k (mod 2236), so the 16 words of one 32-byte load at 86j0 + 88t
// are symbol t + i of diagonal j0 - i (i = 0-15): each word of the load
// walks its own diagonal, one symbol further at each step of 88 bytes, and
// Horner's rule runs on all of them at once. A word takes part from the
// step at which its diagonal's symbol 0 comes by to the one at which symbol
// 42 does (a sliding mask); the steps after that multiply its sum by alpha
// once more each, i times for word i, which the two parity symbols are
// brought up to before they join (alpha has an inverse: a sum times a
// power of alpha is zero exactly when the sum is). The block is read from
// four copies of itself, so that no offset needs reducing; a Mode 2
// sector's header is zeroed in the copies.
constexpr LONG Q_COPY_BASE = BLOCK_SIZE;
constexpr LONG Q_FIRST_STEP = -15;
constexpr LONG Q_LAST_STEP = Q_DATA - 1;
static_assert(Q_COPY_BASE + 86 * 9 + 88 * Q_FIRST_STEP >= 0);
static_assert(Q_COPY_BASE + 86 * (Q_VECTORS - 1) + 88 * Q_LAST_STEP + 32 <= 4 * BLOCK_SIZE);

// Word i (both bytes) of X times alpha^i.
__attribute__((target("avx2"))) inline __m256i TimesAlphaToTheLane(__m256i p__Words)
{
    const __m256i l__Lane = _mm256_set_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m256i l__Result = _mm256_setzero_si256();
    __m256i l__Power = p__Words;
    for (short l__short__Lane = 0; l__short__Lane < 16; l__short__Lane++) {
        l__Result = _mm256_or_si256(l__Result, _mm256_and_si256(l__Power, _mm256_cmpeq_epi16(l__Lane, _mm256_set1_epi16(l__short__Lane))));
        l__Power = TimesAlphaAvx2(l__Power);
    }
    return l__Result;
}

// The Q sums of the 16 diagonals j0 - i, zero in the words past the first
// `valid` ones left out.
__attribute__((target("avx2"))) __m256i QSyndromesAvx2(const UCHAR* p__PUCHAR__Copies, const UCHAR* p__PUCHAR__Sector, LONG p__LONG__J0)
{
    // Word x of the window: taking part while 0 <= t + i <= 42.
    alignas(32) static constexpr auto Window = [] {
        std::array<uint16_t, 16 + (Q_LAST_STEP - Q_FIRST_STEP + 1) + 16> l__Words {};
        for (LONG x = 0; x < static_cast<LONG>(l__Words.size()); x++)
            l__Words[x] = (x + Q_FIRST_STEP >= 0 && x + Q_FIRST_STEP <= Q_LAST_STEP) ? 0xFFFF : 0;
        return l__Words;
    }();
    __m256i l__S0 = _mm256_setzero_si256(), l__S1 = _mm256_setzero_si256();
    const UCHAR* l__PUCHAR__At = p__PUCHAR__Copies + Q_COPY_BASE + 86 * p__LONG__J0 + 88 * Q_FIRST_STEP;
    for (LONG t = Q_FIRST_STEP; t <= Q_LAST_STEP; t++, l__PUCHAR__At += 88) {
        const __m256i l__Mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Window.data() + (t - Q_FIRST_STEP)));
        const __m256i l__Symbols = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l__PUCHAR__At)), l__Mask);
        l__S0 = _mm256_xor_si256(l__S0, l__Symbols);
        l__S1 = _mm256_xor_si256(TimesAlphaAvx2(l__S1), l__Symbols);
    }
    // The parity symbols 43 and 44 of diagonal j0 - i in word i.
    alignas(32) uint16_t l__Parity[2][16] = {};
    for (LONG i = 0; i < 16 && p__LONG__J0 - i >= 0; i++)
        for (LONG l__LONG__Row = 0; l__LONG__Row < 2; l__LONG__Row++)
            memcpy(&l__Parity[l__LONG__Row][i],
                p__PUCHAR__Sector + CSorvan_SectorEncoder::PARITY_Q_OFFSET + l__LONG__Row * Q_ROW_SIZE + 2 * (p__LONG__J0 - i), 2);
    const __m256i l__P43 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l__Parity[0]));
    const __m256i l__P44 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l__Parity[1]));
    l__S0 = _mm256_xor_si256(l__S0, _mm256_xor_si256(l__P43, l__P44));
    l__S1 = _mm256_xor_si256(
        TimesAlphaAvx2(_mm256_xor_si256(TimesAlphaAvx2(l__S1), TimesAlphaToTheLane(l__P43))), TimesAlphaToTheLane(l__P44));
    return _mm256_or_si256(l__S0, l__S1);
}

__attribute__((target("avx2"))) bool QVectorsHoldAvx2(const UCHAR* p__PUCHAR__Sector, BOOLEAN p__BOOLEAN__ZeroHeader)
{
    alignas(32) UCHAR l__UCHAR__Copies[4 * BLOCK_SIZE];
    for (LONG l__LONG__Copy = 0; l__LONG__Copy < 4; l__LONG__Copy++) {
        memcpy(l__UCHAR__Copies + l__LONG__Copy * BLOCK_SIZE, p__PUCHAR__Sector + HEADER_OFFSET, BLOCK_SIZE);
        if (p__BOOLEAN__ZeroHeader)
            memset(l__UCHAR__Copies + l__LONG__Copy * BLOCK_SIZE, 0, 4);
    }
    // Diagonals 25 to 10, then 9 to 0 in the first ten words.
    const __m256i l__Low = QSyndromesAvx2(l__UCHAR__Copies, p__PUCHAR__Sector, 9);
    const __m256i l__Valid = _mm256_set_epi32(0, 0, 0, -1, -1, -1, -1, -1);
    const __m256i l__Any
        = _mm256_or_si256(QSyndromesAvx2(l__UCHAR__Copies, p__PUCHAR__Sector, Q_VECTORS - 1), _mm256_and_si256(l__Low, l__Valid));
    return _mm256_testz_si256(l__Any, l__Any) != 0;
}
#endif

// The Q check the processor runs fastest.
bool QVectorsHoldOf(const BlockRows& p__Rows, const UCHAR* p__PUCHAR__Sector, BOOLEAN p__BOOLEAN__ZeroHeader)
{
#if defined(__x86_64__)
    if (CanUseAvx2())
        return QVectorsHoldAvx2(p__PUCHAR__Sector, p__BOOLEAN__ZeroHeader);
#else
    (void)p__BOOLEAN__ZeroHeader;
#endif
    return QVectorsHold(p__Rows, p__PUCHAR__Sector);
}

// Filling: the sums over the data symbols alone (P: rows 0-23; Q: the 43
// symbols of each diagonal), S1 carried on over the two parity positions as
// if they were zero, so that p0 = (S0 + S1) / (1 + alpha) and p1 = S0 + p0.
template <LONG Words> void PDataSums(const BlockRows& p__Rows, LONG p__LONG__FirstWord, uint64_t* p__S0, uint64_t* p__S1)
{
    uint64_t l__S0[Words] = {}, l__S1[Words] = {};
    for (LONG r = 0; r < P_DATA; r++) {
        const UCHAR* l__PUCHAR__Row = p__Rows.m__PUCHAR__Row[r] + 8 * p__LONG__FirstWord;
#pragma GCC unroll 4
        for (LONG w = 0; w < Words; w++) {
            const uint64_t l__Symbols = LoadWord(l__PUCHAR__Row + 8 * w);
            l__S0[w] ^= l__Symbols;
            l__S1[w] = TimesAlpha(l__S1[w]) ^ l__Symbols;
        }
    }
    for (LONG w = 0; w < Words; w++) {
        p__S0[p__LONG__FirstWord + w] = l__S0[w];
        p__S1[p__LONG__FirstWord + w] = TimesAlpha(TimesAlpha(l__S1[w]));
    }
}

template <LONG Words> void QDataSums(const UCHAR* const* p__Rows, LONG p__LONG__FirstWord, uint64_t* p__S0, uint64_t* p__S1)
{
    uint64_t l__S0[Words] = {}, l__S1[Words] = {};
    for (LONG k = 0; k < Q_DATA; k++) {
        const UCHAR* const* l__From = p__Rows + k % P_ROWS;
        const LONG l__LONG__Column = 2 * k;
#pragma GCC unroll 4
        for (LONG w = 0; w < Words; w++) {
            const LONG j = 4 * (p__LONG__FirstWord + w);
            uint64_t l__Word = Pair(l__From[j] + l__LONG__Column) | Pair(l__From[j + 1] + l__LONG__Column) << 16;
            if (j + 2 < Q_VECTORS)
                l__Word |= Pair(l__From[j + 2] + l__LONG__Column) << 32 | Pair(l__From[j + 3] + l__LONG__Column) << 48;
            l__S0[w] ^= l__Word;
            l__S1[w] = TimesAlpha(l__S1[w]) ^ l__Word;
        }
    }
    for (LONG w = 0; w < Words; w++) {
        p__S0[p__LONG__FirstWord + w] = l__S0[w];
        p__S1[p__LONG__FirstWord + w] = TimesAlpha(TimesAlpha(l__S1[w]));
    }
}

bool IsMode2(const UCHAR* p__PUCHAR__Sector) { return p__PUCHAR__Sector[15] == 2; }

} // namespace

CSorvan_SectorEncoder::CSorvan_SectorEncoder()
{
    static_assert(sizeof(m__UCHAR__ParityPMultiply) + sizeof(m__UCHAR__ParityQMultiply) == 34304);
    static_assert(sizeof(m__LONG__ParityQIndex) == 6020 * 4);
    for (LONG l__LONG__Row = 0; l__LONG__Row < 2; l__LONG__Row++) {
        for (LONG l__LONG__K = 0; l__LONG__K < P_DATA; l__LONG__K++) {
            const unsigned l__ULONG__Exponent = sector_code::PARITY_P_COEFFICIENTS[l__LONG__Row][l__LONG__K];
            m__UCHAR__ParityPMultiply[l__LONG__Row][l__LONG__K][0] = 0;
            for (unsigned l__ULONG__X = 1; l__ULONG__X < 256; l__ULONG__X++)
                m__UCHAR__ParityPMultiply[l__LONG__Row][l__LONG__K][l__ULONG__X]
                    = sector_code::GF_EXP[(sector_code::GF_LOG[l__ULONG__X] + l__ULONG__Exponent) % 255];
        }
        for (LONG l__LONG__K = 0; l__LONG__K < Q_DATA; l__LONG__K++) {
            const unsigned l__ULONG__Exponent = sector_code::PARITY_Q_COEFFICIENTS[l__LONG__Row][l__LONG__K];
            m__UCHAR__ParityQMultiply[l__LONG__Row][l__LONG__K][0] = 0;
            for (unsigned l__ULONG__X = 1; l__ULONG__X < 256; l__ULONG__X++)
                m__UCHAR__ParityQMultiply[l__LONG__Row][l__LONG__K][l__ULONG__X]
                    = sector_code::GF_EXP[(sector_code::GF_LOG[l__ULONG__X] + l__ULONG__Exponent) % 255];
        }
    }
    for (LONG l__LONG__I = 0; l__LONG__I < Q_INDEX_SIZE; l__LONG__I++)
        m__LONG__ParityQIndex[l__LONG__I] = l__LONG__I % BLOCK_SIZE;
}

void CSorvan_SectorEncoder::ParityPOfBlock(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader, PUCHAR p__PUCHAR__Parity) const
{
    // Both bytes of a word column at once: one pass down the column reads
    // each multiplier table once for the two codes.
    for (LONG l__LONG__Word = 0; l__LONG__Word < P_VECTORS; l__LONG__Word++) {
        UCHAR l__P00 = 0, l__P01 = 0, l__P10 = 0, l__P11 = 0; // parity row, byte of the word
        const UCHAR* l__PUCHAR__Symbol = p__PUCHAR__Block + 2 * l__LONG__Word;
        for (LONG l__LONG__I = 0; l__LONG__I < P_DATA; l__LONG__I++, l__PUCHAR__Symbol += P_ROW_SIZE) {
            const UCHAR* l__Row0 = m__UCHAR__ParityPMultiply[0][l__LONG__I];
            const UCHAR* l__Row1 = m__UCHAR__ParityPMultiply[1][l__LONG__I];
            const UCHAR l__First = l__PUCHAR__Symbol[0], l__Second = l__PUCHAR__Symbol[1];
            l__P00 ^= l__Row0[l__First];
            l__P01 ^= l__Row0[l__Second];
            l__P10 ^= l__Row1[l__First];
            l__P11 ^= l__Row1[l__Second];
        }
        p__PUCHAR__Parity[2 * l__LONG__Word] = l__P00;
        p__PUCHAR__Parity[2 * l__LONG__Word + 1] = l__P01;
        p__PUCHAR__Parity[P_ROW_SIZE + 2 * l__LONG__Word] = l__P10;
        p__PUCHAR__Parity[P_ROW_SIZE + 2 * l__LONG__Word + 1] = l__P11;
    }
    // The four header bytes are the first symbols of columns 0 to 3.
    if (p__BOOLEAN__ZeroHeader)
        for (LONG l__LONG__Column = 0; l__LONG__Column < 4; l__LONG__Column++) {
            p__PUCHAR__Parity[l__LONG__Column] ^= m__UCHAR__ParityPMultiply[0][0][p__PUCHAR__Block[l__LONG__Column]];
            p__PUCHAR__Parity[P_ROW_SIZE + l__LONG__Column] ^= m__UCHAR__ParityPMultiply[1][0][p__PUCHAR__Block[l__LONG__Column]];
        }
}

void CSorvan_SectorEncoder::ParityQOfBlock(const UCHAR* p__PUCHAR__Block, BOOLEAN p__BOOLEAN__ZeroHeader, PUCHAR p__PUCHAR__Parity) const
{
    // Both bytes of a word at once: one index lookup and one pass along the
    // diagonal serve the two codes.
    for (LONG l__LONG__Diagonal = 0; l__LONG__Diagonal < Q_VECTORS; l__LONG__Diagonal++) {
        UCHAR l__Q00 = 0, l__Q01 = 0, l__Q10 = 0, l__Q11 = 0;
        const LONG* l__PLONG__Index = m__LONG__ParityQIndex + 86 * l__LONG__Diagonal;
        for (LONG l__LONG__K = 0; l__LONG__K < Q_DATA; l__LONG__K++, l__PLONG__Index += 88) {
            const UCHAR* l__PUCHAR__Word = p__PUCHAR__Block + *l__PLONG__Index;
            const UCHAR* l__Row0 = m__UCHAR__ParityQMultiply[0][l__LONG__K];
            const UCHAR* l__Row1 = m__UCHAR__ParityQMultiply[1][l__LONG__K];
            const UCHAR l__First = l__PUCHAR__Word[0], l__Second = l__PUCHAR__Word[1];
            l__Q00 ^= l__Row0[l__First];
            l__Q01 ^= l__Row0[l__Second];
            l__Q10 ^= l__Row1[l__First];
            l__Q11 ^= l__Row1[l__Second];
        }
        p__PUCHAR__Parity[2 * l__LONG__Diagonal] = l__Q00;
        p__PUCHAR__Parity[2 * l__LONG__Diagonal + 1] = l__Q01;
        p__PUCHAR__Parity[2 * Q_VECTORS + 2 * l__LONG__Diagonal] = l__Q10;
        p__PUCHAR__Parity[2 * Q_VECTORS + 2 * l__LONG__Diagonal + 1] = l__Q11;
    }
    if (p__BOOLEAN__ZeroHeader) {
        const QPlace l__Places[2] = { HEADER_WORD_0, HEADER_WORD_1 };
        for (LONG l__LONG__Word = 0; l__LONG__Word < 2; l__LONG__Word++)
            for (LONG l__LONG__Byte = 0; l__LONG__Byte < 2; l__LONG__Byte++) {
                const UCHAR l__UCHAR__Symbol = p__PUCHAR__Block[2 * l__LONG__Word + l__LONG__Byte];
                const QPlace& q = l__Places[l__LONG__Word];
                p__PUCHAR__Parity[2 * q.m__LONG__Diagonal + l__LONG__Byte] ^= m__UCHAR__ParityQMultiply[0][q.m__LONG__K][l__UCHAR__Symbol];
                p__PUCHAR__Parity[2 * Q_VECTORS + 2 * q.m__LONG__Diagonal + l__LONG__Byte]
                    ^= m__UCHAR__ParityQMultiply[1][q.m__LONG__K][l__UCHAR__Symbol];
            }
    }
}

ULONG CSorvan_SectorEncoder::ComputeEdc(const UCHAR* p__PUCHAR__Sector, LONG p__LONG__Form) const
{
    const EdcRange l__Range = EdcRangeOf(p__LONG__Form);
    return Edc(p__PUCHAR__Sector + l__Range.m__LONG__Start, l__Range.m__LONG__Length);
}

void CSorvan_SectorEncoder::ComputeParityP(const UCHAR* p__PUCHAR__Sector, PUCHAR p__PUCHAR__Parity) const
{
    ParityPOfBlock(p__PUCHAR__Sector + HEADER_OFFSET, IsMode2(p__PUCHAR__Sector), p__PUCHAR__Parity);
}

void CSorvan_SectorEncoder::ComputeParityQ(const UCHAR* p__PUCHAR__Sector, PUCHAR p__PUCHAR__Parity) const
{
    ParityQOfBlock(p__PUCHAR__Sector + HEADER_OFFSET, IsMode2(p__PUCHAR__Sector), p__PUCHAR__Parity);
}

void CSorvan_SectorEncoder::FillEdc(PUCHAR p__PUCHAR__Sector, LONG p__LONG__Form) const
{
    const EdcRange l__Range = EdcRangeOf(p__LONG__Form);
    const ULONG l__ULONG__Edc = Edc(p__PUCHAR__Sector + l__Range.m__LONG__Start, l__Range.m__LONG__Length);
    PUCHAR l__PUCHAR__Field = p__PUCHAR__Sector + l__Range.m__LONG__Start + l__Range.m__LONG__Length;
    for (LONG l__LONG__I = 0; l__LONG__I < 4; l__LONG__I++)
        l__PUCHAR__Field[l__LONG__I] = static_cast<UCHAR>(l__ULONG__Edc >> (8 * l__LONG__I));
}

// The fills give the bytes ComputeParityP / ComputeParityQ give, from the
// data's sums (see PDataSums) rather than one lookup per symbol.
void CSorvan_SectorEncoder::FillParityP(PUCHAR p__PUCHAR__Sector) const
{
    const BlockRows l__Rows(p__PUCHAR__Sector + HEADER_OFFSET, IsMode2(p__PUCHAR__Sector));
    uint64_t l__S0[P_ROW_WORDS], l__S1[P_ROW_WORDS];
    static_assert(P_ROW_WORDS == 11);
    PDataSums<4>(l__Rows, 0, l__S0, l__S1);
    PDataSums<4>(l__Rows, 4, l__S0, l__S1);
    PDataSums<3>(l__Rows, 8, l__S0, l__S1);
    UCHAR l__UCHAR__S0[sizeof(l__S0)], l__UCHAR__S1[sizeof(l__S1)];
    memcpy(l__UCHAR__S0, l__S0, sizeof(l__S0));
    memcpy(l__UCHAR__S1, l__S1, sizeof(l__S1));
    for (LONG c = 0; c < P_ROW_SIZE; c++) {
        const UCHAR l__UCHAR__P0 = sector_code::DIVIDE_BY_ONE_PLUS_ALPHA[l__UCHAR__S0[c] ^ l__UCHAR__S1[c]];
        p__PUCHAR__Sector[PARITY_P_OFFSET + c] ^= l__UCHAR__P0;
        p__PUCHAR__Sector[PARITY_P_OFFSET + P_ROW_SIZE + c] ^= static_cast<UCHAR>(l__UCHAR__S0[c] ^ l__UCHAR__P0);
    }
}

void CSorvan_SectorEncoder::FillParityQ(PUCHAR p__PUCHAR__Sector) const
{
    const BlockRows l__Block(p__PUCHAR__Sector + HEADER_OFFSET, IsMode2(p__PUCHAR__Sector));
    const UCHAR* l__Rows[2 * P_ROWS];
    for (LONG r = 0; r < P_ROWS; r++)
        l__Rows[r] = l__Rows[P_ROWS + r] = l__Block.m__PUCHAR__Row[r];
    uint64_t l__S0[Q_ROW_WORDS], l__S1[Q_ROW_WORDS];
    static_assert(Q_ROW_WORDS == 7);
    QDataSums<4>(l__Rows, 0, l__S0, l__S1);
    QDataSums<3>(l__Rows, 4, l__S0, l__S1);
    for (LONG j = 0; j < Q_VECTORS; j++)
        for (LONG b = 0; b < 2; b++) {
            const LONG l__LONG__Shift = 16 * (j % 4) + 8 * b;
            const UCHAR l__UCHAR__S0 = static_cast<UCHAR>(l__S0[j / 4] >> l__LONG__Shift);
            const UCHAR l__UCHAR__S1 = static_cast<UCHAR>(l__S1[j / 4] >> l__LONG__Shift);
            const UCHAR l__UCHAR__Q0 = sector_code::DIVIDE_BY_ONE_PLUS_ALPHA[l__UCHAR__S0 ^ l__UCHAR__S1];
            p__PUCHAR__Sector[PARITY_Q_OFFSET + 2 * j + b] ^= l__UCHAR__Q0;
            p__PUCHAR__Sector[PARITY_Q_OFFSET + Q_ROW_SIZE + 2 * j + b] ^= static_cast<UCHAR>(l__UCHAR__S0 ^ l__UCHAR__Q0);
        }
}

BOOLEAN CSorvan_SectorEncoder::CheckSector(const UCHAR* p__PUCHAR__Sector, BOOLEAN p__BOOLEAN__IsMode1) const
{
    if (memcmp(p__PUCHAR__Sector, SYNC, sizeof(SYNC)) != 0)
        return FALSE;

    LONG l__LONG__Form;
    if (p__BOOLEAN__IsMode1) {
        if (p__PUCHAR__Sector[15] != 1)
            return FALSE;
        l__LONG__Form = MODE1;
    } else {
        if (p__PUCHAR__Sector[15] != 2)
            return FALSE;
        if (memcmp(p__PUCHAR__Sector + MODE2_SUBHEADER_OFFSET, p__PUCHAR__Sector + MODE2_SUBHEADER_OFFSET + 4, 4) != 0)
            return FALSE;
        // Submode bit 5: Form 2, whose EDC is optional and carries no parity.
        if (p__PUCHAR__Sector[18] & 0x20)
            return TRUE;
        l__LONG__Form = MODE2_FORM1;
    }

    const EdcRange l__Range = EdcRangeOf(l__LONG__Form);
    if (Edc(p__PUCHAR__Sector + l__Range.m__LONG__Start, l__Range.m__LONG__Length)
        != sorvan::ReadLittleEndian(p__PUCHAR__Sector + l__Range.m__LONG__Start + l__Range.m__LONG__Length, 4))
        return FALSE;

    // Mode 2 parity is computed with the header taken as zero. The stored P
    // and Q parity equal the computed ones exactly when every vector meets
    // the code's check equations, which is what is tested.
    const BlockRows l__Rows(p__PUCHAR__Sector + HEADER_OFFSET, !p__BOOLEAN__IsMode1);
    if (!PVectorsHoldOf(p__PUCHAR__Sector + HEADER_OFFSET, !p__BOOLEAN__IsMode1, l__Rows))
        return FALSE;
    if (!QVectorsHoldOf(l__Rows, p__PUCHAR__Sector, !p__BOOLEAN__IsMode1))
        return FALSE;
    return TRUE;
}
