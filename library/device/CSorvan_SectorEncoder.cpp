#include "device/CSorvan_SectorEncoder.h"

#include <cstring>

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
constexpr LONG BLOCK_SIZE = 2236;          // bytes 12-2247
constexpr LONG P_VECTORS = 43;             // words per row, columns of P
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

constexpr ULONG EDC_POLYNOMIAL = 0xD8018001u; // reflected: bit 31 is x^0, bit 0 is x^31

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

ULONG EdcBytewise(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length)
{
    ULONG l__ULONG__Crc = 0;
    for (LONG l__LONG__I = 0; l__LONG__I < p__LONG__Length; l__LONG__I++)
        l__ULONG__Crc = (l__ULONG__Crc >> 8) ^ sector_code::EDC_TABLE[(l__ULONG__Crc ^ p__PUCHAR__Bytes[l__LONG__I]) & 0xFF];
    return l__ULONG__Crc;
}

// The EDC of one of the three ranges (a multiple of four bytes): the same
// table, but four quarters run side by side, so that the processor is not
// held up by one chain of dependent lookups, and are joined by what the
// later quarters' lengths do to the earlier ones (the EDC has no initial
// value and no final inversion, so it is linear).
template <LONG Length>
ULONG EdcOfRange(const UCHAR* p__PUCHAR__Bytes)
{
    static_assert(Length % 4 == 0);
    constexpr LONG QUARTER = Length / 4;
    constexpr ULONG SHIFT1 = ShiftByBytes(QUARTER), SHIFT2 = ShiftByBytes(2 * QUARTER), SHIFT3 = ShiftByBytes(3 * QUARTER);
    const UCHAR* a = p__PUCHAR__Bytes;
    const UCHAR* b = a + QUARTER;
    const UCHAR* c = b + QUARTER;
    const UCHAR* d = c + QUARTER;
    ULONG l__A = 0, l__B = 0, l__C = 0, l__D = 0;
    const ULONG* T = sector_code::EDC_TABLE.data();
    for (LONG l__LONG__I = 0; l__LONG__I < QUARTER; l__LONG__I++) {
        l__A = (l__A >> 8) ^ T[(l__A ^ a[l__LONG__I]) & 0xFF];
        l__B = (l__B >> 8) ^ T[(l__B ^ b[l__LONG__I]) & 0xFF];
        l__C = (l__C >> 8) ^ T[(l__C ^ c[l__LONG__I]) & 0xFF];
        l__D = (l__D >> 8) ^ T[(l__D ^ d[l__LONG__I]) & 0xFF];
    }
    return (l__A ? MultiplyModEdc(l__A, SHIFT3) : 0) ^ (l__B ? MultiplyModEdc(l__B, SHIFT2) : 0)
        ^ (l__C ? MultiplyModEdc(l__C, SHIFT1) : 0) ^ l__D;
}

ULONG Edc(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length)
{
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

void CSorvan_SectorEncoder::FillParityP(PUCHAR p__PUCHAR__Sector) const
{
    UCHAR l__UCHAR__Parity[PARITY_P_SIZE];
    ComputeParityP(p__PUCHAR__Sector, l__UCHAR__Parity);
    for (LONG l__LONG__I = 0; l__LONG__I < PARITY_P_SIZE; l__LONG__I++)
        p__PUCHAR__Sector[PARITY_P_OFFSET + l__LONG__I] ^= l__UCHAR__Parity[l__LONG__I];
}

void CSorvan_SectorEncoder::FillParityQ(PUCHAR p__PUCHAR__Sector) const
{
    UCHAR l__UCHAR__Parity[PARITY_Q_SIZE];
    ComputeParityQ(p__PUCHAR__Sector, l__UCHAR__Parity);
    for (LONG l__LONG__I = 0; l__LONG__I < PARITY_Q_SIZE; l__LONG__I++)
        p__PUCHAR__Sector[PARITY_Q_OFFSET + l__LONG__I] ^= l__UCHAR__Parity[l__LONG__I];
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

    // Mode 2 parity is computed with the header taken as zero.
    const UCHAR* l__PUCHAR__Block = p__PUCHAR__Sector + HEADER_OFFSET;
    UCHAR l__UCHAR__Parity[PARITY_P_SIZE];
    ParityPOfBlock(l__PUCHAR__Block, !p__BOOLEAN__IsMode1, l__UCHAR__Parity);
    if (memcmp(l__UCHAR__Parity, p__PUCHAR__Sector + PARITY_P_OFFSET, PARITY_P_SIZE) != 0)
        return FALSE;
    ParityQOfBlock(l__PUCHAR__Block, !p__BOOLEAN__IsMode1, l__UCHAR__Parity);
    if (memcmp(l__UCHAR__Parity, p__PUCHAR__Sector + PARITY_Q_OFFSET, PARITY_Q_SIZE) != 0)
        return FALSE;
    return TRUE;
}
