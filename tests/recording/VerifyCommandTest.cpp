// Reading back what was burned, as a user does it: sorvan burn --verify on
// CDs and DVDs (an image, a mastered tree, a mixed session written at once),
// sorvan verify on a disc with a miswritten sector, sorvan grab of a
// track-at-once data track.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "WaveFile.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

// The first word a command prints ("md5sum FILE" gives the digest).
std::string Digest(const std::string& tool, const std::string& file)
{
    const std::string command = tool + " '" + file + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "";
    char line[256] = {};
    std::string said = fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    return said.substr(0, said.find(' '));
}

using sorvantest::WaveFile;

class VerifyCommand : public sorvantest::ToolTest {
protected:
    VerifyCommand()
        : ToolTest("sorvan-verify-cli")
    {
    }
    std::string Device(const std::string& media, const std::string& more = "") const
    {
        return "virtual:" + disc + "?media=" + media + "&wspeed=unlimited&busyafter=0" + more;
    }
    const std::filesystem::path dir { scratch.Root() };
    const std::string disc { (dir / "disc.vdisc").string() };
};

// burn --verify reads back what it burned and prints each track's digests;
// the digests are those md5sum and sha256sum give for the image.
TEST_F(VerifyCommand, BurnVerifyPassesOnCdAndDvd)
{
    for (const char* media : { "cd-r", "dvd+r", "dvd-r" }) {
        SCOPED_TRACE(media);
        std::filesystem::remove(disc);
        const std::string image = Write("image.iso", Pattern(700 * 2048, 3));
        const ToolRun run = Sorvan({ "burn", "-d", Device(media), "--image", image, "--verify" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("track 1: 700 sectors equal " + image), std::string::npos) << run.out;
        const std::string md5 = Digest("md5sum", image), sha = Digest("sha256sum", image);
        if (md5.empty() || sha.empty())
            continue;
        EXPECT_NE(run.out.find("MD5     " + md5), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("SHA-256 " + sha), std::string::npos) << run.out;
    }
}

TEST_F(VerifyCommand, BurnVerifyOfAMasteredTreeAndOfAMixedSession)
{
    Write("tree/a.txt", Pattern(5000, 1));
    Write("tree/sub/b.bin", Pattern(90000, 2));
    ToolRun run = Sorvan({ "burn", "-d", Device("cd-r"), "--tree", (dir / "tree").string(), "--joliet", "--verify", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"differingSectors\": 0"), std::string::npos) << run.out;

    std::filesystem::remove(disc);
    const std::string data = Write("data.iso", Pattern(300 * 2048, 4));
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 200, 5)));
    run = Sorvan({ "burn", "-d", Device("cd-r"), "--sao", data, song, "--verify" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("track 1: 300 sectors equal " + data), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("track 2: 200 sectors equal " + song), std::string::npos) << run.out;
}

// A sector the recorder records wrong: burn --verify and verify both fail
// with exit 1, naming that sector; a correct disc passes verify.
TEST_F(VerifyCommand, AMiswrittenSectorFailsWithItsAddress)
{
    const std::string image = Write("image.iso", Pattern(400 * 2048, 6));
    ToolRun run = Sorvan({ "burn", "-d", Device("cd-r", "&miswrite=123"), "--image", image, "--verify" });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("differs from " + image + " in 1 of 400 sectors, the first at sector 123"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("track 1: 1 of 400 sectors differ"), std::string::npos) << run.out;

    run = Sorvan({ "verify", "-d", "virtual:" + disc, image, "--json" });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("\"firstDifferingLba\": 123"), std::string::npos) << run.out;

    std::filesystem::remove(disc);
    ASSERT_EQ(Sorvan({ "burn", "-d", Device("cd-r"), "--image", image }).exitCode, 0);
    run = Sorvan({ "verify", "-d", "virtual:" + disc, image });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Every track equals its source."), std::string::npos) << run.out;
}

TEST_F(VerifyCommand, SourcesThatCannotBeComparedAreRefused)
{
    Write("tree/a.txt", Pattern(10, 1));
    const std::string cue = Write("disc.cue", Bytes { 'x' });
    for (const std::vector<std::string>& args :
        std::vector<std::vector<std::string>> { { (dir / "tree").string() }, { (dir / "missing.iso").string() }, {} }) {
        std::vector<std::string> all { "verify", "-d", Device("cd-r") };
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(Sorvan(all).exitCode, 2) << (args.empty() ? "" : args[0]);
    }
    // A cue sheet is compared with the disc as it lays the tracks out; one
    // that cannot be read is refused for its fault, before the drive is
    // opened.
    const ToolRun bad = Sorvan({ "verify", "-d", Device("cd-r"), cue });
    EXPECT_EQ(bad.exitCode, 1) << bad.err;
    EXPECT_NE(bad.err.find("line 1"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(disc)) << "no drive was opened";
    EXPECT_EQ(Sorvan({ "burn", "-d", Device("cd-r"), "--stdin", "--size", "4096", "--verify" }).exitCode, 2);
}

// A data track written track-at-once grabs to exactly the image, without
// --ignore-errors, its run-out blocks noted.
TEST_F(VerifyCommand, ATrackAtOnceDataTrackGrabsToTheImage)
{
    const std::string image = Write("image.iso", Pattern(500 * 2048, 7));
    ASSERT_EQ(Sorvan({ "burn", "-d", Device("cd-r"), "--image", image }).exitCode, 0);
    const ToolRun run = Sorvan({ "grab", "track", "1", "-d", "virtual:" + disc, "-o", Path("back.iso") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Read("back.iso"), Read("image.iso"));
    EXPECT_NE(run.err.find("run-out blocks from sector 500"), std::string::npos) << run.err;
}

} // namespace
