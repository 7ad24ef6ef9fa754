// sorvan verify of a disc against the cue sheet it was burned from, and
// burn --verify of cue sheets and grabbed images: every track as the sheet
// lays it out, pre-gaps included (a PREGAP as zeros, an INDEX 00 from its
// file), data by its user data, audio by its samples. A byte changed in a
// file, in a track or in a pre-gap, is found at its sector.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "WaveFile.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

using sorvantest::WaveFile;

class CueVerify : public sorvantest::ToolTest {
protected:
    CueVerify()
        : ToolTest("sorvan-cue-verify")
    {
    }
    std::string Blank(const std::string& name) const { return "virtual:" + Path(name) + "?media=cd-r&wspeed=unlimited&busyafter=0"; }
    std::string Disc(const std::string& name) const { return "virtual:" + Path(name); }

    // A data track of 400 sectors, then an audio track whose file starts
    // with its 150-sector INDEX 00, and an audio track after a 2-second
    // PREGAP of silence. LBAs: track 1 at 0; track 2's pre-gap at 400, its
    // INDEX 01 at 550; track 3's PREGAP at 775, its INDEX 01 at 925.
    std::string SheetOnDisc()
    {
        data = Pattern(400 * 2048, 1);
        second = Pattern(375 * 2352, 2);
        third = Pattern(200 * 2352, 3);
        Write("data.iso", data);
        Write("two.wav", WaveFile(second));
        Write("three.wav", WaveFile(third));
        const std::string sheet = scratch.WriteText("disc.cue",
            "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
            "FILE \"two.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
            "FILE \"three.wav\" WAVE\n  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        const ToolRun burn = Sorvan({ "burn", "-d", Blank("disc.svd"), "--cue", sheet, "--verify" });
        EXPECT_EQ(burn.exitCode, 0) << burn.err;
        EXPECT_NE(burn.out.find("track 1: 400 sectors equal"), std::string::npos) << burn.out;
        EXPECT_NE(burn.out.find("track 2: 375 sectors equal"), std::string::npos) << burn.out;
        EXPECT_NE(burn.out.find("track 3: 350 sectors equal"), std::string::npos) << burn.out;
        EXPECT_NE(burn.err.find("verifying"), std::string::npos) << burn.err;
        return sheet;
    }
    Bytes data, second, third;
};

TEST_F(CueVerify, EveryTrackAndPregapIsComparedAsTheSheetLaysItOut)
{
    const std::string sheet = SheetOnDisc();
    ToolRun run = Sorvan({ "verify", "-d", Disc("disc.svd"), sheet, "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"track\": 2, \"source\": \"" + sheet + "\", \"audio\": true, \"firstLba\": 400, \"sectors\": 375"),
        std::string::npos)
        << run.out;

    // One byte changed in each place a sheet can put data: the data track,
    // an INDEX 00 pre-gap from a file, the samples after INDEX 01.
    struct Case {
        const char* what;
        const char* file;
        size_t offset;
        int track;
        int32_t lba;
    };
    const Case cases[] = {
        { "data", "data.iso", 123 * 2048 + 7, 1, 123 },
        { "INDEX 00 pre-gap", "two.wav", 44 + 10 * 2352 + 5, 2, 410 },
        { "audio", "three.wav", 44 + 150 * 2352, 3, 925 + 150 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = Read(c.file);
        file[c.offset] ^= 0x40;
        Write(c.file, file);
        run = Sorvan({ "verify", "-d", Disc("disc.svd"), sheet });
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("track " + std::to_string(c.track) + " differs from " + sheet + " in 1 of "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the first at sector " + std::to_string(c.lba)), std::string::npos) << run.err;
        file[c.offset] ^= 0x40;
        Write(c.file, file);
    }
    run = Sorvan({ "verify", "-d", Disc("disc.svd"), sheet });
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A sheet whose tracks are not where the disc has them, and usage errors.
TEST_F(CueVerify, ASheetOfAnotherDiscAndUsageErrors)
{
    const std::string sheet = SheetOnDisc();
    const std::string other = scratch.WriteText("other.cue", "FILE \"two.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ToolRun run = Sorvan({ "verify", "-d", Disc("disc.svd"), other });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("track 1 is data at LBA 0 on the disc, the session has it audio at LBA 0"), std::string::npos) << run.err;

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        { { "verify", "-d", Disc("disc.svd"), sheet, Path("data.iso") }, "give " },
        { { "verify", "-d", Disc("disc.svd"), sheet, "--track", "2" }, "--track does not apply" },
        { { "burn", "-d", Blank("x.svd"), "--cue", sheet, "--verify", "--test" }, "--test writes nothing" },
    };
    for (const Case& c : cases) {
        run = Sorvan(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// A grabbed image burned with --verify, and the image compared with the
// disc it was grabbed from.
TEST_F(CueVerify, AGrabbedImageIsComparedWithTheCopyAndWithTheOriginal)
{
    SheetOnDisc();
    ASSERT_EQ(Sorvan({ "grab", "cd", "-d", Disc("disc.svd"), Path("img") }).exitCode, 0);
    ToolRun run = Sorvan({ "burn", "-d", Blank("copy.svd"), "--image", Path("img.xmd"), "--verify", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"verified\": [{\"track\": 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"track\": 3"), std::string::npos) << run.out;
    run = Sorvan({ "verify", "-d", Disc("disc.svd"), Path("img.xmd") });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Every track equals its source."), std::string::npos) << run.out;
}

} // namespace
