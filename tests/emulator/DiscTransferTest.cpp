// Discs in and out of the virtual disc format, judged by tools of other
// makes: cd-info reads the exported bin/cue, isoinfo and xorriso the ISO.
#include "ShellCommand.h"
#include "DriveHarness.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "sorvanvr/CdSector.h"
#include "sorvanvr/DiscTransfer.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

// The command's standard output and error.
std::string Output(const std::string& command, int* rc = nullptr) { return sorvantest::RunShell(command + " 2>&1", rc); }

bool Have(const char* tool) { return sorvantest::HaveProgram(tool); }

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class DiscTransfer : public DriveTest {
protected:
    // An ISO 9660 image from an independent mastering tool.
    std::string MakeIso()
    {
        std::filesystem::create_directories(dir / "tree" / "docs");
        std::ofstream(dir / "tree" / "hello.txt") << "hello from a virtual disc\n";
        std::ofstream(dir / "tree" / "docs" / "notes.txt") << std::string(5000, 'n');
        std::string iso = Path("image.iso");
        int rc = 0;
        std::string out
            = Output("xorriso -as mkisofs -input-charset utf-8 --norock -quiet -V VDISC -o " + iso + " " + (dir / "tree").string(), &rc);
        EXPECT_EQ(rc, 0) << out;
        return iso;
    }
};

TEST_F(DiscTransfer, BurnedDiscExportsAsBinCueThatCdInfoReads)
{
    if (!Have("cd-info"))
        GTEST_SKIP() << "cd-info (libcdio-utils) is not installed";
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    for (int32_t lba = 0; lba < 600; lba += 30)
        ASSERT_TRUE(WriteBlocks(lba, 30, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    WriteParams audio;
    audio.trackMode = 0;
    audio.blockType = 0;
    ASSERT_TRUE(SetWriteParams(*drive, audio).good());
    for (int32_t lba = 752; lba < 752 + 400; lba += 26)
        ASSERT_TRUE(WriteBlocks(lba, uint16_t(std::min(26, 752 + 400 - lba)), 2352).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    drive.reset();

    std::string err;
    ASSERT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("out.cue"), &err)) << err;
    EXPECT_EQ(std::filesystem::file_size(Path("out.bin")), uint64_t(602 + 150 + 402) * 2352);
    Bytes cueBytes = ReadFile(Path("out.cue"));
    std::string cue(cueBytes.begin(), cueBytes.end());
    EXPECT_NE(cue.find("TRACK 01 MODE1/2352"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 02 AUDIO"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 00 00:08:02"), std::string::npos) << cue; // frame 602
    EXPECT_NE(cue.find("INDEX 01 00:10:02"), std::string::npos) << cue; // frame 752

    int rc = 0;
    std::string info = Output("cd-info --no-header --no-cddb --cue-file=" + Path("out.cue"), &rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("CD-ROM Track List (1 - 2)"), std::string::npos) << info;
    EXPECT_NE(info.find("  1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:12:02  000752 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:17:29  001154 leadout"), std::string::npos) << info;

    if (Have("cdrdao")) {
        std::string toc = Output("cd " + dir.string() + " && cdrdao toc-info out.cue", &rc); // FILE names are relative
        EXPECT_EQ(rc, 0) << "the strict cue checker: " << toc;
    }

    // The raw sectors are the ones the drive returns, and cooked data the
    // pattern that was written.
    Bytes bin = ReadFile(Path("out.bin"));
    EXPECT_EQ(Bytes(bin.begin() + 16, bin.begin() + 16 + 2048), Pattern(0, 1, 2048));
    EXPECT_EQ(Bytes(bin.begin() + long(752 * 2352), bin.begin() + long(753 * 2352)), Pattern(752, 1, 2352));
}

TEST_F(DiscTransfer, IsoImportedAsPressedDiscReadsBackAndExportsUnchanged)
{
    if (!Have("xorriso") || !Have("isoinfo"))
        GTEST_SKIP() << "xorriso or isoinfo is not installed";
    std::string iso = MakeIso();
    for (Profile media : { Profile::CdRom, Profile::DvdRom }) {
        SCOPED_TRACE(int(media));
        std::string disc = Path("pressed-" + std::to_string(int(media)) + ".svd");
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportIso(iso, media, disc, &err)) << err;
        sorvanvr::VirtualDrive d;
        ASSERT_TRUE(d.InsertDisc(disc, &err)) << err;
        Send(d, TestUnitReady());
        EXPECT_EQ(d.CurrentProfile(), media);
        uint32_t blocks = uint32_t(std::filesystem::file_size(iso) / 2048);
        Result cap = Send(d, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 8);
        EXPECT_EQ(Be(cap.data, 0, 4), blocks - 1);
        Result pvd = Send(d, Read10(16, 1), 2048);
        ASSERT_TRUE(pvd.good());
        EXPECT_EQ(std::string(pvd.data.begin() + 1, pvd.data.begin() + 6), "CD001");
        EXPECT_EQ(SendOut(d, Write10(0, 1), Bytes(2048, 0)).sense(), "5/30/05") << "pressed";
        if (media == Profile::CdRom) {
            Result raw = Send(d, ReadCd(16, 1, 0xF8), 2352);
            EXPECT_EQ(raw.data[15], 1) << "Mode 1";
        }
        std::string back = Path("back.iso");
        ASSERT_TRUE(sorvanvr::ExportIso(disc, back, &err)) << err;
        EXPECT_EQ(ReadFile(back), ReadFile(iso));
        std::string listing = Output("isoinfo -f -i " + back);
        EXPECT_NE(listing.find("/HELLO.TXT;1"), std::string::npos) << listing;
    }
    std::string err;
    std::ofstream(Path("odd.iso")) << "not a multiple of 2048";
    EXPECT_FALSE(sorvanvr::ImportIso(Path("odd.iso"), Profile::CdRom, Path("odd.svd"), &err));
    EXPECT_FALSE(sorvanvr::ImportIso(iso, Profile::CdR, Path("x.svd"), &err)) << "only pressed media";
}

TEST_F(DiscTransfer, BinCueImportKeepsModesIndicesAndPregaps)
{
    // Track 1: 300 Mode 1 raw sectors; track 2: audio with a 2-second INDEX 00
    // in the file and an INDEX 02; track 3: audio after a PREGAP not in the file.
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 300, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    drive.reset();
    std::string err;
    ASSERT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("t1.cue"), &err)) << err;
    Bytes track1 = ReadFile(Path("t1.bin"));
    ASSERT_EQ(track1.size(), 302u * 2352u);
    Bytes bin = track1;
    Bytes audio = Pattern(0, 150 + 400, 2352);
    bin.insert(bin.end(), audio.begin(), audio.end());
    Bytes audio3 = Pattern(9, 100, 2352);
    bin.insert(bin.end(), audio3.begin(), audio3.end());
    std::ofstream(Path("img.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), long(bin.size()));
    std::ofstream(Path("img.cue")) << "FILE \"img.bin\" BINARY\n"
                                      "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 00:04:02\n    INDEX 01 00:06:02\n"
                                      "    INDEX 02 00:08:02\n"
                                      "  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:11:27\n";
    ASSERT_TRUE(sorvanvr::ImportCue(Path("img.cue"), Path("img.svd"), &err)) << err;
    sorvanvr::VirtualDrive d;
    ASSERT_TRUE(d.InsertDisc(Path("img.svd"), &err)) << err;
    Send(d, TestUnitReady());
    Result toc = Send(d, ReadToc(0, false), 4096);
    ASSERT_TRUE(toc.good()) << toc.sense();
    // Track 2 at file frame 452, track 3 after its 75 blocks of PREGAP at 852 + 75.
    EXPECT_EQ(toc.data,
        (Bytes { 0, 0x22, 1, 3, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x12, 2, 0, 0, 0, 0x01, 0xC4, 0, 0x10, 3, 0, 0, 0, 0x03, 0x9F, 0, 0x10, 0xAA,
            0, 0, 0, 0x04, 0x03 }));
    EXPECT_EQ(Send(d, Read10(0, 1), 2048).data, Pattern(0, 1, 2048));
    EXPECT_EQ(Send(d, ReadCd(452, 1, 0x10), 2352).data, Pattern(150, 1, 2352));
    Result q = Send(d, ReadCd(602, 1, 0, 0x02), 16);
    EXPECT_EQ(q.data[2], 2) << "INDEX 02";
    Result gap = Send(d, ReadCd(900, 1, 0x10), 2352);
    EXPECT_EQ(gap.data, Bytes(2352, 0)) << "a PREGAP is silence";
    EXPECT_EQ(Send(d, ReadCd(927, 1, 0x10), 2352).data, Pattern(9, 1, 2352));
    EXPECT_EQ(Send(d, ReadCd(851, 1, 0x10), 2352).data, Pattern(549, 1, 2352));

    // Broken sheets are refused with a reason.
    std::ofstream(Path("bad.cue")) << "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    EXPECT_FALSE(sorvanvr::ImportCue(Path("bad.cue"), Path("bad.svd"), &err));
    EXPECT_NE(err.find("missing.bin"), std::string::npos) << err;
    std::ofstream(Path("bad2.cue")) << "FILE \"img.bin\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    EXPECT_FALSE(sorvanvr::ImportCue(Path("bad2.cue"), Path("bad2.svd"), &err));
}

// The file's frame 0 is LBA 0, as the export, cd-info and cdrdao read a
// sheet: what lies before track 1's INDEX 01 is more of its pre-gap, so an
// exported disc whose first track starts at 75 imports with it at 75 again
// (not everything moved back by 75), and a hidden first track (INDEX 01 at
// 00:32:05) is taken.
TEST_F(DiscTransfer, CueImportAndExportAgreeOnTheFirstTracksAddress)
{
    struct Case {
        const char* name;
        const char* index0;
        const char* index1;
        int32_t start;
    };
    const Case cases[] = {
        { "first track after 75 more pre-gap blocks", "    INDEX 00 00:00:00\n", "    INDEX 01 00:01:00\n", 75 },
        { "a hidden first track", "", "    INDEX 01 00:32:05\n", 2405 },
        { "first track at 0", "", "    INDEX 01 00:00:00\n", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t frames = c.start + 300;
        Bytes bin = Pattern(0, frames, 2352);
        std::ofstream(Path("first.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), long(bin.size()));
        const std::string sheet = std::string("FILE \"first.bin\" BINARY\n  TRACK 01 AUDIO\n") + c.index0 + c.index1;
        std::ofstream(Path("first.cue")) << sheet;
        std::filesystem::remove(Path("first.svd"));
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportCue(Path("first.cue"), Path("first.svd"), &err)) << err;
        {
            sorvanvr::VirtualDrive d;
            ASSERT_TRUE(d.InsertDisc(Path("first.svd"), &err)) << err;
            const sorvanvr::DiscLayout layout = d.Layout();
            ASSERT_EQ(layout.tracks.size(), 1u);
            EXPECT_EQ(layout.tracks[0].start, c.start);
            EXPECT_EQ(layout.tracks[0].pregapStart, -150);
            EXPECT_EQ(layout.sessions[0].leadOut, frames);
            Send(d, TestUnitReady());
            EXPECT_EQ(Send(d, ReadCd(c.start, 1, 0x10), 2352).data, Pattern(c.start, 1, 2352)) << "frame N of the file is LBA N";
        }
        // Exported again, the sheet says the same.
        ASSERT_TRUE(sorvanvr::ExportCue(Path("first.svd"), Path("again.cue"), &err)) << err;
        Bytes again = ReadFile(Path("again.cue"));
        const std::string text(again.begin(), again.end());
        EXPECT_NE(text.find(std::string(c.index0) + c.index1), std::string::npos) << text;
        EXPECT_EQ(ReadFile(Path("again.bin")), bin);
    }
}

// The bin of a disc whose tracks span many READ CDs (built by several
// drives at once) holds, in order, the very sectors one drive returns one at
// a time: Mode 1 sectors with their EDC and ECC, audio as it was written.
TEST_F(DiscTransfer, ARawExportOfManyReadsIsTheDrivesSectorsInOrder)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    for (int32_t lba = 0; lba < 2000; lba += 32)
        ASSERT_TRUE(WriteBlocks(lba, uint16_t(std::min(32, 2000 - lba)), 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    WriteParams audio;
    audio.trackMode = 0;
    audio.blockType = 0;
    ASSERT_TRUE(SetWriteParams(*drive, audio).good());
    const int32_t audioStart = 2000 + 2 + 150;
    for (int32_t lba = audioStart; lba < audioStart + 1000; lba += 26)
        ASSERT_TRUE(WriteBlocks(lba, uint16_t(std::min(26, audioStart + 1000 - lba)), 2352).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    drive.reset();

    std::string err;
    ASSERT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("many.cue"), &err)) << err;
    const Bytes bin = ReadFile(Path("many.bin"));
    const int32_t end = audioStart + 1002; // with the audio track's run-out
    ASSERT_EQ(bin.size(), size_t(end) * 2352);

    sorvanvr::DriveKnobs knobs;
    knobs.readableRunOut = true;
    sorvanvr::VirtualDrive d(knobs);
    ASSERT_TRUE(d.InsertDisc(Path("disc.svd"), &err, sorvanvr::DiscFile::Access::ReadOnly)) << err;
    Send(d, TestUnitReady());
    for (int32_t lba = 0; lba < end; ++lba) {
        const Result one = Send(d, ReadCd(lba, 1, 0xF8), 2352);
        ASSERT_TRUE(one.good()) << lba << ": " << one.sense();
        ASSERT_TRUE(std::equal(one.data.begin(), one.data.end(), bin.begin() + long(lba) * 2352)) << "sector " << lba;
        if (lba < 2000) {
            ASSERT_TRUE(sorvanvr::cd::CheckMode1(one.data.data())) << "sector " << lba;
        }
    }
}

} // namespace
