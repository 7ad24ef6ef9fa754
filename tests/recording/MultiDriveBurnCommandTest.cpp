// sorvan burn --drives: one source to several virtual CD-Rs at once, as a
// user runs it: from an image, from standard input (read once) and from a
// tree mastered once; a drive that fails leaves the others to finish and
// the command fails naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

class MultiDriveBurn : public sorvantest::ToolTest {
protected:
    MultiDriveBurn()
        : ToolTest("sorvan-multi-burn")
    {
    }

    std::string Disc(int i) const { return Path("disc" + std::to_string(i) + ".vdisc"); }
    // Drive specs of blank CD-Rs recording without delay; extra knobs for one.
    std::string Drives(int count, int odd = -1, const std::string& knob = "") const
    {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "") + ("virtual:" + Disc(i) + "?media=cd-r&wspeed=unlimited") + (i == odd ? "&" + knob : "");
        return list;
    }
    Bytes ReadDisc(int i, size_t bytes) const
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(Disc(i), &error)) << error;
        Bytes all;
        for (int32_t lba = 0; all.size() < bytes; ++lba) {
            Bytes block;
            if (!drive.ReadUserBlock(lba, &block)) {
                ADD_FAILURE() << "disc " << i << " block " << lba;
                break;
            }
            all.insert(all.end(), block.begin(), block.end());
        }
        all.resize(bytes);
        return all;
    }
    ToolRun Sorvan(const std::vector<std::string>& args, const Bytes* input = nullptr)
    {
        return sorvantest::RunTool(SORVAN_CLI, args, { "", input, "", {} });
    }
};

TEST_F(MultiDriveBurn, AnImageGoesToEveryDriveAndIsVerifiedOnEach)
{
    const Bytes image = Pattern(1500 * 2048, 3);
    Write("image.iso", image);
    const ToolRun run = Sorvan({ "burn", "--drives", Drives(4), "--image", Path("image.iso"), "--verify" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(run.out.find("disc" + std::to_string(i) + ".vdisc?media=cd-r&wspeed=unlimited: burned 1500 sectors, session closed."),
            std::string::npos)
            << run.out;
        EXPECT_TRUE(ReadDisc(i, image.size()) == image);
    }
}

TEST_F(MultiDriveBurn, DGivenMoreThanOnceNamesTheDrivesOfOneBurn)
{
    const Bytes image = Pattern(300 * 2048, 4);
    Write("image.iso", image);
    const ToolRun run = Sorvan({ "burn", "-d", "virtual:" + Disc(0) + "?media=cd-r&wspeed=unlimited", "-d",
        "virtual:" + Disc(1) + "?media=cd-r&wspeed=unlimited", "--image", Path("image.iso") });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(ReadDisc(0, image.size()) == image);
    EXPECT_TRUE(ReadDisc(1, image.size()) == image);
}

TEST_F(MultiDriveBurn, StandardInputIsReadOnceForAllDrives)
{
    const Bytes input = Pattern(800 * 2048, 5);
    const ToolRun run = Sorvan({ "burn", "--json", "--drives", Drives(3), "--stdin", "--size", std::to_string(input.size()) }, &input);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("\"sourceBytesRead\": " + std::to_string(input.size())), std::string::npos) << run.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadDisc(i, input.size()) == input) << i;
}

TEST_F(MultiDriveBurn, ATreeIsMasteredOnceForAllDrives)
{
    Write("tree/a.txt", Pattern(5000, 1));
    Write("tree/sub/b.bin", Pattern(70000, 2));
    const ToolRun run = Sorvan({ "burn", "--drives", Drives(2), "--tree", Path("tree"), "--joliet" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const ToolRun master = Sorvan({ "master", "--joliet", "-o", Path("tree.iso"), Path("tree") });
    ASSERT_EQ(master.exitCode, 0) << master.err;
    // The same image on both discs (its times are the mastering's own, so
    // the one sorvan master makes gives only the size and the files' bytes).
    const Bytes image = Read("tree.iso");
    const Bytes first = ReadDisc(0, image.size());
    EXPECT_TRUE(ReadDisc(1, image.size()) == first);
    const Bytes b = Pattern(70000, 2);
    EXPECT_NE(std::search(first.begin(), first.end(), b.begin(), b.end()), first.end()) << "sub/b.bin is on the disc";
}

TEST_F(MultiDriveBurn, ADriveThatFailsLeavesTheOthersToFinish)
{
    const Bytes image = Pattern(1200 * 2048, 9);
    Write("image.iso", image);
    const ToolRun run = Sorvan({ "burn", "--drives", Drives(4, 1, "failwrite=100"), "--image", Path("image.iso") });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_NE(run.err.find("the burn failed on 1 of 4 drives: virtual:" + Disc(1)), std::string::npos) << run.err;
    for (int i : { 0, 2, 3 })
        EXPECT_TRUE(ReadDisc(i, image.size()) == image) << i;
}

// The drives are opened and checked at the same time: a closed disc
// among blanks is left out before anything is written, the blanks burn,
// and the command fails naming the closed one.
TEST_F(MultiDriveBurn, AClosedDiscAmongBlanksIsLeftOutAndTheBlanksBurn)
{
    const Bytes image = Pattern(600 * 2048, 12);
    Write("image.iso", image);
    const ToolRun first = Sorvan({ "burn", "-d", "virtual:" + Disc(2) + "?media=cd-r&wspeed=unlimited", "--image", Path("image.iso") });
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const ToolRun run = Sorvan({ "burn", "--drives", Drives(4), "--image", Path("image.iso") });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_NE(run.out.find("drive virtual:" + Disc(2) + "?media=cd-r&wspeed=unlimited: failed: the disc is closed"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("the burn failed on 1 of 4 drives: virtual:" + Disc(2)), std::string::npos) << run.err;
    for (int i : { 0, 1, 3 })
        EXPECT_TRUE(ReadDisc(i, image.size()) == image) << i;
}

// A tree is mastered once, for one start block: a disc whose next track
// starts elsewhere (one that holds a session) beside a blank refuses the
// burn before any disc is written.
TEST_F(MultiDriveBurn, ATreeIsRefusedWhenTheDiscsStartTheirNextTrackApart)
{
    Write("image.iso", Pattern(300 * 2048, 4));
    Write("tree/a.txt", Pattern(5000, 1));
    const std::string appendable = "virtual:" + Disc(0) + "?media=cd-r&wspeed=unlimited";
    const ToolRun first = Sorvan({ "burn", "-d", appendable, "--image", Path("image.iso"), "--multisession" });
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const ToolRun run = Sorvan({ "burn", "--drives", Drives(3), "--tree", Path("tree") });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_NE(run.err.find("the discs do not take their next track at the same block"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Disc(0) + "?media=cd-r&wspeed=unlimited at 11702, virtual:" + Disc(1) + "?media=cd-r&wspeed=unlimited at 0"),
        std::string::npos)
        << run.err;
    for (int i = 1; i < 3; ++i) {
        sorvanvr::VirtualDrive drive;
        std::string error;
        ASSERT_TRUE(drive.InsertDisc(Disc(i), &error)) << error;
        EXPECT_EQ(drive.Layout().lastRecorded(), 0) << "disc " << i << " is still blank";
    }
}

TEST_F(MultiDriveBurn, TheDrivesThatFinishAreVerifiedAtOnceAndTheFailedOneIsNamed)
{
    const Bytes image = Pattern(1000 * 2048, 10);
    Write("image.iso", image);
    const ToolRun run = Sorvan({ "burn", "--json", "--verify", "--drives", Drives(4, 3, "failwrite=300"), "--image", Path("image.iso") });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_NE(run.err.find("verifying the 3 drives at once"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\"status\": \"failed\""), std::string::npos) << run.out;
    // Three drives verified, each with its digests; the fourth failed.
    size_t verified = 0;
    for (size_t at = run.out.find("\"verified\": "); at != std::string::npos; at = run.out.find("\"verified\": ", at + 1))
        ++verified;
    EXPECT_EQ(verified, 3u) << run.out;
    EXPECT_NE(run.out.find("\"device\": \"virtual:" + Disc(3) + "?media=cd-r&wspeed=unlimited&failwrite=300\", \"status\": \"failed\""),
        std::string::npos)
        << run.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadDisc(i, image.size()) == image) << i;
}

// A tree burned to one drive keeps the files of the disc's earlier
// session (or grows a DVD+RW's file system with --multisession); mastered
// once for several it cannot, so such discs refuse the burn before
// anything is written, unless --no-import leaves the files out.
TEST_F(MultiDriveBurn, ATreeOntoDiscsWithEarlierFilesNeedsNoImport)
{
    Write("image.iso", Pattern(300 * 2048, 4));
    Write("tree/a.txt", Pattern(5000, 1));
    struct Case {
        const char* media;
        std::vector<std::string> first;
        std::vector<std::string> then;
        const char* says;
    } cases[] = {
        { "cd-r", { "--multisession" }, {}, "does not take over the files of the discs' earlier sessions" },
        { "dvd+rw&busyafter=0", {}, { "--multisession" }, "--multisession grows the file system of a DVD+RW" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        std::string drives;
        for (int i = 0; i < 2; ++i) {
            const std::string drive = "virtual:" + Disc(i) + "?media=" + c.media + "&wspeed=unlimited";
            std::remove(Disc(i).c_str());
            std::vector<std::string> args { "burn", "-d", drive, "--image", Path("image.iso") };
            args.insert(args.end(), c.first.begin(), c.first.end());
            const ToolRun first = Sorvan(args);
            ASSERT_EQ(first.exitCode, 0) << first.err;
            drives += (i ? "," : "") + drive;
        }
        std::vector<std::string> args { "burn", "--drives", drives, "--tree", Path("tree") };
        args.insert(args.end(), c.then.begin(), c.then.end());
        const ToolRun refused = Sorvan(args);
        EXPECT_EQ(refused.exitCode, 1) << refused.err << refused.out;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(ReadDisc(i, 300 * 2048) == Pattern(300 * 2048, 4)) << "disc " << i << " is as it was";
        args.push_back("--no-import");
        const ToolRun fresh = Sorvan(args);
        EXPECT_EQ(fresh.exitCode, 0) << fresh.err << fresh.out;
    }
}

TEST_F(MultiDriveBurn, UsageErrors)
{
    Write("image.iso", Pattern(2048, 1));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string image = Path("image.iso");
    const Case cases[] = {
        { { "burn", "--drives", Drives(1), "--image", image }, "at least two" },
        { { "burn", "--drives", Drives(2) + "," + "virtual:" + Disc(0) + "?media=cd-r&wspeed=unlimited", "--image", image },
            "named twice" },
        { { "burn", "--drives", "0:0," + Drives(1), "--image", image }, "not both" },
        { { "burn", "-d", "0:0", "--drives", Drives(2), "--image", image }, "give one of them" },
        { { "burn", "--drives", Drives(2), "--sao", image, "--no-close" }, "--no-close does not apply to --sao" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ToolRun run = Sorvan(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

} // namespace
