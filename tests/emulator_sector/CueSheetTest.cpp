// Cue sheets: the reader against good and malformed texts, the writer's
// canonical form and the round trip between them.

#include <gtest/gtest.h>

#include <stdexcept>

#include "sorvanvr/CueSheet.h"

using namespace sorvanvr::cue;

namespace {

const char* const kFullSheet = "CATALOG 0123456789012\n"
                               "CDTEXTFILE \"disc.cdt\"\n"
                               "TITLE \"A Disc\"\n"
                               "PERFORMER \"Somebody\"\n"
                               "SONGWRITER \"Someone Else\"\n"
                               "FILE \"data track.bin\" BINARY\n"
                               "  TRACK 01 MODE1/2352\n"
                               "    INDEX 01 00:00:00\n"
                               "    POSTGAP 00:02:00\n"
                               "FILE \"audio.bin\" BINARY\n"
                               "  TRACK 02 AUDIO\n"
                               "    TITLE \"Song\"\n"
                               "    PERFORMER \"Band\"\n"
                               "    SONGWRITER \"Writer\"\n"
                               "    FLAGS DCP 4CH PRE\n"
                               "    ISRC USABC0312345\n"
                               "    PREGAP 00:02:00\n"
                               "    INDEX 01 00:00:00\n"
                               "    INDEX 02 01:30:10\n"
                               "  TRACK 03 AUDIO\n"
                               "    INDEX 00 03:00:00\n"
                               "    INDEX 01 03:02:00\n"
                               "FILE \"mixed.bin\" MOTOROLA\n"
                               "  TRACK 04 MODE2/2336\n"
                               "    INDEX 01 00:00:00\n"
                               "  TRACK 05 MODE2/2352\n"
                               "    INDEX 01 10:00:00\n"
                               "  TRACK 06 MODE1/2048\n"
                               "    INDEX 01 20:00:00\n";

TEST(CueSheet, ParsesEveryCommandIntoTheStructure)
{
    Sheet sheet;
    std::string error;
    ASSERT_TRUE(Parse(kFullSheet, &sheet, &error)) << error;
    EXPECT_EQ("0123456789012", sheet.catalog);
    EXPECT_EQ("disc.cdt", sheet.cdTextFile);
    EXPECT_EQ("A Disc", sheet.title);
    EXPECT_EQ("Somebody", sheet.performer);
    EXPECT_EQ("Someone Else", sheet.songwriter);
    ASSERT_EQ(3u, sheet.files.size());
    EXPECT_EQ("data track.bin", sheet.files[0].name);
    EXPECT_EQ("BINARY", sheet.files[0].type);
    EXPECT_EQ("MOTOROLA", sheet.files[2].type);

    const Track& data = sheet.files[0].tracks.at(0);
    EXPECT_EQ(1, data.number);
    EXPECT_EQ(TrackMode::Mode1_2352, data.mode);
    EXPECT_EQ(150, data.postgap);

    ASSERT_EQ(2u, sheet.files[1].tracks.size());
    const Track& song = sheet.files[1].tracks[0];
    EXPECT_EQ(TrackMode::Audio, song.mode);
    EXPECT_EQ("Song", song.title);
    EXPECT_EQ("Band", song.performer);
    EXPECT_EQ("Writer", song.songwriter);
    EXPECT_TRUE(song.flags.dcp);
    EXPECT_TRUE(song.flags.fourChannel);
    EXPECT_TRUE(song.flags.preEmphasis);
    EXPECT_EQ("USABC0312345", song.isrc);
    EXPECT_EQ(150, song.pregap);
    ASSERT_EQ(2u, song.indices.size());
    EXPECT_EQ(2, song.indices[1].number);
    EXPECT_EQ(1 * 4500 + 30 * 75 + 10, song.indices[1].position);

    const Track& next = sheet.files[1].tracks[1];
    EXPECT_FALSE(next.flags.dcp);
    ASSERT_EQ(2u, next.indices.size());
    EXPECT_EQ(0, next.indices[0].number);
    EXPECT_EQ(3 * 4500, next.indices[0].position);

    const std::vector<Track>& mixed = sheet.files[2].tracks;
    ASSERT_EQ(3u, mixed.size());
    EXPECT_EQ(TrackMode::Mode2_2336, mixed[0].mode);
    EXPECT_EQ(TrackMode::Mode2_2352, mixed[1].mode);
    EXPECT_EQ(TrackMode::Mode1_2048, mixed[2].mode);
}

TEST(CueSheet, WriteIsCanonicalAndReadsBackTheSame)
{
    Sheet sheet;
    std::string error;
    ASSERT_TRUE(Parse(kFullSheet, &sheet, &error)) << error;
    std::string written = Write(sheet);
    EXPECT_EQ(kFullSheet, written);

    Sheet again;
    ASSERT_TRUE(Parse(written, &again, &error)) << error;
    EXPECT_EQ(written, Write(again));
}

TEST(CueSheet, AcceptsCommonVariations)
{
    // Windows line ends, a byte order mark, comments, lower-case keywords,
    // one-digit numbers, bare file names and tabs.
    const char* text = "\xEF\xBB\xBFREM made by hand\r\n"
                       "file image.bin binary\r\n"
                       "\ttrack 1 mode1/2352\r\n"
                       "\r\n"
                       "    rem INDEX 00 is optional \"quoted\r\n"
                       "\t\tindex 1 0:00:00\r\n"
                       "  TRACK 2 audio\r\n"
                       "    flags dcp\r\n"
                       "    INDEX 00 4:00:00\r\n"
                       "    INDEX 01 04:02:00";
    Sheet sheet;
    std::string error;
    ASSERT_TRUE(Parse(text, &sheet, &error)) << error;
    ASSERT_EQ(1u, sheet.files.size());
    EXPECT_EQ("image.bin", sheet.files[0].name);
    EXPECT_EQ("BINARY", sheet.files[0].type);
    ASSERT_EQ(2u, sheet.files[0].tracks.size());
    EXPECT_EQ(TrackMode::Mode1_2352, sheet.files[0].tracks[0].mode);
    EXPECT_TRUE(sheet.files[0].tracks[1].flags.dcp);
    EXPECT_EQ(4 * 4500 + 150, sheet.files[0].tracks[1].indices.at(1).position);
}

struct BadCue {
    const char* what;
    const char* text;
    const char* error;
};

const char* const kHead = "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n";

class MalformedCue : public testing::TestWithParam<BadCue> { };

TEST_P(MalformedCue, IsRejectedWithTheLineAndReason)
{
    Sheet sheet;
    std::string error;
    EXPECT_FALSE(Parse(GetParam().text, &sheet, &error));
    EXPECT_EQ(GetParam().error, error);
}

const BadCue kBadCues[] = {
    { "empty", "", "the cue sheet has no FILE" },
    { "only comments", "REM nothing\n\n", "the cue sheet has no FILE" },
    { "unknown command", "FILE \"a.bin\" BINARY\nTRAK 01 AUDIO\n", "line 2: unknown command \"TRAK\"" },
    { "track before file", "TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", "line 1: TRACK before any FILE" },
    { "index before track", "FILE \"a.bin\" BINARY\n  INDEX 01 00:00:00\n", "line 2: INDEX before any TRACK" },
    { "file without tracks", "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
        "line 1: FILE \"a.bin\" has no TRACK" },
    { "missing INDEX 01 at the end", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n",
        "line 2: track 01 has no INDEX 01" },
    { "missing INDEX 01 before the next track", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
        "line 2: track 01 has no INDEX 01" },
    { "track numbers skip", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n",
        "line 4: track 03 does not follow track 01" },
    { "track numbers repeat", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 01 AUDIO\n",
        "line 4: track 01 does not follow track 01" },
    { "track number zero", "FILE \"a.bin\" BINARY\n  TRACK 00 AUDIO\n", "line 2: track number 00 out of range 01..99" },
    { "track number too long", "FILE \"a.bin\" BINARY\n  TRACK 100 AUDIO\n", "line 2: bad track number \"100\"" },
    { "track number not a number", "FILE \"a.bin\" BINARY\n  TRACK x1 AUDIO\n", "line 2: bad track number \"x1\"" },
    { "unknown mode", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE3/2352\n", "line 2: unknown track mode \"MODE3/2352\"" },
    { "track without mode", "FILE \"a.bin\" BINARY\n  TRACK 01\n", "line 2: TRACK takes a number and a mode" },
    { "unknown file type", "FILE \"a.bin\" ISO\n", "line 1: unknown file type \"ISO\"" },
    { "file without type", "FILE \"a.bin\"\n", "line 1: FILE takes a name and a type" },
    { "empty file name", "FILE \"\" BINARY\n", "line 1: empty file name" },
    { "unterminated quote", "FILE \"a.bin BINARY\n", "line 1: unterminated quoted text" },
    { "text glued to a quote", "FILE \"a.bin\"BINARY\n", "line 1: text directly after a closing quote" },
    { "quote inside a word", "FILE a\"b.bin BINARY\n", "line 1: quote inside a word" },
    { "control character", "FILE \"a\x01.bin\" BINARY\n", "line 1: control character in the line" },
    { "first index 02", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 02 00:00:00\n",
        "line 3: first INDEX of track 01 is 02, not 00 or 01" },
    { "index numbers skip", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 03 00:10:00\n",
        "line 4: INDEX 03 does not follow INDEX 01" },
    { "index numbers go back", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 00 00:10:00\n",
        "line 4: INDEX 00 does not follow INDEX 01" },
    { "index position goes back", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:10:00\n    INDEX 01 00:05:00\n",
        "line 4: INDEX 01 at 00:05:00 is not after the previous index at 00:10:00" },
    { "index position repeats across tracks",
        "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:10:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n",
        "line 5: INDEX 01 at 00:10:00 is not after the previous index at 00:10:00" },
    { "index number too long", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 001 00:00:00\n", "line 3: bad index number \"001\"" },
    { "seconds out of range", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:60:00\n", "line 3: bad time \"00:60:00\"" },
    { "frames out of range", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:75\n", "line 3: bad time \"00:00:75\"" },
    { "time with one-digit seconds", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:0:00\n", "line 3: bad time \"00:0:00\"" },
    { "time with three-digit minutes", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 100:00:00\n",
        "line 3: bad time \"100:00:00\"" },
    { "index without time", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01\n", "line 3: INDEX takes a number and a time" },
    { "unknown flag", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP XYZ\n", "line 3: unknown flag \"XYZ\"" },
    { "flags after index", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    FLAGS DCP\n", "line 4: FLAGS after INDEX" },
    { "duplicate flags", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP\n    FLAGS PRE\n", "line 4: duplicate FLAGS" },
    { "pregap after index", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    PREGAP 00:02:00\n",
        "line 4: PREGAP after INDEX" },
    { "duplicate pregap", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    PREGAP 00:02:00\n",
        "line 4: duplicate PREGAP" },
    { "postgap before index", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    POSTGAP 00:02:00\n", "line 3: POSTGAP before INDEX" },
    { "index after postgap",
        "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n    INDEX 02 00:09:00\n",
        "line 5: INDEX after POSTGAP" },
    { "bad pregap time", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 2s\n", "line 3: bad time \"2s\"" },
    { "pregap before track", "PREGAP 00:02:00\n", "line 1: PREGAP before any TRACK" },
    { "bad catalog", "CATALOG 12345\n", "line 1: CATALOG must be 13 digits" },
    { "catalog after file", "FILE \"a.bin\" BINARY\nCATALOG 0123456789012\n", "line 2: CATALOG after FILE" },
    { "duplicate catalog", "CATALOG 0123456789012\nCATALOG 0123456789012\n", "line 2: duplicate CATALOG" },
    { "bad isrc", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC US-ABC-03-12345\n",
        "line 3: ISRC must be 12 characters CCOOOYYSSSSS" },
    { "isrc before track", "ISRC USABC0312345\n", "line 1: ISRC before any TRACK" },
    { "title between file and track", "FILE \"a.bin\" BINARY\nTITLE \"x\"\n", "line 2: TITLE between FILE and TRACK" },
    { "duplicate track title", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"x\"\n    TITLE \"y\"\n", "line 4: duplicate TITLE" },
    { "title without text", "TITLE\n", "line 1: TITLE takes one text" },
};

INSTANTIATE_TEST_SUITE_P(Corpus, MalformedCue, testing::ValuesIn(kBadCues), [](const testing::TestParamInfo<BadCue>& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(CueSheet, WriteRefusesWhatACueTextCannotCarry)
{
    Sheet good;
    std::string error;
    ASSERT_TRUE(Parse(std::string(kHead) + "    INDEX 01 00:00:00\n", &good, &error)) << error;

    auto refuses = [](const char* what, Sheet sheet) { EXPECT_THROW(Write(sheet), std::invalid_argument) << what; };
    Sheet s = good;
    s.files[0].name = "a\".bin";
    refuses("quote in a file name", s);
    s = good;
    s.files[0].name = "a.bin\nFILE \"b.bin\" BINARY";
    refuses("line break in a file name", s);
    s = good;
    s.files[0].type = "BINARY\n  TRACK 02 AUDIO";
    refuses("line break in a file type", s);
    s = good;
    s.title = "x\ry";
    refuses("carriage return in a title", s);
    s = good;
    s.files[0].tracks[0].number = 0;
    refuses("track number 0", s);
    s = good;
    s.files[0].tracks[0].indices[0].number = 2;
    refuses("no INDEX 01", s);
    s = good;
    s.files[0].tracks[0].indices[0].position = 100 * 4500;
    refuses("time past 99:59:74", s);
    s = good;
    s.files[0].tracks[0].isrc = "short";
    refuses("bad ISRC", s);
    s = good;
    s.files[0].tracks.clear();
    refuses("file without tracks", s);

    EXPECT_NO_THROW(Write(good));
}

TEST(CueMsf, FormatAndParse)
{
    const std::pair<int32_t, const char*> cases[]
        = { { 0, "00:00:00" }, { 74, "00:00:74" }, { 75, "00:01:00" }, { 4499, "00:59:74" }, { 4500, "01:00:00" }, { 449999, "99:59:74" } };
    for (auto [frames, text] : cases) {
        EXPECT_EQ(text, FormatMsf(frames));
        int32_t parsed = -1;
        EXPECT_TRUE(ParseMsf(text, &parsed)) << text;
        EXPECT_EQ(frames, parsed) << text;
    }
    int32_t frames = -1;
    EXPECT_TRUE(ParseMsf("7:01:02", &frames));
    EXPECT_EQ(7 * 4500 + 75 + 2, frames);
    for (const char* bad :
        { "", "00:00", "00:00:0", "0:0:0", "00:60:00", "00:00:75", "000:00:00", "aa:bb:cc", "00-00-00", "00:00:00 ", "-1:00:00" })
        EXPECT_FALSE(ParseMsf(bad, &frames)) << bad;
    EXPECT_THROW(FormatMsf(-1), std::invalid_argument);
    EXPECT_THROW(FormatMsf(450000), std::invalid_argument);
}

TEST(CueModes, NamesAndSectorSizes)
{
    const std::tuple<TrackMode, const char*, int> cases[] = {
        { TrackMode::Audio, "AUDIO", 2352 },
        { TrackMode::Mode1_2048, "MODE1/2048", 2048 },
        { TrackMode::Mode1_2352, "MODE1/2352", 2352 },
        { TrackMode::Mode2_2336, "MODE2/2336", 2336 },
        { TrackMode::Mode2_2352, "MODE2/2352", 2352 },
    };
    for (auto [mode, name, size] : cases) {
        EXPECT_STREQ(name, ModeName(mode));
        EXPECT_EQ(size, SectorSize(mode));
    }
}

} // namespace
