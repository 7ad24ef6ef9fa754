// sorvan vdisc as a user runs it: exit codes, messages and the output of
// show, compared with golden text.
#include "ShellCommand.h"
#include "DriveHarness.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

using namespace vrtest;
using sorvanvr::Profile;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out;
};

class VdiscCli : public DriveTest {
protected:
    ToolRun Tool(const std::string& args)
    {
        ToolRun r;
        r.out = sorvantest::RunShell("cd " + dir.string() + " && " + SORVAN_TOOL + " " + args + " 2>&1", &r.rc);
        return r;
    }
};

TEST_F(VdiscCli, NewShowAndExportOfABurnedDisc)
{
    ToolRun made = Tool("vdisc new --media cd-r disc.svd");
    ASSERT_EQ(made.rc, 0) << made.out;
    drive = std::make_unique<sorvanvr::VirtualDrive>();
    std::string err;
    ASSERT_TRUE(drive->InsertDisc(Path("disc.svd"), &err)) << err;
    Send(*drive, TestUnitReady());
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 400, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    WriteParams multi;
    multi.multi = 3;
    ASSERT_TRUE(SetWriteParams(*drive, multi).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    drive.reset();

    ToolRun show = Tool("vdisc show disc.svd");
    EXPECT_EQ(show.rc, 0);
    EXPECT_EQ(show.out,
        "disc:     disc.svd\n"
        "media:    cd-r (profile 0009h)\n"
        "state:    appendable\n"
        "capacity: 333000 blocks\n"
        "sessions: 2\n"
        "session 1: closed, lead-out at 402, CD-DA/CD-ROM\n"
        "  track 1: mode1, complete, starts at 0 (pre-gap from -150), 400 blocks recorded\n"
        "session 2: open, CD-DA/CD-ROM\n"
        "  track 2: unwritten, open, starts at 11802 (pre-gap from 11652), 0 blocks recorded\n");
    ToolRun json = Tool("vdisc show disc.svd --json");
    EXPECT_EQ(json.out,
        "{\"file\": \"disc.svd\", \"media\": \"cd-r\", \"profile\": 9, \"state\": \"appendable\", \"capacity\": 333000, "
        "\"sessions\": [{\"number\": 1, \"closed\": true, \"leadOut\": 402, \"format\": \"CD-DA/CD-ROM\", \"tracks\": "
        "[{\"number\": 1, \"mode\": \"mode1\", \"status\": \"complete\", \"start\": 0, \"pregapStart\": -150, "
        "\"recorded\": 400, \"end\": 402}]}, {\"number\": 2, \"closed\": false, \"format\": \"CD-DA/CD-ROM\", "
        "\"tracks\": [{\"number\": 2, \"mode\": \"unwritten\", \"status\": \"open\", \"start\": 11802, "
        "\"pregapStart\": 11652, \"recorded\": 0, \"end\": 11802}]}]}\n");

    ToolRun iso = Tool("vdisc export disc.svd --iso out.iso");
    EXPECT_EQ(iso.rc, 0) << iso.out;
    EXPECT_EQ(std::filesystem::file_size(Path("out.iso")), 400u * 2048u);
    ToolRun cue = Tool("vdisc export disc.svd --cue out.cue");
    EXPECT_EQ(cue.rc, 0) << cue.out;
    EXPECT_EQ(std::filesystem::file_size(Path("out.bin")), 402u * 2352u);

    ToolRun pressed = Tool("vdisc new --media cd-rom --from out.cue pressed.svd");
    EXPECT_EQ(pressed.rc, 0) << pressed.out;
    EXPECT_NE(Tool("vdisc show pressed.svd").out.find("state:    complete"), std::string::npos);
    ToolRun dvd = Tool("vdisc new --media dvd-rom --from out.iso dvd.svd");
    EXPECT_EQ(dvd.rc, 0) << dvd.out;
}

TEST_F(VdiscCli, MistakesAreReported)
{
    struct Case {
        const char* args;
        int rc;
        const char* message;
    };
    std::ofstream(Path("junk.svd")) << "junk";
    const Case cases[] = {
        { "vdisc new --media floppy x.svd", 2, "sorvan: unknown medium \"floppy\"" },
        { "vdisc new --media cd-rom x.svd", 2, "is made --from an image" },
        { "vdisc new --media cd-r --from a.iso x.svd", 2, "starts blank" },
        { "vdisc new --media dvd+r junk.svd", 1, "junk.svd already exists" },
        { "vdisc new --media dvd-rom --from missing.iso x.svd", 1, "missing.iso" },
        { "vdisc show junk.svd", 1, "not a virtual disc file" },
        { "vdisc export junk.svd", 2, "give one of --iso OUT or --cue OUT.cue" },
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("x.svd")));
    ToolRun blank = Tool("vdisc new --media dvd+rw --capacity 1000 new.svd");
    EXPECT_EQ(blank.rc, 0) << blank.out;
    EXPECT_NE(Tool("vdisc show new.svd").out.find("state:    unformatted"), std::string::npos);
    ToolRun exp = Tool("vdisc export new.svd --iso o.iso");
    EXPECT_EQ(exp.rc, 1);
    EXPECT_NE(exp.out.find("not formatted"), std::string::npos) << exp.out;
}

} // namespace
