// Q sub-channel frames against the independent examples, the formatted Q of
// READ CD and the raw P-W form.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "VectorFiles.h"
#include "sorvanvr/CdSector.h"

using namespace sorvanvr::cd;

namespace {

struct QExample {
    std::vector<uint8_t> bytes; // Q bytes 0..9
    uint16_t crc;               // as computed
    uint16_t stored;            // bytes 10..11 as recorded
};

// Lines of the examples file: 20 hex digits, then "raw=xxxx" and the stored
// form as two independent writers produce it ("libmirage=", "cdrdao96=").
std::vector<QExample> ReadExamples()
{
    std::vector<QExample> examples;
    std::istringstream text(vectors::ReadText("q_subchannel_examples.txt"));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string first, word;
        words >> first;
        if (first.size() != 20 || first.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        QExample example { vectors::FromHex(first), 0, 0 };
        std::string storedA, storedB;
        while (words >> word) {
            if (word.rfind("raw=", 0) == 0)
                example.crc = static_cast<uint16_t>(std::stoul(word.substr(4), nullptr, 16));
            else if (word.rfind("libmirage=", 0) == 0)
                storedA = word.substr(10);
            else if (word.rfind("cdrdao96=", 0) == 0)
                storedB = word.substr(9);
        }
        EXPECT_EQ(storedA, storedB) << line;
        example.stored = static_cast<uint16_t>(std::stoul(storedA, nullptr, 16));
        examples.push_back(example);
    }
    return examples;
}

TEST(QSubchannel, CrcAndStoredFormMatchTheExamples)
{
    std::vector<QExample> examples = ReadExamples();
    ASSERT_EQ(5u, examples.size());
    for (const QExample& e : examples) {
        EXPECT_EQ(e.crc, QCrc(e.bytes.data()));
        uint8_t q[12] = {};
        std::memcpy(q, e.bytes.data(), 10);
        SealQ(q);
        EXPECT_EQ(e.stored >> 8, q[10]);
        EXPECT_EQ(e.stored & 0xFF, q[11]);
        EXPECT_TRUE(CheckQ(q));
        for (int bit = 0; bit < 96; bit += 7) {
            uint8_t bad[12];
            std::memcpy(bad, q, 12);
            bad[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            EXPECT_FALSE(CheckQ(bad)) << "bit " << bit;
        }
    }
}

TEST(QSubchannel, BuildQEncodesTheExampleFrames)
{
    std::vector<QExample> examples = ReadExamples();
    ASSERT_GE(examples.size(), 3u);
    const QFrame frames[] = {
        { 0x41, 1, 1, 0, 150 }, // data track 1, index 1, at 00:02:00
        { 0x01, 1, 1, 0, 150 }, // the same as audio
        { 0x01, 1, 0, 149, 1 }, // pregap: 00:01:74 left to index 1, at 00:00:01
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        uint8_t q[12];
        BuildQ(frames[i], q);
        EXPECT_EQ(0, std::memcmp(examples[i].bytes.data(), q, 10)) << "example " << i;
        EXPECT_EQ(examples[i].stored >> 8, q[10]) << "example " << i;
        EXPECT_EQ(examples[i].stored & 0xFF, q[11]) << "example " << i;
    }
}

TEST(QSubchannel, BuildQWritesEveryFieldInBcd)
{
    uint8_t q[12];
    BuildQ(QFrame { 0x01, 12, 3, 4 * 4500 + 33 * 75 + 71, 61 * 4500 + 7 * 75 + 9 }, q);
    const uint8_t expected[10] = { 0x01, 0x12, 0x03, 0x04, 0x33, 0x71, 0x00, 0x61, 0x07, 0x09 };
    EXPECT_EQ(0, std::memcmp(expected, q, 10));
    EXPECT_TRUE(CheckQ(q));
}

TEST(QSubchannel, FormattedQIsQThenZerosThenP)
{
    const QFrame frame { 0x41, 2, 1, 75, 4650 };
    uint8_t q[12];
    BuildQ(frame, q);
    for (bool p : { false, true }) {
        uint8_t out[16];
        std::memset(out, 0xCC, sizeof out);
        FormatQ16(frame, out, p);
        EXPECT_EQ(0, std::memcmp(q, out, 12));
        EXPECT_EQ(0, out[12]);
        EXPECT_EQ(0, out[13]);
        EXPECT_EQ(0, out[14]);
        EXPECT_EQ(p ? 0x80 : 0x00, out[15]);
    }
}

TEST(PwSubchannel, InterleaveOfAKnownFrameRoundTrips)
{
    std::vector<QExample> examples = ReadExamples();
    uint8_t q[12] = {};
    std::memcpy(q, examples.at(0).bytes.data(), 10); // 41 01 01 00 00 00 00 00 02 00
    SealQ(q);
    for (bool p : { false, true }) {
        uint8_t pw[kSubchannelSize];
        InterleavePW(q, p, pw);

        // Q byte 0 is 41h = 0100 0001: its bits land in bytes 1 and 7.
        const uint8_t pBit = p ? 0x80 : 0x00;
        const uint8_t firstEight[8] = { pBit, uint8_t(pBit | 0x40), pBit, pBit, pBit, pBit, pBit, uint8_t(pBit | 0x40) };
        EXPECT_EQ(0, std::memcmp(firstEight, pw, 8));

        // Read the channels back bit by bit: bit 7 is P, bit 6 is Q, R..W zero.
        uint8_t back[12] = {};
        for (int i = 0; i < kSubchannelSize; ++i) {
            EXPECT_EQ(pBit, pw[i] & 0x80) << i;
            EXPECT_EQ(0, pw[i] & 0x3F) << i;
            if (pw[i] & 0x40)
                back[i / 8] |= static_cast<uint8_t>(1 << (7 - i % 8));
        }
        EXPECT_EQ(0, std::memcmp(q, back, 12));

        uint8_t fromLibrary[12];
        bool pFlag = !p;
        DeinterleavePW(pw, fromLibrary, pFlag);
        EXPECT_EQ(0, std::memcmp(q, fromLibrary, 12));
        EXPECT_EQ(p, pFlag);
    }
}

} // namespace
