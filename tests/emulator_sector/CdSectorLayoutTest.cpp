// Addresses, BCD and the sector kinds without parity (Mode 2 Form 2 and
// formless Mode 2), checked field by field against ECMA-130 clause 14.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sorvanvr/CdSector.h"

using namespace sorvanvr::cd;

namespace {

struct MsfCase {
    int32_t lba;
    uint8_t m, s, f;
};

TEST(Address, LbaToMsfAndBack)
{
    const MsfCase cases[] = {
        { -150, 0, 0, 0 },
        { -1, 0, 1, 74 },
        { 0, 0, 2, 0 },
        { 74, 0, 2, 74 },
        { 75, 0, 3, 0 },
        { 4350, 1, 0, 0 },
        { 44849, 9, 59, 74 },
        { 359849, 79, 59, 74 },
        { 404849, 89, 59, 74 }, // the last program-area address MSF can show
        { -151, 99, 59, 74 },   // lead-in wraps to the top of the range
        { -45150, 90, 0, 0 },
    };
    for (const MsfCase& c : cases) {
        uint8_t m = 0xEE, s = 0xEE, f = 0xEE;
        LbaToMsf(c.lba, m, s, f);
        EXPECT_EQ(c.m, m) << c.lba;
        EXPECT_EQ(c.s, s) << c.lba;
        EXPECT_EQ(c.f, f) << c.lba;
        EXPECT_EQ(c.lba, MsfToLba(c.m, c.s, c.f)) << int(c.m) << ":" << int(c.s) << ":" << int(c.f);
    }
}

TEST(Address, FramesToMsfSplitsCountsAndMagnitudes)
{
    uint8_t m, s, f;
    FramesToMsf(149, m, s, f);
    EXPECT_EQ((std::vector<int> { 0, 1, 74 }), (std::vector<int> { m, s, f }));
    FramesToMsf(-149, m, s, f);
    EXPECT_EQ((std::vector<int> { 0, 1, 74 }), (std::vector<int> { m, s, f }));
    FramesToMsf(449999, m, s, f);
    EXPECT_EQ((std::vector<int> { 99, 59, 74 }), (std::vector<int> { m, s, f }));
}

TEST(Address, Bcd)
{
    const std::pair<uint8_t, uint8_t> cases[]
        = { { 0, 0x00 }, { 9, 0x09 }, { 10, 0x10 }, { 42, 0x42 }, { 59, 0x59 }, { 74, 0x74 }, { 99, 0x99 } };
    for (auto [binary, bcd] : cases) {
        EXPECT_EQ(bcd, ToBcd(binary)) << int(binary);
        EXPECT_EQ(binary, FromBcd(bcd)) << int(bcd);
    }
    // Past 99 only the two low decimal digits are kept, so no nibble is invalid.
    EXPECT_EQ(0x00, ToBcd(100));
    EXPECT_EQ(0x55, ToBcd(255));
}

TEST(SectorLayout, SyncAndHeader)
{
    uint8_t out[16];
    WriteSyncAndHeader(269849, 1, out); // 59:59:74
    const uint8_t expected[16] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x59, 0x59, 0x74, 0x01 };
    EXPECT_EQ(0, std::memcmp(expected, out, 16));
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(SectorLayout, Mode2Form2CarriesSubheaderTwiceAndAnOptionalEdc)
{
    const uint8_t subheader[4] = { 0x01, 0x02, 0x64, 0x0F }; // Form 2 real-time video
    std::vector<uint8_t> user(kForm2UserSize);
    for (size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<uint8_t>(i * 7 + 3);

    for (bool withEdc : { true, false }) {
        uint8_t out[kRawSectorSize];
        std::memset(out, 0xA5, sizeof out);
        EncodeMode2Form2(1000, subheader, user.data(), out, withEdc);
        EXPECT_EQ(0x00, out[12]); // 00:15:25 in BCD
        EXPECT_EQ(0x15, out[13]);
        EXPECT_EQ(0x25, out[14]);
        EXPECT_EQ(0x02, out[15]);
        EXPECT_EQ(0, std::memcmp(out + 16, subheader, 4));
        EXPECT_EQ(0, std::memcmp(out + 20, subheader, 4));
        EXPECT_EQ(0, std::memcmp(out + 24, user.data(), kForm2UserSize));
        EXPECT_EQ(withEdc ? Edc(out + 16, 2332) : 0u, Le32(out + 2348));
        EXPECT_TRUE(CheckMode2Form2(out)) << withEdc;

        out[2000] ^= 0x08;
        EXPECT_EQ(!withEdc, CheckMode2Form2(out)) << "damaged data, EDC " << withEdc;
    }
}

TEST(SectorLayout, FormlessMode2KeepsTheDataAsGiven)
{
    std::vector<uint8_t> data(kMode2Size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(255 - i % 251);
    uint8_t out[kRawSectorSize];
    EncodeMode2Formless(-150, data.data(), out);
    EXPECT_EQ(0x00, out[12]);
    EXPECT_EQ(0x00, out[13]);
    EXPECT_EQ(0x00, out[14]);
    EXPECT_EQ(0x02, out[15]);
    EXPECT_EQ(0, std::memcmp(out + 16, data.data(), kMode2Size));
}

TEST(SectorLayout, Mode1RoundTripsThroughItsChecker)
{
    // Addresses across the whole range, including the lead-in wrap, give
    // sectors the checker accepts and whose user data is intact.
    std::vector<uint8_t> user(kUserSize);
    for (size_t i = 0; i < user.size(); ++i)
        user[i] = static_cast<uint8_t>(i ^ (i >> 8));
    const uint8_t subheader[4] = { 0, 0, 0x08, 0 };
    for (int32_t lba : { -45150, -151, -150, 0, 1, 16, 4349, 333000 }) {
        uint8_t out[kRawSectorSize];
        EncodeMode1(lba, user.data(), out);
        EXPECT_TRUE(CheckMode1(out)) << lba;
        EXPECT_EQ(0, std::memcmp(out + 16, user.data(), kUserSize));
        EncodeMode2Form1(lba, subheader, user.data(), out);
        EXPECT_TRUE(CheckMode2Form1(out)) << lba;
        EXPECT_EQ(0, std::memcmp(out + 24, user.data(), kUserSize));
    }
}

} // namespace

TEST(SectorLayout, FoldedEdcAgreesWithTheTablesAtEveryLength)
{
    // Lengths around the folding steps (16- and 64-byte blocks) and those
    // of the three sector kinds, at odd starting addresses too.
    std::vector<uint8_t> bytes(3000 + 16);
    uint32_t x = 7;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (size_t length : { 0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 192, 255, 256, 2056, 2064, 2332, 3000 })
        for (size_t offset : { 0, 1, 13 })
            EXPECT_EQ(Edc(bytes.data() + offset, length), TableDrivenEdc(bytes.data() + offset, length))
                << length << " bytes from " << offset;
    std::vector<uint8_t> ones(2064, 0xFF);
    EXPECT_EQ(Edc(ones.data(), ones.size()), TableDrivenEdc(ones.data(), ones.size()));
}
