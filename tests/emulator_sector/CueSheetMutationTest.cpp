// Damaged variants of a good sheet (bytes replaced, lines dropped or doubled,
// deterministic): the reader never fails without a line-numbered or sheet-wide
// reason, and whatever it accepts the writer writes and the reader reads back
// unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sorvanvr/CueSheet.h"

using namespace sorvanvr::cue;

namespace {

const char* const kSeedSheet = "CATALOG 0123456789012\n"
                               "TITLE \"Disc\"\n"
                               "FILE \"image.bin\" BINARY\n"
                               "  TRACK 01 MODE1/2352\n"
                               "    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n"
                               "    FLAGS DCP PRE\n"
                               "    ISRC USABC0312345\n"
                               "    PREGAP 00:01:00\n"
                               "    INDEX 00 00:04:00\n"
                               "    INDEX 01 00:06:00\n"
                               "    INDEX 02 00:09:10\n"
                               "    POSTGAP 00:02:00\n"
                               "FILE \"second.bin\" BINARY\n"
                               "  TRACK 03 MODE2/2352\n"
                               "    TITLE \"Last\"\n"
                               "    INDEX 01 00:00:00\n";

// A small fixed generator so every run sees the same variants.
struct Lcg {
    uint32_t state;
    uint32_t Next(uint32_t bound)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string Mutate(Lcg& rng)
{
    std::vector<std::string> lines = Lines(kSeedSheet);
    static const char kAlphabet[] = "0123456789:\" \tABFILNRTX\r\n/";
    int edits = 1 + rng.Next(3);
    for (int e = 0; e < edits; ++e) {
        std::string& line = lines[rng.Next(lines.size())];
        switch (rng.Next(4)) {
        case 0: // replace a byte
            if (!line.empty())
                line[rng.Next(line.size())] = kAlphabet[rng.Next(sizeof kAlphabet - 1)];
            break;
        case 1: // drop a line
            line.clear();
            break;
        case 2: // double a line
            line += "\n" + line;
            break;
        default: // cut a line short
            line.resize(rng.Next(line.size() + 1));
            break;
        }
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(CueSheetMutations, RejectWithAReasonOrRoundTrip)
{
    Lcg rng { 20261218 };
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string text = Mutate(rng);
        Sheet sheet;
        std::string error;
        if (!Parse(text, &sheet, &error)) {
            ++rejected;
            EXPECT_FALSE(error.empty()) << text;
            bool lined = error.rfind("line ", 0) == 0;
            EXPECT_TRUE(lined || error == "the cue sheet has no FILE") << error;
            continue;
        }
        ++accepted;
        std::string written;
        ASSERT_NO_THROW(written = Write(sheet)) << text;
        Sheet again;
        ASSERT_TRUE(Parse(written, &again, &error)) << error << "\n" << written;
        EXPECT_EQ(written, Write(again)) << text;
    }
    // Both outcomes occur, so both halves of the property are exercised.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}

} // namespace
