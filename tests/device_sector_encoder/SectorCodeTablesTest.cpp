// The generated field and parity tables satisfy the arithmetic they stand
// for: the parity they produce makes both parity-check equations hold.

#include <gtest/gtest.h>

#include <set>

#include "device/SectorCodeTables.h"

namespace {

using namespace sector_code;

TEST(FieldTables, AlphaGeneratesEveryNonZeroByte)
{
    std::set<uint8_t> seen;
    for (int i = 0; i < 255; i++)
        seen.insert(GF_EXP[i]);
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen.count(0), 0u);
    EXPECT_EQ(GF_EXP[255], 0);
    EXPECT_EQ(GF_LOG[0], 0);
    for (int x = 1; x < 256; x++)
        EXPECT_EQ(GF_EXP[GF_LOG[x]], x);
}

TEST(EdcTable, EachEntryIsTheBitSerialCrcOfItsByte)
{
    for (uint32_t byte = 0; byte < 256; byte++) {
        // Bit-serial: divide byte * x^32 by the polynomial, bits taken LSB first.
        uint32_t crc = 0;
        for (int bit = 0; bit < 8; bit++) {
            const bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
            crc >>= 1;
            if (feedback)
                crc ^= 0xD8018001u;
        }
        EXPECT_EQ(EDC_TABLE[byte], crc) << byte;
    }
}

template <size_t Data> void ExpectParityChecksHold(const std::array<std::array<uint8_t, Data>, 2>& coefficients)
{
    constexpr int N = Data + 2;
    uint32_t seed = 12345;
    for (int round = 0; round < 50; round++) {
        uint8_t v[N];
        for (size_t k = 0; k < Data; k++) {
            seed = seed * 1103515245u + 12345u;
            v[k] = static_cast<uint8_t>(seed >> 16);
        }
        v[Data] = v[Data + 1] = 0;
        for (size_t k = 0; k < Data; k++)
            for (int r = 0; r < 2; r++)
                v[Data + r] ^= FieldMultiply(v[k], GF_EXP[coefficients[r][k]]);
        uint8_t h1 = 0, h2 = 0;
        for (int i = 0; i < N; i++) {
            h1 ^= v[i];
            h2 ^= FieldMultiply(v[i], GF_EXP[(N - 1 - i) % 255]);
        }
        EXPECT_EQ(h1, 0) << "round " << round;
        EXPECT_EQ(h2, 0) << "round " << round;
    }
}

TEST(ParityCoefficients, PParitySatisfiesBothChecks) { ExpectParityChecksHold(PARITY_P_COEFFICIENTS); }
TEST(ParityCoefficients, QParitySatisfiesBothChecks) { ExpectParityChecksHold(PARITY_Q_COEFFICIENTS); }

} // namespace
