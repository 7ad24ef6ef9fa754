// sorvan burn --drives to a tower of mixed drives: four virtual CD-Rs at
// their rated 40x, a virtual DVD+R at 16x and two blank DVD+R logical units
// of one tgt target on 127.0.0.1, all in one burn. Every disc, exported
// through the recorder, and both units' backing files hold what was burned,
// from an image, from a tree mastered on the fly and from standard input,
// the source read once. A unit whose store fills up mid-burn is dropped and
// named while the others finish.

#include <sys/stat.h>
#include <unistd.h>

#include "IscsiFixture.h"
#include "ToolRun.h"

namespace iscsitest {
namespace {

    using sorvantest::RunTool;
    using sorvantest::ToolRun;

    constexpr const char* kTower = "iqn.2027-01.org.sorvan.test:tower";
    constexpr int kCds = 4;
    constexpr int kLuns = 2;

    size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

    class FanOutIscsi : public IscsiTest {
    protected:
        void SetUp() override
        {
            IscsiTest::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
            for (int l = 1; l <= kLuns; ++l) {
                WriteFile(Lun(l), {});
                luns.push_back(l == 1 ? target.AddCdTarget(1, kTower, Lun(l)) : target.AddCdLun(1, kTower, l, Lun(l)));
            }
        }

        std::string Lun(int l) const { return Path("lun" + std::to_string(l) + ".img"); }
        std::string Cd(int i) const { return Path("cd" + std::to_string(i) + ".vdisc"); }
        std::string Dvd() const { return Path("dvd.vdisc"); }
        std::string VirtualCd(int i) const { return "virtual:" + Cd(i) + "?media=cd-r"; }
        std::string VirtualDvd() const { return "virtual:" + Dvd() + "?media=dvd+r&wspeed=22160"; }
        // The whole tower, CD-Rs first.
        std::string Tower() const
        {
            std::string list;
            for (int i = 0; i < kCds; ++i)
                list += VirtualCd(i) + ",";
            list += VirtualDvd();
            for (const std::string& url : luns)
                list += "," + url;
            return list;
        }
        ToolRun Sorvan(const std::vector<std::string>& args, const Bytes* input = nullptr)
        {
            return RunTool(SORVAN_CLI, args, { "", input, "", {} });
        }
        // The first data track of a virtual disc as the recorder exports it.
        Bytes Exported(const std::string& disc)
        {
            const ToolRun run = Sorvan({ "vdisc", "export", disc, "--iso", disc + ".iso" });
            EXPECT_EQ(run.exitCode, 0) << run.err;
            return ReadFile(disc + ".iso");
        }
        // Every disc of the tower holds the image, and the burn said so.
        void EveryDiscHolds(const Bytes& image, const ToolRun& run)
        {
            EXPECT_EQ(Count(run.out, "\"status\": \"ok\""), size_t(kCds + 1 + kLuns + 1)) << run.out;
            EXPECT_NE(run.out.find("\"sourceBytesRead\": " + std::to_string(image.size()) + ","), std::string::npos)
                << "the source is read once: " << run.out;
            for (int i = 0; i < kCds; ++i)
                EXPECT_TRUE(Exported(Cd(i)) == image) << "CD-R " << i;
            EXPECT_TRUE(Exported(Dvd()) == image) << "the virtual DVD+R";
            for (int l = 1; l <= kLuns; ++l)
                EXPECT_TRUE(ReadFile(Lun(l)) == image) << "the backing file of LUN " << l;
            // Each DVD+R was closed as a DVD+R is: the virtual one finalised,
            // tgt's shown as the DVD-ROM it becomes once a track is closed.
            const ToolRun dvd = Sorvan({ "disc-info", "-d", VirtualDvd() });
            EXPECT_NE(dvd.out.find("Disc status:        complete"), std::string::npos) << dvd.out << dvd.err;
            for (const std::string& url : luns) {
                const ToolRun lun = Sorvan({ "disc-info", "-d", url });
                EXPECT_NE(lun.out.find("Disc type:          DVD-ROM"), std::string::npos) << lun.out << lun.err;
            }
        }

        std::vector<std::string> luns;
    };

    TEST_F(FanOutIscsi, AnImageGoesToEveryDiscOfTheTowerAndVerifiesOnEach)
    {
        const Bytes image = Pattern(1536 * 2048, 11);
        WriteFile(Path("image.iso"), image);
        const ToolRun run = Sorvan({ "burn", "--json", "--drives", Tower(), "--image", Path("image.iso"), "--verify" });
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        EXPECT_EQ(Count(run.out, "\"differingSectors\": 0,"), size_t(kCds + 1 + kLuns)) << run.out;
        EveryDiscHolds(image, run);
    }

    TEST_F(FanOutIscsi, ATreeIsMasteredOnceForEveryDiscOfTheTower)
    {
        mkdir(Path("tree").c_str(), 0700);
        mkdir(Path("tree/sub").c_str(), 0700);
        WriteFile(Path("tree/A long file name for Joliet.bin"), Pattern(1000000, 2));
        WriteFile(Path("tree/sub/data.dat"), Pattern(1500007, 3));
        const ToolRun run = Sorvan({ "burn", "--json", "--drives", Tower(), "--tree", Path("tree"), "--joliet" });
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        // The mastered image is what the first unit's backing file holds;
        // every other disc holds the same.
        const Bytes image = ReadFile(Lun(1));
        ASSERT_GT(image.size(), 2500000u);
        EveryDiscHolds(image, run);
        if (access("/usr/bin/isoinfo", X_OK) != 0)
            GTEST_SKIP() << "isoinfo (genisoimage) is not installed: the files on the disc are not read by an independent tool";
        std::string extracted;
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-i", Lun(2), "-x", "/sub/data.dat;1" }, &extracted), 0);
        EXPECT_TRUE(Bytes(extracted.begin(), extracted.end()) == Pattern(1500007, 3));
        std::string listing;
        EXPECT_EQ(RunProgram({ "/usr/bin/isoinfo", "-J", "-f", "-i", Lun(2) }, &listing), 0);
        EXPECT_NE(listing.find("/A long file name for Joliet.bin"), std::string::npos) << listing;
    }

    TEST_F(FanOutIscsi, StandardInputIsReadOnceForEveryDiscOfTheTower)
    {
        const Bytes input = Pattern(1200 * 2048, 5);
        const ToolRun run = Sorvan({ "burn", "--json", "--drives", Tower(), "--stdin", "--size", std::to_string(input.size()) }, &input);
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        EveryDiscHolds(input, run);
    }

    // A unit on a daemon that can store only 1 MiB fails the WRITE that
    // would go past it: that drive is dropped and named, the CD-Rs and the
    // other target's unit finish and verify, and the burn exits 1.
    TEST_F(FanOutIscsi, AUnitWhoseStoreFillsUpIsDroppedAndNamed)
    {
        if (!TgtTarget::CanLimitFileSize())
            GTEST_SKIP() << "prlimit is not installed: no store can be made to fill up";
        TgtTarget small;
        ASSERT_TRUE(small.Start(1 << 20)) << small.Log();
        WriteFile(small.Directory() + "/full.img", {});
        const std::string full = small.AddCdTarget(1, "iqn.2027-01.org.sorvan.test:full", small.Directory() + "/full.img");
        const Bytes image = Pattern(1536 * 2048, 13);
        WriteFile(Path("image.iso"), image);
        const std::string drives = VirtualCd(0) + "," + full + "," + VirtualCd(1) + "," + luns[0];
        const ToolRun run = Sorvan({ "burn", "--drives", drives, "--image", Path("image.iso"), "--verify" });
        EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
        EXPECT_NE(run.err.find("the burn failed on 1 of 4 drives: " + full + "\n"), std::string::npos) << run.err;
        // tgt answers the WRITE its store cannot take with a read error
        // (3/11/00); the 30-block WRITE from block 510 is the one that
        // crosses 1 MiB.
        EXPECT_NE(run.out.find("drive " + full
                      + ": failed: could not burn: the disc could not be written at block 510 (the drive "
                        "answered with a read error)"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(Count(run.out, "burned 1536 sectors, session closed."), 3u) << run.out;
        EXPECT_TRUE(Exported(Cd(0)) == image);
        EXPECT_TRUE(Exported(Cd(1)) == image);
        EXPECT_TRUE(ReadFile(Lun(1)) == image);
        EXPECT_LE(ReadFile(small.Directory() + "/full.img").size(), size_t(1) << 20);
    }

} // namespace
} // namespace iscsitest
