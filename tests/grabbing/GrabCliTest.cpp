// sorvan grab as a user runs it, on virtual disc files: a CD image that
// vdisc imports and exports again unchanged, the list of replaced sectors,
// the hint when a sector cannot be read, Ctrl-C, and usage errors.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/DiscTransfer.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

// The tool with the arguments and nothing on standard input; with
// interruptAfter, SIGINT goes to it once that text has appeared on its
// standard error.
ToolRun Sorvan(const std::vector<std::string>& args, const std::string& interruptAfter = "")
{
    return sorvantest::RunTool(SORVAN_CLI, args, { "/dev/null", nullptr, interruptAfter, {} });
}

class GrabCommand : public sorvantest::ToolTest {
protected:
    GrabCommand()
        : ToolTest("sorvan-grab-cli")
    {
    }

    // A pressed CD: a Mode 1 track and an audio track after a pre-gap.
    void PressCd()
    {
        Write("t1.bin", Pattern(300 * 2048, 1));
        Write("t2.bin", Pattern(250 * 2352, 2));
        const std::string cue = "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        Write("in.cue", Bytes(cue.begin(), cue.end()));
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportCue(Path("in.cue"), Path("disc.svd"), &err)) << err;
    }
    // What a command left beside its outputs under a temporary name.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.Root()))
            if (entry.path().filename().string().rfind(".sorvan-", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string Device(const std::string& query = "") const { return "virtual:" + Path("disc.svd") + (query.empty() ? "" : "?" + query); }
};

TEST_F(GrabCommand, ACdImageImportsBackAsTheSameDisc)
{
    PressCd();
    ToolRun grab = Sorvan({ "grab", "cd", "-d", Device(), Path("img") });
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    EXPECT_NE(grab.err.find("track 1 of 2"), std::string::npos) << grab.err;
    EXPECT_NE(grab.err.find("track 2 of 2"), std::string::npos) << grab.err;
    EXPECT_NE(grab.out.find("Every sector was read."), std::string::npos) << grab.out;

    ToolRun import = Sorvan({ "vdisc", "new", "--media", "cd-rom", "--from", Path("img.xmd"), Path("back.svd") });
    ASSERT_EQ(import.exitCode, 0) << import.err;
    ASSERT_EQ(Sorvan({ "vdisc", "export", Path("disc.svd"), "--cue", Path("a.cue") }).exitCode, 0);
    ASSERT_EQ(Sorvan({ "vdisc", "export", Path("back.svd"), "--cue", Path("b.cue") }).exitCode, 0);
    EXPECT_TRUE(Read("a.bin") == Read("b.bin"));
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
    ToolRun wrong = Sorvan({ "vdisc", "new", "--media", "dvd-rom", "--from", Path("img.xmd"), Path("dvd.svd") });
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("describes a CD"), std::string::npos) << wrong.err;
}

TEST_F(GrabCommand, ReplacedSectorsAreListedAndAnUnreadableOneGetsAHint)
{
    PressCd();
    ToolRun grab = Sorvan(
        { "grab", "track", "-d", Device("unreadable=100,101,102,200"), "1", "-o", Path("t.iso"), "--ignore-errors", "--retries", "0" });
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    EXPECT_NE(grab.out.find("4 sectors could not be read and were replaced: 100 to 102, 200\n"), std::string::npos) << grab.out;
    EXPECT_EQ(std::filesystem::file_size(Path("t.iso")), 450u * 2048u);

    ToolRun failed = Sorvan({ "grab", "track", "-d", Device("unreadable=100"), "1", "-o", Path("u.iso"), "--verbose" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("--ignore-errors"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("LBA 100 cannot be recovered"), std::string::npos) << failed.err;
    EXPECT_FALSE(std::filesystem::exists(Path("u.iso")));
}

TEST_F(GrabCommand, CtrlCCancelsAndRemovesTheUnfinishedImage)
{
    Write("big.iso", Pattern(20000 * 2048, 3));
    std::string err;
    ASSERT_TRUE(sorvanvr::ImportIso(Path("big.iso"), sorvanvr::Profile::DvdRom, Path("disc.svd"), &err)) << err;
    // Slow enough that the first progress line comes long before the end.
    ToolRun grab = Sorvan({ "grab", "dvd", "-d", Device("rspeed=2000"), Path("img"), "--split", "8" }, "read ");
    EXPECT_EQ(grab.exitCode, 128 + SIGINT) << grab.err;
    EXPECT_NE(grab.err.find("cancelled"), std::string::npos) << grab.err;
    EXPECT_FALSE(std::filesystem::exists(Path("img.xmd")));
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
}

// The files are written under temporary names and moved into place when
// the grab is complete: a grab that fails leaves the file that was there
// as it was, one that succeeds replaces it, and neither leaves anything
// behind.
TEST_F(GrabCommand, AFailedGrabLeavesTheOldFilesAndACompleteOneReplacesThem)
{
    PressCd();
    const Bytes old = Pattern(1000, 9);
    Write("t.iso", old);
    Write("img.xmd", old);
    Write("img.xmf", old);
    ToolRun failed = Sorvan({ "grab", "track", "-d", Device("unreadable=100"), "1", "-o", Path("t.iso") });
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(Read("t.iso"), old);
    failed = Sorvan({ "grab", "cd", "-d", Device("unreadable=100"), Path("img") });
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(Read("img.xmd"), old);
    EXPECT_EQ(Read("img.xmf"), old);
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});

    ToolRun grab = Sorvan({ "grab", "track", "-d", Device(), "1", "-o", Path("t.iso") });
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    EXPECT_EQ(std::filesystem::file_size(Path("t.iso")), 450u * 2048u);
    grab = Sorvan({ "grab", "cd", "-d", Device(), Path("img") });
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    EXPECT_NE(Read("img.xmd"), old);
    EXPECT_GT(std::filesystem::file_size(Path("img.xmf")), 500u * 2352u);
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
}

// A DVD image of several parts (2 MiB each): every part appears beside the
// descriptor.
TEST_F(GrabCommand, EveryPartOfADvdImageIsMovedIntoPlace)
{
    Write("dvd.iso", Pattern(3000 * 2048, 4));
    std::string err;
    ASSERT_TRUE(sorvanvr::ImportIso(Path("dvd.iso"), sorvanvr::Profile::DvdRom, Path("disc.svd"), &err)) << err;
    ToolRun grab = Sorvan({ "grab", "dvd", "-d", Device(), Path("img"), "--split", "2" });
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    uint64_t total = 0;
    for (const char* part : { "img.xmf", "img.xm1", "img.xm2" }) {
        ASSERT_TRUE(std::filesystem::exists(Path(part))) << part;
        total += std::filesystem::file_size(Path(part));
    }
    EXPECT_TRUE(std::filesystem::exists(Path("img.xmd")));
    EXPECT_EQ(total, 3000u * 2048u);
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
}

TEST_F(GrabCommand, UsageErrors)
{
    PressCd();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        { { "grab", "dvd", "-d", Device(), Path("x") }, 2 },                 // no --split
        { { "grab", "dvd", "-d", Device(), Path("x"), "--split", "1" }, 2 }, // below 2 MiB
        { { "grab", "cd", "-d", Device(), Path("x"), "--read-mode", "4" }, 2 }, { { "grab", "track", "-d", Device(), "1" }, 2 }, // no -o
        { { "grab", "track", "-d", Device(), "0", "-o", Path("x") }, 2 },
        { { "grab", "cd", "-d", Device(), Path("x"), "--retries", "-1" }, 2 },
        { { "grab", "dvd", "-d", Device(), Path("x"), "--split", "4" }, 1 }, // a CD
    };
    for (const auto& c : cases) {
        ToolRun run = Sorvan(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << " " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("x.xmd")));
}

} // namespace
