// Cue sheets burned through the public export onto virtual CD-Rs: the disc
// holds what the sheet says (the tracks at its addresses, its index points,
// ISRCs and catalog number, the files' bytes), read back from the drive,
// exported as bin/cue and read by cd-info and cdrdao; and every sheet that cannot be
// burned is refused before the blank is touched.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SessionAtOnceFixture.h"
#include "ShellCommand.h"
#include "sorvanvr/CdSector.h"
#include "sorvanvr/DiscTransfer.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;
    using sorvanvr::TrackMode;

    bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

    Bytes ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    class CueSheetBurn : public SessionAtOnceBurn {
    protected:
        void AttachDisc(int32_t capacity = 0, const std::string& name = "disc.svd") { Attach(Profile::CdR, 8, {}, capacity, Path(name)); }

        std::string WriteCue(const std::string& text) { return WriteFile("disc.cue", Bytes(text.begin(), text.end())); }

        int32_t BurnCue(const std::string& cue, uint8_t testWrite = 0)
        {
            return Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet, handle, out, cue.c_str(), testWrite, uint8_t(0), 0u, 0u);
        }

        // Lets the drive go of the disc and writes it out as image.bin + image.cue.
        std::string ExportImage()
        {
            Sorvan_Destroy(&handle);
            drive->RemoveDisc();
            std::string error;
            EXPECT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("image.cue"), &error)) << error;
            return ReadText(Path("image.cue"));
        }

        static Bytes Slice(const Bytes& b, size_t from, size_t count)
        {
            return Bytes(b.begin() + long(from), b.begin() + long(from + count));
        }
    };

    // Three audio tracks in two FILEs: track 1 from the file's frame 0 (LBA 0),
    // track 2 gapless (no INDEX 00, an INDEX 02), track 3 in a big-endian file
    // with a 2-second INDEX 00 and an ISRC, a CATALOG for the disc. The drive
    // gets exactly that, the exported sheet says it again, the audio bytes are
    // the files', and cd-info reads the tracks at the same addresses.
    TEST_F(CueSheetBurn, AudioTracksAtTheSheetsAddressesWithIsrcAndCatalog)
    {
        AttachDisc();
        const Bytes first = AudioSamples(700, 1); // tracks 1 (0..399) and 2 (400..699)
        const Bytes third = AudioSamples(450, 2); // track 3: 150 of pre-gap, then 300
        WriteFile("one.bin", first);
        Bytes swapped = third;
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        WriteFile("three.raw", swapped);
        const std::string cue = WriteCue("CATALOG 0724384960629\n"
                                         "FILE \"one.bin\" BINARY\n"
                                         "  TRACK 01 AUDIO\n"
                                         "    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n"
                                         "    INDEX 01 00:05:25\n"
                                         "    INDEX 02 00:07:00\n"
                                         "FILE \"three.raw\" MOTOROLA\n"
                                         "  TRACK 03 AUDIO\n"
                                         "    FLAGS DCP\n"
                                         "    ISRC USRC17607839\n"
                                         "    INDEX 00 00:00:00\n"
                                         "    INDEX 01 00:02:00\n");
        ASSERT_EQ(BurnCue(cue), EN_SUCCESS) << out.Text();

        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 3u);
        EXPECT_EQ(layout.catalog, "0724384960629");
        EXPECT_EQ(layout.tracks[0].pregapStart, -150);
        EXPECT_EQ(layout.tracks[0].start, 0);
        EXPECT_EQ(layout.tracks[1].pregapStart, 400);
        EXPECT_EQ(layout.tracks[1].start, 400);
        EXPECT_EQ(layout.tracks[1].indices, std::vector<int32_t> { 525 });
        EXPECT_EQ(layout.tracks[2].pregapStart, 700);
        EXPECT_EQ(layout.tracks[2].start, 850);
        EXPECT_EQ(layout.tracks[2].isrc, "USRC17607839");
        EXPECT_EQ(layout.tracks[2].control & 0x02, 0x02);
        EXPECT_EQ(layout.sessions.back().leadOut, 1150) << "no gap is added after the last track";
        EXPECT_EQ(ReadBack(0, 700, 2352), first);
        EXPECT_EQ(ReadBack(700, 450, 2352), third);
        // The first pre-gap is silence the burn adds; nothing else is.
        EXPECT_EQ(ReadBack(-150, 150, 2352), Bytes(150 * 2352, 0));

        const std::string exported = ExportImage();
        EXPECT_NE(exported.find("CATALOG 0724384960629"), std::string::npos) << exported;
        EXPECT_NE(exported.find("ISRC USRC17607839"), std::string::npos) << exported;
        EXPECT_NE(exported.find("  TRACK 02 AUDIO\n    INDEX 01 00:05:25\n    INDEX 02 00:07:00\n"), std::string::npos) << exported;
        EXPECT_NE(exported.find("    INDEX 00 00:09:25\n    INDEX 01 00:11:25\n"), std::string::npos) << exported;

        if (!HaveTool("cd-info"))
            GTEST_SKIP() << "cd-info is not installed";
        int status = 0;
        const std::string info = sorvantest::RunShell(
            "cd-info --no-header --no-device-info --no-analyze --cue-file=" + sorvantest::ShellQuoted(Path("image.cue")) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_NE(info.find("000000 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("000400 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("000850 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("Media Catalog Number (MCN): 0724384960629"), std::string::npos) << info;
        // cd-info does not list ISRCs of a cue file; cdrdao does. cdrdao 1.2.4
        // refuses any INDEX 02 of a cue sheet ("Index beyond track end"), so it
        // reads the sheet without that line.
        if (!HaveTool("cdrdao"))
            GTEST_SKIP() << "cdrdao is not installed";
        std::string withoutIndex2 = exported;
        withoutIndex2.erase(withoutIndex2.find("    INDEX 02 00:07:00\n"), 21);
        WriteFile("image2.cue", Bytes(withoutIndex2.begin(), withoutIndex2.end()));
        const std::string toc
            = sorvantest::RunShell("cd " + sorvantest::ShellQuoted(Path("")) + " && cdrdao show-toc image2.cue 2>&1", &status);
        EXPECT_EQ(status, 0) << toc;
        EXPECT_NE(toc.find("ISRC US RC1 76 07839"), std::string::npos) << toc;
        EXPECT_NE(toc.find("CATALOG NUMBER: 0724384960629"), std::string::npos) << toc;
    }

    // A data track of raw Mode 1 sectors (MODE1/2352) with a hidden stretch of
    // the first file before its INDEX 01, an audio track after it with the
    // 2-second pre-gap a change of kind needs (PREGAP, silence in no file) and
    // a POSTGAP: the raw sectors come back byte for byte.
    TEST_F(CueSheetBurn, RawDataTrackAndGapsFromNoFile)
    {
        AttachDisc();
        Bytes raw;
        const Bytes user = Pattern(310 * 2048, 3);
        for (int32_t i = 0; i < 310; ++i) {
            uint8_t sector[2352];
            sorvanvr::cd::EncodeMode1(i, user.data() + size_t(i) * 2048, sector);
            raw.insert(raw.end(), sector, sector + 2352);
        }
        WriteFile("data.bin", raw);
        const Bytes audio = AudioSamples(300, 4);
        WriteWave("music.wav", audio);
        const std::string cue = WriteCue("FILE \"data.bin\" BINARY\n"
                                         "  TRACK 01 MODE1/2352\n"
                                         "    INDEX 01 00:00:10\n"
                                         "FILE \"music.wav\" WAVE\n"
                                         "  TRACK 02 AUDIO\n"
                                         "    PREGAP 00:02:00\n"
                                         "    INDEX 01 00:00:00\n"
                                         "    POSTGAP 00:01:00\n");
        ASSERT_EQ(BurnCue(cue), EN_SUCCESS) << out.Text();
        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 2u);
        EXPECT_EQ(layout.tracks[0].mode, TrackMode::Mode1);
        EXPECT_EQ(layout.tracks[0].start, 10) << "the file's frame 0 is LBA 0: what comes before INDEX 01 is more pre-gap";
        EXPECT_EQ(layout.tracks[1].pregapStart, 310);
        EXPECT_EQ(layout.tracks[1].start, 460);
        EXPECT_EQ(layout.sessions.back().leadOut, 835);
        EXPECT_EQ(ReadBack(0, 310, 2048), user);
        EXPECT_EQ(ReadBack(460, 300, 2352), audio);
        EXPECT_EQ(ReadBack(310, 150, 2352), Bytes(150 * 2352, 0));

        ExportImage();
        const Bytes bin = ReadFile(Path("image.bin"));
        // The export's file starts at LBA 0 too.
        ASSERT_GE(bin.size(), raw.size());
        EXPECT_EQ(Slice(bin, 0, raw.size()), raw);
    }

    // What cannot be burned is refused before the drive is asked to write:
    // no cue sheet is sent, no sector written, the blank stays blank.
    TEST_F(CueSheetBurn, BadSheetsAreRefusedBeforeTheBlankIsTouched)
    {
        struct Case {
            const char* name;
            const char* sheet;
            const char* message;
            int32_t capacity;
        };
        const Case cases[] = {
            { "missing FILE", "FILE \"absent.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", "absent.bin\" cannot be opened", 0 },
            { "FILE shorter than its tracks",
                "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 00:10:00\n",
                "the file is shorter than its tracks", 0 },
            { "index out of order", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:02:00\n TRACK 02 AUDIO\n INDEX 01 00:01:00\n",
                "index out of order", 0 },
            { "index numbers out of order", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n INDEX 03 00:01:00\n",
                "index out of order", 0 },
            { "mixed sizes in one FILE",
                "FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 00:01:00\n",
                "one FILE holds sectors of one size", 0 },
            { "short data file", "FILE \"short.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n",
                "not a whole number of 2048-byte sectors", 0 },
            { "no INDEX 01", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 00 00:00:00\n", "has no INDEX 01", 0 },
            { "a FILE outside the folder", "FILE \"../a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", "cue sheet's own folder", 0 },
            { "image that does not fit", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", "the disc has 300 free", 300 },
        };
        int row = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TearDown();
            SetUp();
            AttachDisc(c.capacity, "blank" + std::to_string(++row) + ".svd");
            WriteFile("a.bin", AudioSamples(400, 5));
            WriteFile("short.bin", Pattern(3 * 2048 + 100, 6));
            const std::string cue = WriteCue(c.sheet);
            EXPECT_EQ(BurnCue(cue), EN_INVALID_PARAMETER);
            EXPECT_NE(out.Text().find(c.message), std::string::npos) << out.Text();
            EXPECT_TRUE(Commands(kSendCueSheet).empty());
            EXPECT_TRUE(Commands(kWrite10).empty());
            EXPECT_TRUE(drive->Layout().tracks.empty() || drive->Layout().tracks[0].end == drive->Layout().tracks[0].start);
            EXPECT_EQ(drive->Layout().status, sorvanvr::DiscStatus::Empty);
        }
    }

} // namespace
} // namespace burntest
