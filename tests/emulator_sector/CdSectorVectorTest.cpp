// Raw sectors from the encoder against the independent reference sectors:
// every one rebuilt byte for byte from its address, sub-header and user-data
// pattern, and accepted by the checker, which rejects any damaged copy.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "VectorFiles.h"
#include "sorvanvr/CdSector.h"

using namespace sorvanvr::cd;

namespace {

struct ManifestRow {
    std::string file, type, msf;
    int32_t frames;
    std::string pattern, subheader, edc, firstP, firstQ;
};

// Names the row by its file, so test listings stay short and the same from
// run to run.
void PrintTo(const ManifestRow& row, std::ostream* os) { *os << row.file; }

std::vector<ManifestRow> ReadManifest()
{
    std::vector<ManifestRow> rows;
    std::istringstream text(vectors::ReadText("MANIFEST.tsv"));
    std::string line;
    std::getline(text, line); // column names
    while (std::getline(text, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        ManifestRow row;
        std::string frames;
        std::getline(fields, row.file, '\t');
        std::getline(fields, row.type, '\t');
        std::getline(fields, row.msf, '\t');
        std::getline(fields, frames, '\t');
        std::getline(fields, row.pattern, '\t');
        std::getline(fields, row.subheader, '\t');
        std::getline(fields, row.edc, '\t');
        std::getline(fields, row.firstP, '\t');
        std::getline(fields, row.firstQ, '\t');
        row.frames = std::stoi(frames);
        rows.push_back(row);
    }
    return rows;
}

// The seed of a "random" vector is the number after "seed" in its name.
uint64_t SeedOf(const std::string& file)
{
    size_t at = file.find("seed");
    return std::stoull(file.substr(at + 4));
}

// The user-data patterns as the vectors' description defines them.
std::vector<uint8_t> MakeUserData(const ManifestRow& row, size_t length)
{
    std::vector<uint8_t> data(length);
    if (row.pattern == "zeros") {
        return data;
    } else if (row.pattern == "ff") {
        std::fill(data.begin(), data.end(), 0xFF);
    } else if (row.pattern == "incr") {
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<uint8_t>(i % 256);
    } else if (row.pattern == "random") {
        // splitmix64, each output 8 bytes little-endian.
        uint64_t state = SeedOf(row.file);
        for (size_t i = 0; i < length; i += 8) {
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (size_t b = 0; b < 8 && i + b < length; ++b)
                data[i + b] = static_cast<uint8_t>(z >> (8 * b));
        }
    } else {
        ADD_FAILURE() << "unknown pattern " << row.pattern;
    }
    return data;
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}

class VectorTest : public testing::TestWithParam<ManifestRow> { };

TEST_P(VectorTest, EncoderReproducesTheReferenceSector)
{
    const ManifestRow& row = GetParam();
    std::vector<uint8_t> reference = vectors::ReadBytes(row.file);
    ASSERT_EQ(reference.size(), size_t(kRawSectorSize)) << row.file;

    int32_t lba = row.frames - kMsfOffset;
    uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    char msf[16];
    std::snprintf(msf, sizeof msf, "%02d:%02d:%02d", m, s, f);
    EXPECT_EQ(row.msf, msf);

    std::vector<uint8_t> user = MakeUserData(row, kUserSize);
    uint8_t out[kRawSectorSize];
    int edcAt;
    if (row.type == "mode1") {
        EXPECT_EQ(0, std::memcmp(user.data(), reference.data() + 16, kUserSize)) << "pattern of " << row.file;
        EncodeMode1(lba, user.data(), out);
        edcAt = 2064;
        EXPECT_TRUE(CheckMode1(reference.data()));
    } else {
        std::vector<uint8_t> subheader = vectors::FromHex(row.subheader);
        ASSERT_EQ(subheader.size(), 4u);
        EXPECT_EQ(0, std::memcmp(user.data(), reference.data() + 24, kUserSize)) << "pattern of " << row.file;
        EncodeMode2Form1(lba, subheader.data(), user.data(), out);
        edcAt = 2072;
        EXPECT_TRUE(CheckMode2Form1(reference.data()));
    }
    EXPECT_EQ(row.edc, Hex(out + edcAt, 4));
    EXPECT_EQ(row.firstP, Hex(out + 2076, 8));
    EXPECT_EQ(row.firstQ, Hex(out + 2248, 8));
    for (int i = 0; i < kRawSectorSize; ++i)
        ASSERT_EQ(reference[i], out[i]) << row.file << " differs first at byte " << i;
}

TEST_P(VectorTest, EdcOfTheCoveredBytesIsTheStoredOne)
{
    const ManifestRow& row = GetParam();
    std::vector<uint8_t> reference = vectors::ReadBytes(row.file);
    ASSERT_EQ(reference.size(), size_t(kRawSectorSize));
    bool mode1 = row.type == "mode1";
    uint32_t edc = mode1 ? Edc(reference.data(), 2064) : Edc(reference.data() + 16, 2056);
    const uint8_t* stored = reference.data() + (mode1 ? 2064 : 2072);
    EXPECT_EQ(edc, uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24);
}

INSTANTIATE_TEST_SUITE_P(Manifest, VectorTest, testing::ValuesIn(ReadManifest()), [](const testing::TestParamInfo<ManifestRow>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(VectorManifest, ListsEveryReferenceSector)
{
    std::vector<ManifestRow> rows = ReadManifest();
    int mode1 = 0, form1 = 0;
    for (const ManifestRow& row : rows)
        (row.type == "mode1" ? mode1 : form1)++;
    EXPECT_EQ(16, mode1);
    EXPECT_EQ(8, form1);
}

// One flipped bit anywhere that a check covers must be caught.
struct Damage {
    const char* what;
    int byte;
    uint8_t mask;
};

TEST(SectorCheck, RejectsOneFlippedBit)
{
    const Damage mode1Damage[] = {
        { "sync", 5, 0x01 },
        { "header minute", 12, 0x01 },
        { "mode byte", 15, 0x02 },
        { "first user byte", 16, 0x01 },
        { "last user byte", 2063, 0x80 },
        { "EDC", 2064, 0x01 },
        { "EDC high byte", 2067, 0x80 },
        { "zero field", 2070, 0x10 },
        { "P parity first", 2076, 0x01 },
        { "P parity last", 2247, 0x40 },
        { "Q parity first", 2248, 0x01 },
        { "Q parity last", 2351, 0x80 },
    };
    const Damage form1Damage[] = {
        { "sync", 0, 0x01 },
        { "mode byte", 15, 0x01 },
        { "sub-header", 18, 0x20 },
        { "sub-header copy", 23, 0x01 },
        { "first user byte", 24, 0x01 },
        { "last user byte", 2071, 0x80 },
        { "EDC", 2072, 0x04 },
        { "P parity", 2100, 0x01 },
        { "Q parity", 2300, 0x01 },
        { "Q parity last", 2351, 0x01 },
    };
    std::vector<uint8_t> mode1 = vectors::ReadBytes("mode1_09_09-59-74_random_seed4.bin");
    std::vector<uint8_t> form1 = vectors::ReadBytes("mode2form1_05_12-34-56_random_seed13_sub01010900.bin");
    ASSERT_EQ(mode1.size(), size_t(kRawSectorSize));
    ASSERT_EQ(form1.size(), size_t(kRawSectorSize));
    ASSERT_TRUE(CheckMode1(mode1.data()));
    ASSERT_TRUE(CheckMode2Form1(form1.data()));
    for (const Damage& d : mode1Damage) {
        std::vector<uint8_t> bad = mode1;
        bad[d.byte] ^= d.mask;
        EXPECT_FALSE(CheckMode1(bad.data())) << "Mode 1, " << d.what;
    }
    for (const Damage& d : form1Damage) {
        std::vector<uint8_t> bad = form1;
        bad[d.byte] ^= d.mask;
        EXPECT_FALSE(CheckMode2Form1(bad.data())) << "Mode 2 Form 1, " << d.what;
    }
}

TEST(SectorCheck, HeaderIsOutsideForm1ParityButInsideMode1Parity)
{
    // The address of a Form 1 sector is not protected by P and Q, so a sector
    // relocated to another address still checks; a Mode 1 sector does not.
    std::vector<uint8_t> form1 = vectors::ReadBytes("mode2form1_02_00-02-17_random_seed11_sub00008900.bin");
    ASSERT_EQ(form1.size(), size_t(kRawSectorSize));
    form1[14] = ToBcd(33);
    EXPECT_TRUE(CheckMode2Form1(form1.data()));

    std::vector<uint8_t> mode1 = vectors::ReadBytes("mode1_03_00-02-01_random_seed2.bin");
    ASSERT_EQ(mode1.size(), size_t(kRawSectorSize));
    mode1[14] = ToBcd(33);
    EXPECT_FALSE(CheckMode1(mode1.data()));
}

TEST(SectorCheck, ModeMismatchIsRejected)
{
    std::vector<uint8_t> mode1 = vectors::ReadBytes("mode1_00_00-02-00_zeros.bin");
    std::vector<uint8_t> form1 = vectors::ReadBytes("mode2form1_00_00-02-16_zeros_sub00000800.bin");
    EXPECT_FALSE(CheckMode2Form1(mode1.data()));
    EXPECT_FALSE(CheckMode1(form1.data()));
    EXPECT_FALSE(CheckMode2Form2(mode1.data()));
}

} // namespace
