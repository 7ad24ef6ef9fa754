#include "device/CSorvan_SectorEncoder.h"

#include <cstring>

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

ULONG Edc(const UCHAR* p__PUCHAR__Bytes, LONG p__LONG__Length)
{
    ULONG l__ULONG__Crc = 0;
    for (LONG l__LONG__I = 0; l__LONG__I < p__LONG__Length; l__LONG__I++)
        l__ULONG__Crc = (l__ULONG__Crc >> 8) ^ sector_code::EDC_TABLE[(l__ULONG__Crc ^ p__PUCHAR__Bytes[l__LONG__I]) & 0xFF];
    return l__ULONG__Crc;
}

ULONG ReadLittleEndian32(const UCHAR* p__PUCHAR__Bytes)
{
    return static_cast<ULONG>(p__PUCHAR__Bytes[0]) | static_cast<ULONG>(p__PUCHAR__Bytes[1]) << 8
        | static_cast<ULONG>(p__PUCHAR__Bytes[2]) << 16 | static_cast<ULONG>(p__PUCHAR__Bytes[3]) << 24;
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

// The bytes the parity is computed over, copied so that a Mode 2 sector's
// header can be taken as zero without touching the caller's sector.
struct ParityBlock {
    UCHAR m__UCHAR__Bytes[BLOCK_SIZE];

    ParityBlock(const UCHAR* p__PUCHAR__Sector, bool p__bool__ZeroHeader)
    {
        memcpy(m__UCHAR__Bytes, p__PUCHAR__Sector + HEADER_OFFSET, BLOCK_SIZE);
        if (p__bool__ZeroHeader)
            memset(m__UCHAR__Bytes, 0, 4);
    }
};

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

void CSorvan_SectorEncoder::ParityPOfBlock(const UCHAR* p__PUCHAR__Block, PUCHAR p__PUCHAR__Parity) const
{
    for (LONG l__LONG__Column = 0; l__LONG__Column < P_ROW_SIZE; l__LONG__Column++) {
        // l__LONG__Column = 2w + b
        UCHAR l__UCHAR__P0 = 0, l__UCHAR__P1 = 0;
        const UCHAR* l__PUCHAR__Symbol = p__PUCHAR__Block + l__LONG__Column;
        for (LONG l__LONG__I = 0; l__LONG__I < P_DATA; l__LONG__I++, l__PUCHAR__Symbol += P_ROW_SIZE) {
            l__UCHAR__P0 ^= m__UCHAR__ParityPMultiply[0][l__LONG__I][*l__PUCHAR__Symbol];
            l__UCHAR__P1 ^= m__UCHAR__ParityPMultiply[1][l__LONG__I][*l__PUCHAR__Symbol];
        }
        p__PUCHAR__Parity[l__LONG__Column] = l__UCHAR__P0;
        p__PUCHAR__Parity[P_ROW_SIZE + l__LONG__Column] = l__UCHAR__P1;
    }
}

void CSorvan_SectorEncoder::ParityQOfBlock(const UCHAR* p__PUCHAR__Block, PUCHAR p__PUCHAR__Parity) const
{
    for (LONG l__LONG__Diagonal = 0; l__LONG__Diagonal < Q_VECTORS; l__LONG__Diagonal++) {
        for (LONG l__LONG__Byte = 0; l__LONG__Byte < 2; l__LONG__Byte++) {
            UCHAR l__UCHAR__Q0 = 0, l__UCHAR__Q1 = 0;
            LONG l__LONG__Position = 86 * l__LONG__Diagonal;
            for (LONG l__LONG__K = 0; l__LONG__K < Q_DATA; l__LONG__K++, l__LONG__Position += 88) {
                const UCHAR l__UCHAR__Symbol = p__PUCHAR__Block[m__LONG__ParityQIndex[l__LONG__Position] + l__LONG__Byte];
                l__UCHAR__Q0 ^= m__UCHAR__ParityQMultiply[0][l__LONG__K][l__UCHAR__Symbol];
                l__UCHAR__Q1 ^= m__UCHAR__ParityQMultiply[1][l__LONG__K][l__UCHAR__Symbol];
            }
            p__PUCHAR__Parity[2 * l__LONG__Diagonal + l__LONG__Byte] = l__UCHAR__Q0;
            p__PUCHAR__Parity[2 * Q_VECTORS + 2 * l__LONG__Diagonal + l__LONG__Byte] = l__UCHAR__Q1;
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
    const ParityBlock l__Block(p__PUCHAR__Sector, IsMode2(p__PUCHAR__Sector));
    ParityPOfBlock(l__Block.m__UCHAR__Bytes, p__PUCHAR__Parity);
}

void CSorvan_SectorEncoder::ComputeParityQ(const UCHAR* p__PUCHAR__Sector, PUCHAR p__PUCHAR__Parity) const
{
    const ParityBlock l__Block(p__PUCHAR__Sector, IsMode2(p__PUCHAR__Sector));
    ParityQOfBlock(l__Block.m__UCHAR__Bytes, p__PUCHAR__Parity);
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
        != ReadLittleEndian32(p__PUCHAR__Sector + l__Range.m__LONG__Start + l__Range.m__LONG__Length))
        return FALSE;

    // Mode 2 parity is computed with the header taken as zero.
    const ParityBlock l__Block(p__PUCHAR__Sector, !p__BOOLEAN__IsMode1);
    UCHAR l__UCHAR__Parity[PARITY_P_SIZE];
    ParityPOfBlock(l__Block.m__UCHAR__Bytes, l__UCHAR__Parity);
    if (memcmp(l__UCHAR__Parity, p__PUCHAR__Sector + PARITY_P_OFFSET, PARITY_P_SIZE) != 0)
        return FALSE;
    ParityQOfBlock(l__Block.m__UCHAR__Bytes, l__UCHAR__Parity);
    if (memcmp(l__UCHAR__Parity, p__PUCHAR__Sector + PARITY_Q_OFFSET, PARITY_Q_SIZE) != 0)
        return FALSE;
    return TRUE;
}
