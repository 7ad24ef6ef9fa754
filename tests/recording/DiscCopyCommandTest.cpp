// Discs copied as a user copies them: a mixed CD burned from a cue sheet,
// grabbed with sorvan grab cd and burned back with sorvan burn --image
// BASE.xmd, is the same disc sector for sector, sub-channel included; a
// DVD+R grabbed in parts is burned back byte for byte; the data files of a
// grabbed disc and raw sectors are refused by --image with the command
// that burns them, and the blank stays blank.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

// A disc file loaded in a drive of its own, read as a host reads it.
class Loaded {
public:
    explicit Loaded(const std::string& path)
    {
        std::string error;
        EXPECT_TRUE(m_drive.InsertDisc(path, &error)) << error;
        Execute({ 0, 0, 0, 0, 0, 0 }, nullptr, 0); // the load's unit attention
    }
    bool Execute(std::vector<uint8_t> cdb, uint8_t* data, uint32_t length)
    {
        return m_drive.Execute(cdb.data(), uint8_t(cdb.size()), length ? sorvanvr::Direction::In : sorvanvr::Direction::None, data, length)
                   .status
            == 0;
    }
    Bytes Toc()
    {
        Bytes toc(2048);
        EXPECT_TRUE(Execute({ 0x43, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0 }, toc.data(), 2048));
        toc.resize(size_t(toc[0] << 8 | toc[1]) + 2);
        return toc;
    }
    // The raw sector with its 96 bytes of P-W, as a copy program reads it.
    Bytes Raw(int32_t lba)
    {
        Bytes sector(2448);
        const uint32_t a = uint32_t(lba);
        EXPECT_TRUE(Execute(
            { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, 1, 0xF8, 0x01, 0 }, sector.data(), 2448))
            << lba;
        return sector;
    }
    const sorvanvr::DiscLayout Layout() const { return m_drive.Layout(); }

private:
    sorvanvr::VirtualDrive m_drive;
};

class DiscCopyCommand : public sorvantest::ToolTest {
protected:
    DiscCopyCommand()
        : ToolTest("sorvan-copy-cli")
    {
    }
    std::string Device(const std::string& name, const std::string& media) const
    {
        return "virtual:" + Disc(name) + "?media=" + media + "&wspeed=unlimited";
    }
    std::string Disc(const std::string& name) const { return (std::filesystem::path(scratch.Root()) / name).string(); }
    std::string At(const std::string& name) const { return (std::filesystem::path(scratch.Root()) / name).string(); }

    // A mixed CD burned from a cue sheet: a data track, an audio track after
    // the pre-gap a change of kind needs, one with an INDEX 00, an INDEX 02
    // and an ISRC, and a catalog number.
    void BurnSource()
    {
        Write("data.bin", Pattern(300 * 2048, 1));
        Write("audio.bin", Pattern(900 * 2352, 2));
        Write("source.cue",
            Text("CATALOG 4006381333931\n"
                 "FILE \"data.bin\" BINARY\n"
                 "  TRACK 01 MODE1/2048\n"
                 "    INDEX 01 00:00:00\n"
                 "FILE \"audio.bin\" BINARY\n"
                 "  TRACK 02 AUDIO\n"
                 "    PREGAP 00:02:00\n"
                 "    INDEX 01 00:00:00\n"
                 "  TRACK 03 AUDIO\n"
                 "    ISRC GBAYE0000351\n"
                 "    INDEX 00 00:05:00\n"
                 "    INDEX 01 00:06:00\n"
                 "    INDEX 02 00:09:00\n"));
        const ToolRun run = Sorvan({ "burn", "-d", Device("source.svd", "cd-r"), "--cue", At("source.cue") });
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
};

TEST_F(DiscCopyCommand, AGrabbedMixedCdBurnedBackIsTheSameDisc)
{
    BurnSource();
    ToolRun run = Sorvan({ "grab", "cd", "-d", Device("source.svd", "cd-r"), At("whole") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Sorvan({ "burn", "-d", Device("copy.svd", "cd-r"), "--image", At("whole.xmd") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Burned the CD image"), std::string::npos) << run.out;

    Loaded source(Disc("source.svd")), copy(Disc("copy.svd"));
    const sorvanvr::DiscLayout a = source.Layout(), b = copy.Layout();
    ASSERT_EQ(a.tracks.size(), 3u);
    ASSERT_EQ(b.tracks.size(), 3u);
    EXPECT_EQ(b.catalog, "4006381333931");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(b.tracks[i].pregapStart, a.tracks[i].pregapStart);
        EXPECT_EQ(b.tracks[i].start, a.tracks[i].start);
        EXPECT_EQ(b.tracks[i].indices, a.tracks[i].indices);
        EXPECT_EQ(b.tracks[i].mode, a.tracks[i].mode);
        EXPECT_EQ(b.tracks[i].control, a.tracks[i].control);
        EXPECT_EQ(b.tracks[i].isrc, a.tracks[i].isrc);
    }
    EXPECT_EQ(b.tracks[2].isrc, "GBAYE0000351");
    EXPECT_EQ(copy.Toc(), source.Toc());
    const int32_t leadOut = a.sessions.back().leadOut;
    ASSERT_EQ(b.sessions.back().leadOut, leadOut);
    int differing = 0;
    for (int32_t lba = -150; lba < leadOut; ++lba)
        if (copy.Raw(lba) != source.Raw(lba) && ++differing <= 3)
            ADD_FAILURE() << "sector " << lba << " differs (2352 bytes and Q)";
    EXPECT_EQ(differing, 0);
}

TEST_F(DiscCopyCommand, ImageRefusesRawDataWithTheCommandThatBurnsIt)
{
    BurnSource();
    ToolRun run = Sorvan({ "grab", "cd", "-d", Device("source.svd", "cd-r"), At("whole") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Raw CD sectors of some other image, with its cue sheet beside it.
    Bytes raw(2352 * 10);
    raw[0] = 0;
    std::memset(raw.data() + 1, 0xFF, 10);
    Write("other.bin", raw);
    Write("other.cue", Text("FILE \"other.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"));
    // A descriptor whose data file lost its end.
    std::filesystem::create_directory(At("cut"));
    std::filesystem::copy_file(At("whole.xmd"), At("cut/whole.xmd"));
    std::filesystem::copy_file(At("whole.xmf"), At("cut/whole.xmf"));
    std::filesystem::resize_file(At("cut/whole.xmf"), std::filesystem::file_size(At("cut/whole.xmf")) / 2);
    // A descriptor whose header counts two sessions, and that describes one.
    std::filesystem::create_directory(At("two"));
    std::filesystem::copy_file(At("whole.xmf"), At("two/whole.xmf"));
    Bytes descriptor = Read("whole.xmd");
    descriptor[20] = 2;
    Write("two/whole.xmd", descriptor);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        { { "--image", At("whole.xmf") }, "burn its descriptor with sorvan burn -d DEVICE --image " + At("whole.xmd") },
        { { "--image", At("other.bin") }, "burn its cue sheet with sorvan burn -d DEVICE --cue " + At("other.cue") },
        { { "--image", At("other.cue") }, "burn it with sorvan burn -d DEVICE --cue " + At("other.cue") },
        { { "--image", At("cut/whole.xmd") }, "the data file is short" },
        { { "--image", At("two/whole.xmd") }, "the header counts 2 sessions and session 2 has no descriptor" },
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string blank = "blank" + std::to_string(++row) + ".svd";
        std::vector<std::string> args = { "burn", "-d", Device(blank, "cd-r") };
        args.insert(args.end(), c.args.begin(), c.args.end());
        run = Sorvan(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (std::filesystem::exists(Disc(blank))) {
            EXPECT_EQ(Loaded(Disc(blank)).Layout().status, sorvanvr::DiscStatus::Empty);
        }
    }
    // What the refusals suggest works.
    run = Sorvan({ "burn", "-d", Device("blank9.svd", "cd-r"), "--image", At("whole.xmd") });
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(DiscCopyCommand, AGrabbedDvdInPartsBurnedBackHoldsTheSameBytes)
{
    const Bytes image = Pattern(3 * 1024 * 1024 + 20 * 2048, 7); // more than one 2 MiB part
    Write("image.iso", image);
    ToolRun run = Sorvan({ "burn", "-d", Device("dvd.svd", "dvd+r"), "--image", At("image.iso") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Sorvan({ "grab", "dvd", "-d", Device("dvd.svd", "dvd+r"), "--split", "2", At("dvd") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(At("dvd.xm1")));
    run = Sorvan({ "burn", "-d", Device("copy.svd", "dvd+r"), "--image", At("dvd.xmd") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(Disc("copy.svd"), &error)) << error;
    Bytes copied;
    for (int32_t lba = 0; lba < int32_t(image.size() / 2048); ++lba) {
        Bytes block;
        ASSERT_TRUE(drive.ReadUserBlock(lba, &block)) << lba;
        copied.insert(copied.end(), block.begin(), block.end());
    }
    EXPECT_EQ(copied, image);
    // A CD image is not for a DVD, nor a DVD image for a CD.
    run = Sorvan({ "burn", "-d", Device("cd.svd", "cd-r"), "--image", At("dvd.xmd") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the image is of a DVD, and the disc is a CD-R"), std::string::npos) << run.err;
}

} // namespace

namespace {

// sorvan copy: the same disc as grab + burn, the image gone afterwards
// unless kept; a test copy leaves the blank blank.
TEST_F(DiscCopyCommand, CopyGivesTheSameDiscAndLeavesNoImageBehind)
{
    BurnSource();
    const std::filesystem::path work = std::filesystem::path(scratch.Root()) / "work";
    std::filesystem::create_directory(work);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    ToolRun run = Sorvan({ "copy", "-d", Device("source.svd", "cd-r"), "-d", Device("copy.svd", "cd-r") });
    ToolRun test = Sorvan({ "copy", "--test", "-d", Device("source.svd", "cd-r"), "-d", Device("test.svd", "cd-r") });
    ToolRun kept = Sorvan({ "copy", "--keep-image", At("kept"), "-d", Device("source.svd", "cd-r"), "-d", Device("kept.svd", "cd-r") });
    ToolRun same = Sorvan({ "copy", "-d", Device("source.svd", "cd-r"), "-d", Device("source.svd", "cd-r") });
    ToolRun full = Sorvan({ "copy", "-d", Device("source.svd", "cd-r"), "-d", Device("copy.svd", "cd-r") });
    std::filesystem::current_path(before);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Copied the CD in"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(work)) << "the image is removed";
    Loaded source(Disc("source.svd")), copy(Disc("copy.svd"));
    EXPECT_EQ(copy.Toc(), source.Toc());
    const int32_t leadOut = source.Layout().sessions.back().leadOut;
    int differing = 0;
    for (int32_t lba = -150; lba < leadOut; ++lba)
        differing += copy.Raw(lba) != source.Raw(lba);
    EXPECT_EQ(differing, 0);

    ASSERT_EQ(test.exitCode, 0) << test.err;
    EXPECT_EQ(Loaded(Disc("test.svd")).Layout().status, sorvanvr::DiscStatus::Empty);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_TRUE(std::filesystem::exists(At("kept.xmd")));
    EXPECT_TRUE(std::filesystem::exists(At("kept.xmf")));
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_NE(same.err.find("the same drive"), std::string::npos) << same.err;
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("is not blank"), std::string::npos) << full.err;
}

} // namespace
