// Discs made session-at-once, read back and checked by tools of other
// makes: an audio CD of three wave files made with sox, a mixed-mode CD,
// and a CD-ROM XA session of a data file and a wave file. Each disc is
// compared with its sources block by block, then exported as bin/cue and
// read by cd-info (libcdio) and cdrdao.

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <sys/wait.h>

#include "ShellCommand.h"
#include "SessionAtOnceFixture.h"
#include "sorvanvr/DiscTransfer.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

    // Runs a shell command (paths quoted by the caller) and returns its output.
    using sorvantest::RunShell;
    std::string Quoted(const std::string& path) { return sorvantest::ShellQuoted(path); }

    Bytes ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // One row of cd-info's track list: "  2: 00:10:00  000600 audio  false  no ...".
    struct TrackRow {
        int number;
        std::string msf;
        long lsn;
        std::string type;
    };

    std::vector<TrackRow> CdInfoTracks(const std::string& output)
    {
        std::regex row(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (\w+).*$)");
        std::vector<TrackRow> rows;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (std::regex_match(line, m, row))
                rows.push_back({ std::stoi(m[1]), m[2], std::stol(m[3]), m[4] });
        }
        return rows;
    }

    class SessionAtOnceDisc : public SessionAtOnceBurn {
    protected:
        void AttachDisc() { Attach(Profile::CdR, 8, {}, 0, Path("disc.svd")); }

        // Lets the drive go of the disc and writes it out as image.bin + image.cue.
        std::string ExportImage()
        {
            Sorvan_Destroy(&handle);
            drive->RemoveDisc();
            std::string error;
            EXPECT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("image.cue"), &error)) << error;
            return Path("image.cue");
        }

        // A wave file from sox of whole seconds (75 sectors of 588 stereo
        // samples each); returns its path and sets *samples to what follows the
        // 44-byte header.
        std::string SoxWave(const std::string& name, int seconds, int frequency, Bytes* samples)
        {
            const int sectors = seconds * 75;
            const std::string path = Path(name);
            int status = 0;
            const std::string output = RunShell("sox -n -r 44100 -c 2 -b 16 " + Quoted(path) + " synth " + std::to_string(seconds)
                    + " sine " + std::to_string(frequency) + " 2>&1",
                &status);
            EXPECT_EQ(status, 0) << output;
            const Bytes file = ReadFile(path);
            EXPECT_EQ(file.size(), size_t(44 + sectors * 2352));
            samples->assign(file.begin() + std::min<size_t>(44, file.size()), file.end());
            return path;
        }

        std::vector<TrackRow> CdInfo(const std::string& cue)
        {
            int status = 0;
            const std::string output
                = RunShell("cd-info --no-header --no-device-info --no-analyze --cue-file=" + Quoted(cue) + " 2>&1", &status);
            EXPECT_EQ(status, 0) << output;
            return CdInfoTracks(output);
        }

        std::string CdrdaoToc(int* status)
        {
            // cdrdao looks for the FILE of the sheet relative to its working directory.
            return RunShell("cd " + Quoted(Path("")) + " && cdrdao show-toc image.cue 2>/dev/null", status);
        }
    };

    // Three wave files made by sox: the audio on the disc is their samples,
    // and both independent readers see three audio tracks at 0, 600 and 1200
    // with the INDEX 00 pre-gaps before the second and third.
    TEST_F(SessionAtOnceDisc, AudioCdOfThreeWaveFiles)
    {
        if (!HaveTool("sox"))
            GTEST_SKIP() << "sox is not installed";
        AttachDisc();
        Bytes a, b, c;
        Add(SoxWave("one.wav", 6, 440, &a));
        Add(SoxWave("two.wav", 6, 660, &b));
        Add(SoxWave("three.wav", 6, 880, &c));
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();

        EXPECT_EQ(ReadBack(0, 450, 2352), a);
        EXPECT_EQ(ReadBack(600, 450, 2352), b);
        EXPECT_EQ(ReadBack(1200, 450, 2352), c);
        EXPECT_EQ(CueSheet(),
            (Bytes {
                0x01, 0x00, 0x00, 0x01, 0, 0x00, 0x00, 0x00, //
                0x01, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00, //
                0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00, //
                0x01, 0x02, 0x00, 0x00, 0, 0x00, 0x08, 0x00, //
                0x01, 0x02, 0x01, 0x00, 0, 0x00, 0x0A, 0x00, //
                0x01, 0x03, 0x00, 0x00, 0, 0x00, 0x10, 0x00, //
                0x01, 0x03, 0x01, 0x00, 0, 0x00, 0x12, 0x00, //
                0x01, 0xAA, 0x01, 0x01, 0, 0x00, 0x20, 0x00, //
            }));

        const std::string cue = ExportImage();
        const std::string sheet = [&] {
            const Bytes text = ReadFile(cue);
            return std::string(text.begin(), text.end());
        }();
        EXPECT_NE(sheet.find("  TRACK 02 AUDIO\n    INDEX 00 00:06:00\n    INDEX 01 00:08:00\n"), std::string::npos) << sheet;
        // The bin holds the audio as it is on the disc.
        const Bytes bin = ReadFile(Path("image.bin"));
        ASSERT_EQ(bin.size(), size_t(2250 * 2352));
        EXPECT_EQ(Bytes(bin.begin() + 600 * 2352, bin.begin() + 1050 * 2352), b);

        if (HaveTool("cd-info")) {
            const std::vector<TrackRow> rows = CdInfo(cue);
            ASSERT_EQ(rows.size(), 4u);
            const long starts[] = { 0, 600, 1200, 2250 };
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(rows[i].lsn, starts[i]) << "track " << i + 1;
                EXPECT_EQ(rows[i].type, i < 3 ? "audio" : "leadout");
            }
        }
        if (HaveTool("cdrdao")) {
            int status = 0;
            const std::string toc = CdrdaoToc(&status);
            ASSERT_EQ(status, 0) << toc;
            EXPECT_NE(toc.find("TRACK  1  Mode AUDIO:"), std::string::npos) << toc;
            EXPECT_NE(toc.find("TRACK  3  Mode AUDIO:"), std::string::npos) << toc;
            EXPECT_EQ(toc.find("TRACK  4"), std::string::npos) << toc;
            EXPECT_NE(toc.find("START  00:08:00(   600)"), std::string::npos) << toc;
            EXPECT_NE(toc.find("PREGAP 00:02:00(   150)"), std::string::npos) << toc;
            EXPECT_NE(toc.find("START  00:16:00(  1200)"), std::string::npos) << toc;
            EXPECT_NE(toc.find("END    00:30:00(  2250)"), std::string::npos) << toc;
        }
    }

    // A mixed-mode CD: an ISO 9660 data track, then two audio tracks.
    TEST_F(SessionAtOnceDisc, MixedModeCd)
    {
        AttachDisc();
        WriteFile("tree/readme.txt", Pattern(5000, 1));
        WriteFile("tree/sub/data.bin", Pattern(300000, 2));
        void* tree = BuildTree(Path("tree"));
        Bytes image = ImageOf(tree);
        Sorvan_Destroy(&tree);
        image.resize(std::max<size_t>(image.size(), 300 * 2048)); // four seconds at least
        const Bytes a = AudioSamples(300, 3), b = AudioSamples(320, 4);
        Add(WriteFile("data.iso", image));
        Add(WriteWave("a.wav", a));
        Add(WriteWave("b.wav", b), 0, 75);
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();

        const int32_t dataSectors = int32_t(image.size() / 2048);
        const int32_t aStart = dataSectors + 150;
        const int32_t bStart = aStart + 300 + 150;
        EXPECT_EQ(ReadBack(0, size_t(dataSectors)), image);
        EXPECT_EQ(ReadBack(aStart, 300, 2352), a);
        EXPECT_EQ(ReadBack(bStart, 320, 2352), b);
        EXPECT_EQ(list->tracks[2].postGap, 600) << "the last track's post-gap is always 600";

        const std::string cue = ExportImage();
        if (HaveTool("cd-info")) {
            const std::vector<TrackRow> rows = CdInfo(cue);
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[0].type, "data");
            EXPECT_EQ(rows[0].lsn, 0);
            EXPECT_EQ(rows[1].type, "audio");
            EXPECT_EQ(rows[1].lsn, aStart);
            EXPECT_EQ(rows[2].type, "audio");
            EXPECT_EQ(rows[2].lsn, bStart);
            EXPECT_EQ(rows[3].lsn, bStart + 320 + 600);
        }
        if (HaveTool("cdrdao")) {
            int status = 0;
            const std::string toc = CdrdaoToc(&status);
            ASSERT_EQ(status, 0) << toc;
            EXPECT_NE(toc.find("TRACK  1  Mode MODE1_RAW:"), std::string::npos) << toc;
            EXPECT_NE(toc.find("TRACK  2  Mode AUDIO:"), std::string::npos) << toc;
            EXPECT_NE(toc.find("TRACK  3  Mode AUDIO:"), std::string::npos) << toc;
        }
    }

    // A CD-ROM XA session of a data file and a wave file: the data goes to the
    // drive as 2336-byte Mode 2 sectors with a zero sub-header, which read back
    // raw as Mode 2 Form 1 sectors with a valid EDC and ECC; the audio goes as
    // 2352-byte sectors; the TOC says CD-ROM XA.
    TEST_F(SessionAtOnceDisc, XaSessionOfADataFileAndAWaveFile)
    {
        AttachDisc();
        const Bytes data = Pattern(310 * 2048, 5);
        const Bytes samples = AudioSamples(300, 6);
        Add(WriteFile("data.bin", data));
        Add(WriteWave("song.wav", samples));
        ASSERT_EQ(Burn(1), EN_SUCCESS) << out.Text();

        EXPECT_EQ(Writes(),
            (std::vector<WriteRange> {
                { -150, 0, 2336, true },
                { 0, 310, 2336, false },
                { 310, 460, 2352, true },
                { 460, 760, 2352, false },
                { 760, 1360, 2352, true },
            }));
        const Bytes cue = CueSheet();
        ASSERT_EQ(cue.size(), 8u * 6);
        EXPECT_EQ(Bytes(cue.begin(), cue.begin() + 8), (Bytes { 0x41, 0x00, 0x00, 0x24, 0, 0, 0, 0 }));
        EXPECT_EQ(cue[8 + 3], 0x20);
        EXPECT_EQ(cue[16 + 3], 0x20);
        EXPECT_EQ(Bytes(cue.begin() + 24, cue.begin() + 28), (Bytes { 0x01, 0x02, 0x00, 0x00 }));
        EXPECT_EQ(Bytes(cue.begin() + 40, cue.begin() + 44), (Bytes { 0x01, 0xAA, 0x01, 0x01 }));

        // Every data sector read raw: Mode 2, a zero sub-header twice, the
        // file's bytes, and an EDC and ECC the library's own check accepts.
        for (int32_t lba = 0; lba < 310; ++lba) {
            uint8_t raw[2352] = {};
            const uint32_t a = uint32_t(lba);
            const uint8_t cdb[12] = { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, 1, 0xF8, 0, 0 };
            ASSERT_EQ(drive->Execute(cdb, 12, sorvanvr::Direction::In, raw, sizeof(raw)).status, 0) << lba;
            ASSERT_EQ(raw[15], 2) << lba;
            ASSERT_EQ(Bytes(raw + 16, raw + 24), Bytes(8, 0)) << lba;
            ASSERT_TRUE(std::equal(raw + 24, raw + 24 + 2048, data.begin() + lba * 2048)) << lba;
            ASSERT_TRUE(Object()->CheckSector(raw, 0)) << lba;
        }
        EXPECT_EQ(ReadBack(0, 310), data) << "READ(10) of Form 1 sectors gives the user data";
        EXPECT_EQ(ReadBack(460, 300, 2352), samples);

        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 2u);
        EXPECT_EQ(layout.tracks[0].mode, sorvanvr::TrackMode::Mode2);
        EXPECT_EQ(layout.tracks[1].mode, sorvanvr::TrackMode::Audio);
        EXPECT_EQ(layout.tracks[1].control, 0);
        EXPECT_EQ(layout.sessions[0].format, 0x20);

        const std::string exported = ExportImage();
        if (HaveTool("cd-info")) {
            const std::vector<TrackRow> rows = CdInfo(exported);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].type, "XA");
            EXPECT_EQ(rows[1].type, "audio");
            EXPECT_EQ(rows[1].lsn, 460);
        }
        if (HaveTool("cdrdao")) {
            int status = 0;
            const std::string toc = CdrdaoToc(&status);
            ASSERT_EQ(status, 0) << toc;
            EXPECT_NE(toc.find("TRACK  1  Mode MODE2_RAW:"), std::string::npos) << toc;
            EXPECT_NE(toc.find("TRACK  2  Mode AUDIO:"), std::string::npos) << toc;
        }
    }

    // An audio track in an XA session keeps the audio data form and control
    // (what the drive takes for 2352-byte audio and what readers expect in the
    // TOC), also as the first track next to the lead-in; the session is still
    // CD-ROM XA.
    TEST_F(SessionAtOnceDisc, AudioFirstInAnXaSession)
    {
        AttachDisc();
        const Bytes samples = AudioSamples(300, 7);
        const Bytes data = Pattern(300 * 2048, 8);
        Add(WriteWave("song.wav", samples));
        Add(WriteFile("data.bin", data));
        ASSERT_EQ(Burn(1), EN_SUCCESS) << out.Text();
        const Bytes cue = CueSheet();
        ASSERT_EQ(cue.size(), 8u * 6);
        EXPECT_EQ(Bytes(cue.begin(), cue.begin() + 4), (Bytes { 0x01, 0x00, 0x00, 0x01 }));
        EXPECT_EQ(Bytes(cue.begin() + 8, cue.begin() + 12), (Bytes { 0x01, 0x01, 0x00, 0x00 }));
        EXPECT_EQ(Bytes(cue.begin() + 16, cue.begin() + 20), (Bytes { 0x01, 0x01, 0x01, 0x00 }));
        EXPECT_EQ(Bytes(cue.begin() + 24, cue.begin() + 28), (Bytes { 0x41, 0x02, 0x00, 0x20 }));
        EXPECT_EQ(Bytes(cue.begin() + 40, cue.begin() + 44), (Bytes { 0x41, 0xAA, 0x01, 0x24 }));
        EXPECT_EQ(ReadBack(0, 300, 2352), samples);
        EXPECT_EQ(ReadBack(450, 300), data);
        const sorvanvr::DiscLayout layout = drive->Layout();
        EXPECT_EQ(layout.tracks[0].control, 0);
        EXPECT_EQ(layout.tracks[0].mode, sorvanvr::TrackMode::Audio);
        EXPECT_EQ(layout.sessions[0].format, 0x20);

        const std::string exported = ExportImage();
        if (HaveTool("cd-info")) {
            const std::vector<TrackRow> rows = CdInfo(exported);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].type, "audio");
            EXPECT_EQ(rows[1].type, "XA");
            EXPECT_EQ(rows[1].lsn, 450);
        }
    }

    // A first track with an extra pre-gap starts after LBA 0: the exported
    // image begins at LBA 0 with that part of the pre-gap as INDEX 00, and both
    // readers put the track's INDEX 01 where the disc has it.
    TEST_F(SessionAtOnceDisc, ExtraPregapOfTheFirstTrackIsExportedAsIndex0)
    {
        AttachDisc();
        const Bytes a = AudioSamples(300, 9), b = AudioSamples(300, 10);
        Add(WriteWave("a.wav", a), 75);
        Add(WriteWave("b.wav", b));
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();
        EXPECT_EQ(drive->Layout().tracks[0].start, 75);
        EXPECT_EQ(ReadBack(75, 300, 2352), a);

        const std::string exported = ExportImage();
        const Bytes text = ReadFile(exported);
        const std::string sheet(text.begin(), text.end());
        EXPECT_NE(sheet.find("  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"), std::string::npos) << sheet;
        if (HaveTool("cd-info")) {
            const std::vector<TrackRow> rows = CdInfo(exported);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].lsn, 75);
            EXPECT_EQ(rows[1].lsn, 75 + 300 + 150);
        }
        if (HaveTool("cdrdao")) {
            int status = 0;
            const std::string toc = CdrdaoToc(&status);
            ASSERT_EQ(status, 0) << toc;
            EXPECT_NE(toc.find("PREGAP 00:01:00(    75)"), std::string::npos) << toc;
            EXPECT_NE(toc.find("START  00:01:00(    75)"), std::string::npos) << toc;
        }
    }

} // namespace
} // namespace burntest
