// Copies of CD-Rs written track at once, as a user makes them: sorvan grab
// cd of the disc, then sorvan burn --image of the grabbed image onto a
// blank; and each track grabbed alone. The two run-out blocks that close each data track are not read
// (no drive reads them) and the copy has the original's sessions, tracks
// and user data; cd-info, when installed, reads the same tracks on both
// (exported as bin/cue: single-session discs only).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "ToolRun.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

class TrackAtOnceCopy : public sorvantest::ToolTest {
protected:
    TrackAtOnceCopy()
        : ToolTest("sorvan-tao-copy")
    {
    }
    std::string Blank(const std::string& name) const { return "virtual:" + Path(name) + "?media=cd-r&wspeed=unlimited&busyafter=0"; }
    std::string Disc(const std::string& name) const { return "virtual:" + Path(name); }

    // The TRACK table of sorvan toc: numbers, sessions, kinds, addresses.
    std::string Toc(const std::string& name)
    {
        const ToolRun toc = Sorvan({ "toc", "-d", Disc(name) });
        EXPECT_EQ(toc.exitCode, 0) << toc.err;
        return toc.out;
    }
    // The user blocks the disc holds from lba on.
    Bytes UserBlocks(const std::string& name, int32_t lba, int32_t count)
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(Path(name), &error)) << error;
        Bytes all;
        for (int32_t i = 0; i < count; ++i) {
            Bytes block;
            EXPECT_TRUE(drive.ReadUserBlock(lba + i, &block)) << name << " " << lba + i;
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
};

// One data track in a closed session; two tracks in one session (the
// run-out of the first lies before the pre-gap of the second); two and
// three sessions, burned one after the other onto the copy.
TEST_F(TrackAtOnceCopy, TheCopyHasTheOriginalsSessionsTracksAndData)
{
    struct Burn {
        size_t blocks;
        const char* how;
    };
    struct Case {
        const char* name;
        std::vector<Burn> burns;
        std::vector<int32_t> runOuts;
    };
    const Case cases[] = {
        { "one track", { { 300, "--close" } }, { 300 } },
        { "two tracks, one session", { { 300, "--no-close" }, { 200, "--close" } }, { 300, 652 } },
        { "two sessions", { { 300, "--multisession" }, { 200, "--multisession" } }, { 300, 11902 } },
        { "three sessions", { { 300, "--multisession" }, { 200, "--multisession" }, { 100, "--close" } }, { 300, 11902, 18904 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path("disc.svd"));
        std::filesystem::remove(Path("copy.svd"));
        std::vector<Bytes> images;
        for (size_t i = 0; i < c.burns.size(); ++i) {
            images.push_back(Pattern(c.burns[i].blocks * 2048, uint32_t(i + 1)));
            const std::string image = Write("t" + std::to_string(i) + ".iso", images.back());
            const ToolRun burn = Sorvan({ "burn", "-d", Blank("disc.svd"), "--image", image, c.burns[i].how });
            ASSERT_EQ(burn.exitCode, 0) << burn.err;
        }
        const ToolRun grab = Sorvan({ "grab", "cd", "-d", Disc("disc.svd"), Path("img") });
        ASSERT_EQ(grab.exitCode, 0) << grab.err;
        for (int32_t lba : c.runOuts)
            EXPECT_NE(grab.err.find("run-out blocks from sector " + std::to_string(lba) + " "), std::string::npos) << grab.err;
        EXPECT_NE(grab.out.find("Every sector was read."), std::string::npos) << grab.out;

        const ToolRun copy = Sorvan({ "burn", "-d", Blank("copy.svd"), "--image", Path("img.xmd"), "--verify" });
        ASSERT_EQ(copy.exitCode, 0) << copy.err;
        EXPECT_NE(copy.out.find("track 1: "), std::string::npos) << copy.out;
        EXPECT_EQ(copy.out.find("differ"), std::string::npos) << copy.out;
        // The image against the disc it was grabbed from: the run-out blocks
        // read on neither.
        const ToolRun verify = Sorvan({ "verify", "-d", Disc("disc.svd"), Path("img.xmd") });
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_EQ(Toc("copy.svd"), Toc("disc.svd"));
        // Each track's data at the address the original has it.
        const std::string toc = Toc("disc.svd");
        const std::regex row(R"(\n\s+(\d+)\s+(\d+)\s+Mode 1\s+(\d+)\s+(\d+))");
        size_t track = 0;
        for (std::sregex_iterator it(toc.begin(), toc.end(), row), end; it != end; ++it, ++track) {
            ASSERT_LT(track, images.size());
            const int32_t start = std::stoi((*it)[3]);
            const int32_t blocks = int32_t(images[track].size() / 2048);
            EXPECT_EQ(UserBlocks("copy.svd", start, blocks), images[track]) << "track " << track + 1;
            EXPECT_EQ(UserBlocks("disc.svd", start, blocks), images[track]) << "track " << track + 1;
            // A track grabbed alone is the image it was burned from: it ends
            // at its run-out, also before a following track's pre-gap.
            const std::string file = Path("track" + std::to_string(track + 1) + ".iso");
            const ToolRun alone = Sorvan({ "grab", "track", "-d", Disc("disc.svd"), std::to_string(track + 1), "-o", file });
            ASSERT_EQ(alone.exitCode, 0) << alone.err;
            EXPECT_EQ(Read("track" + std::to_string(track + 1) + ".iso"), images[track]) << "track " << track + 1;
        }
        EXPECT_EQ(track, images.size()) << toc;
        const bool oneSession = std::string(c.burns.back().how) == "--close" && std::string(c.burns.front().how) != "--multisession";
        if (oneSession && sorvantest::HaveProgram("cd-info")) {
            std::string lists[2];
            int at = 0;
            for (const char* name : { "disc", "copy" }) {
                ASSERT_EQ(
                    Sorvan({ "vdisc", "export", Path(std::string(name) + ".svd"), "--cue", Path(std::string(name) + ".cue") }).exitCode, 0);
                const std::string info = sorvantest::RunShell("cd-info --no-header --no-device-info --cue-file="
                    + sorvantest::ShellQuoted(Path(std::string(name) + ".cue")) + " 2>&1");
                const size_t list = info.find("CD-ROM Track List");
                ASSERT_NE(list, std::string::npos) << info;
                lists[at++] = info.substr(list, info.find("Media Catalog", list) - list);
            }
            EXPECT_EQ(lists[1], lists[0]);
            EXPECT_NE(lists[0].find("leadout"), std::string::npos) << lists[0];
        }
        if (c.burns.size() > 1 && std::string(c.burns[1].how) == "--multisession") {
            EXPECT_NE(copy.out.find("in " + std::to_string(c.burns.size()) + " sessions"), std::string::npos) << copy.out;
        }
    }
}

// sorvan copy --verify of a two-session CD-R from one drive to another, and an image
// whose second session lies where no recorder would start it: refused
// before the blank is touched.
TEST_F(TrackAtOnceCopy, CopyingATwoSessionDiscAndAnImageNoCopyCanHave)
{
    for (uint32_t session = 1; session <= 2; ++session) {
        const std::string image = Write("s.iso", Pattern(size_t(100 + 50 * session) * 2048, session));
        ASSERT_EQ(Sorvan({ "burn", "-d", Blank("disc.svd"), "--image", image, "--multisession" }).exitCode, 0);
    }
    const ToolRun copy = Sorvan({ "copy", "-d", Disc("disc.svd"), "-d", Blank("copy.svd"), "--keep-image", Path("img"), "--verify" });
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_NE(copy.out.find("track 2: 202 sectors equal"), std::string::npos) << copy.out;
    EXPECT_NE(copy.err.find("verifying"), std::string::npos) << copy.err;
    EXPECT_EQ(Toc("copy.svd"), Toc("disc.svd"));
    EXPECT_NE(Toc("copy.svd").find("2 sessions"), std::string::npos) << Toc("copy.svd");

    // A test write tries the first session and says so; the blank stays
    // blank.
    const ToolRun test = Sorvan({ "burn", "-d", Blank("test.svd"), "--image", Path("img.xmd"), "--test" });
    ASSERT_EQ(test.exitCode, 0) << test.err;
    EXPECT_NE(test.err.find("a test write tries the first of the image's 2 sessions"), std::string::npos) << test.err;
    EXPECT_NE(Sorvan({ "disc-info", "-d", Disc("test.svd"), "--json" }).out.find("\"discStatusName\": \"empty\""), std::string::npos);

    // Session 1 and its track one block longer: session 2 would start one
    // block later than where the image has it.
    Bytes descriptor = Read("img.xmd");
    auto le32
        = [&](size_t at) { return uint32_t(descriptor[at]) | uint32_t(descriptor[at + 1]) << 8 | uint32_t(descriptor[at + 2]) << 16; };
    descriptor[88 + 4] = uint8_t(descriptor[88 + 4] + 1);
    for (size_t entry = le32(88 + 20);; entry += 80) {
        ASSERT_LT(entry + 80, descriptor.size());
        if (descriptor[entry] != 0 && descriptor[entry + 4] == 1) {
            descriptor[le32(entry + 12) + 4] = uint8_t(descriptor[le32(entry + 12) + 4] + 1);
            break;
        }
    }
    Write("img.xmd", descriptor);
    const ToolRun refused = Sorvan({ "burn", "-d", Blank("other.svd"), "--image", Path("img.xmd") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("puts session 2 at 11552, where a recorder starts it at 11553"), std::string::npos) << refused.err;
    const ToolRun info = Sorvan({ "disc-info", "-d", Disc("other.svd"), "--json" });
    EXPECT_NE(info.out.find("\"discStatusName\": \"empty\""), std::string::npos) << info.out;
}

} // namespace
