// Video CDs and Super Video CDs burned through the public exports on a
// virtual CD-R, track-at-once and session-at-once, from MPEG files made by
// ffmpeg: what the drive was sent, the raw sectors of the disc exported as
// bin/cue, and what vcd-info and vcdxrip (vcdimager) read from it. Also the
// ways the exports refuse: an unknown write mode, a missing MPEG file or
// template, and what they leave untouched then.

#include "VideoCdFixture.h"

#include <regex>
#include <sstream>

namespace vcdtest {
namespace {

    constexpr size_t RawSector = 2352;
    constexpr int32_t DataTrackSectors = 598;
    constexpr int32_t MpegTrackStart = 750;
    constexpr int32_t FillerUnits = 30;

    // The EDC of ECMA-130: CRC-32 with the polynomial x^32 + x^31 + x^16 +
    // x^15 + x^4 + x^3 + x + 1, least significant bit first, no inversion.
    uint32_t Edc(const uint8_t* data, size_t size)
    {
        uint32_t crc = 0;
        for (size_t i = 0; i < size; ++i) {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
        }
        return crc;
    }

    uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

    // A file of whole 2324-byte pieces, the first one opening with a pack
    // header; not a real movie, but what the MPEG link cuts.
    std::string WritePieces(const std::string& path, size_t pieces)
    {
        Bytes bytes(pieces * 2324, 0x80);
        const uint8_t lead[] = { 0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91, 0x00, 0x00, 0x01, 0xE0 };
        memcpy(bytes.data(), lead, sizeof(lead));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // --- refusals -----------------------------------------------------------------

    TEST_F(VideoCdBurn, UnknownWriteModeReturnsNotImplementedAndDoesNothing)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        for (int kind : { 0, 1 }) {
            for (int32_t mode : { 2, 3, 7 }) {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", write mode " + std::to_string(mode));
                out = ErrorOut();
                EXPECT_EQ(Burn(kind, mode, mpeg), 16);
                EXPECT_EQ(out.text[0], 0x5A) << "the text was written";
                EXPECT_EQ(out.osError, -7);
                EXPECT_TRUE(out.FailureUntouched());
            }
        }
        EXPECT_TRUE(drive->Log().empty()) << drive->Log().size() << " commands sent";
    }

    TEST_F(VideoCdBurn, MissingMpegFileFailsWithTheDiskLinksFailureBeforeTheDriveIsTouched)
    {
        Attach();
        for (int kind : { 0, 1 }) {
            for (int32_t mode : { -1, 0, 1 }) {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", write mode " + std::to_string(mode));
                out = ErrorOut();
                EXPECT_EQ(Burn(kind, mode, Path("absent.mpg")), EN_WIN32_ERROR);
                EXPECT_EQ(out.osError, ENOENT);
                EXPECT_NE(out.Text().find("CSorvan_DiskFile::"), std::string::npos) << out.Text();
                // Nothing was burned, and the failure record is left as it was.
                EXPECT_TRUE(out.FailureUntouched());
            }
        }
        EXPECT_TRUE(Commands(kWrite10).empty());
        EXPECT_TRUE(Commands(kModeSelect10).empty());
    }

    // The template is taken from the current directory before the data
    // folder: one there that cannot be used fails the burn before the drive is
    // written, with the failure of reading it, whatever the data folder holds.
    TEST_F(VideoCdBurn, UnusableTemplateInTheCurrentDirectoryFailsBeforeWriting)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        std::filesystem::create_directory(Path("VCD.ISO"));
        {
            std::ofstream shortTemplate(Path("SVCD.ISO"), std::ios::binary);
            shortTemplate << std::string(1224703, '\0');
        }
        for (int32_t mode : { -1, 1 }) {
            SCOPED_TRACE("write mode " + std::to_string(mode));
            out = ErrorOut();
            const int32_t status = Burn(0, mode, mpeg);
            EXPECT_NE(status, EN_SUCCESS);
            EXPECT_NE(out.Text().find("VCD.ISO"), std::string::npos) << out.Text();
            EXPECT_TRUE(out.FailureUntouched());

            out = ErrorOut();
            EXPECT_EQ(Burn(1, mode, mpeg), EN_OUT_OF_MEMORY);
            EXPECT_EQ(out.Text(),
                "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): l__LARGE_INTEGER__DATATrackSizeInUCHARs is 1224703 instead of at least "
                "1224704!!!\n");
            EXPECT_TRUE(out.FailureUntouched());
        }
        EXPECT_TRUE(Commands(kWrite10).empty());
        EXPECT_TRUE(Commands(kModeSelect10).empty());
    }

    // A file of the template's name and size that is not a Video CD data
    // track (a stray VCD.ISO in the current directory) is refused before the
    // drive is touched, naming what it lacks.
    TEST_F(VideoCdBurn, AFileThatIsNoTemplateIsRefusedBeforeWriting)
    {
        struct Spoil {
            int kind;      // 0 Video CD, 1 Super Video CD
            size_t offset; // the byte made wrong in a good template
            const char* says;
        };
        const Spoil spoils[] = {
            { 0, 16 * 2048 + 1, "no ISO 9660 primary volume descriptor at sector 16" },
            { 0, 150 * 2048, "no Video CD information file at sector 150" },
            { 1, 150 * 2048, "no Super Video CD information file at sector 150" },
            { 0, 43104 + 33, "no directory record of the MPEG file AVSEQ01 where it belongs" },
            { 1, 41056 + 33, "no directory record of the MPEG file AVSEQ01 where it belongs" },
        };
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        for (const Spoil& spoil : spoils) {
            SCOPED_TRACE(spoil.says);
            const char* name = spoil.kind ? "SVCD.ISO" : "VCD.ISO";
            std::ifstream good(std::string(SORVAN_TEMPLATE_BUILD_DIR) + "/" + name, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
            ASSERT_GE(bytes.size(), 598u * 2048);
            bytes[spoil.offset] = char(bytes[spoil.offset] ^ 0x20);
            {
                std::ofstream spoilt(Path(name), std::ios::binary);
                spoilt << bytes;
            }
            out = ErrorOut();
            EXPECT_EQ(Burn(spoil.kind, -1, mpeg), EN_INVALID_PARAMETER);
            EXPECT_NE(out.Text().find(std::string("the template '") + name + "' is not one: " + spoil.says + "; nothing was written"),
                std::string::npos)
                << out.Text();
            std::filesystem::remove(Path(name));
        }
        EXPECT_TRUE(Commands(kWrite10).empty());
        EXPECT_TRUE(Commands(kModeSelect10).empty());
        // The good template beside it still burns.
        EXPECT_EQ(Burn(0, -1, mpeg), EN_SUCCESS) << out.Text();
    }

    TEST_F(VideoCdBurn, NullArgumentsAreRefused)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        EXPECT_EQ(sorvantest::Call(Sorvan_CdvdBurnerGrabber_VCD, handle, out, nullptr, "MOVIE", 1, 1, 0, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VCD(): mpegFileName == NULL!!!");
        EXPECT_EQ(
            sorvantest::Call(Sorvan_CdvdBurnerGrabber_SVCDEx, handle, out, 1, mpeg.c_str(), nullptr, 1, 1, 0, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SVCDEx(): label == NULL!!!");
        void* notAHandle = &out;
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_VCD(
                      notAHandle, out.text, sizeof(out.text), &out.osError, &out.failure, mpeg.c_str(), "MOVIE", 1, 1, 0, 0, 0),
            EN_INVALID_PARAMETER);
        EXPECT_TRUE(Commands(kWrite10).empty());
    }

    TEST_F(VideoCdBurn, TrackAtOnceOnADiscThatIsNoCdIsRefusedBeforeWriting)
    {
        Attach(sorvanvr::Profile::DvdR);
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        EXPECT_EQ(Burn(0, -1, mpeg), EN_UNEXPECTED_RESULT) << out.Text();
        EXPECT_NE(out.Text().find("is not a CD"), std::string::npos) << out.Text();
        EXPECT_TRUE(Commands(kWrite10).empty());
    }

    // --- where track 2 goes, track-at-once -------------------------------------------

    constexpr uint8_t kReadTrackInformation = 0x52;
    constexpr uint8_t kSynchronizeCache = 0x35;

    // The buffer of READ TRACK INFORMATION holds the allocation length.
    uint32_t AllocationLength(const uint8_t* cdb) { return uint32_t(cdb[7]) << 8 | cdb[8]; }

    void SetNwa(uint8_t* data, uint32_t length, int32_t nwa)
    {
        if (length < 16)
            return;
        for (int i = 0; i < 4; ++i)
            data[12 + i] = uint8_t(uint32_t(nwa) >> (24 - 8 * i));
    }

    // The drive names another address for track 2 than the one the data track
    // was patched for: the burn stops before track 2 rather than write a disc
    // whose entry point and MPEG file point beside the movie.
    TEST_F(VideoCdBurn, TrackAtOnceStopsBeforeTrackTwoWhenTheDrivePutsItElsewhere)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        bool trackClosed = false;
        hooked->after = [&](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer) {
            if (cdb[0] == kSynchronizeCache)
                trackClosed = true;
            else if (cdb[0] == kReadTrackInformation && trackClosed && answer.status == 0)
                SetNwa(data, AllocationLength(cdb), MpegTrackStart + 5);
        };
        EXPECT_EQ(Burn(0, -1, mpeg), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(),
            "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VCD(): the drive puts track 2 at block 755, the data track names block 750; track 2 was "
            "not written!!!");
        int32_t last = 0;
        for (const Write& w : Writes())
            last = std::max(last, w.lba + int32_t(w.blocks));
        EXPECT_EQ(last, DataTrackSectors) << "only the data track was written";
    }

    // A cancel that comes while the data track is flushed, after its last
    // WRITE, stops the burn before the movie track: its next track-at-once
    // track keeps the flag instead of clearing it as a new burn does.
    TEST_F(VideoCdBurn, TrackAtOnceCancelAfterTheDataTrackStopsBeforeTrackTwo)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        hooked->after = [&](const uint8_t* cdb, uint8_t*, sorvanvr::Answer&) {
            if (cdb[0] == kSynchronizeCache)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        EXPECT_EQ(Burn(0, -1, mpeg), EN_CANCELLED) << out.Text();
        int32_t last = 0;
        for (const Write& w : Writes())
            last = std::max(last, w.lba + int32_t(w.blocks));
        EXPECT_EQ(last, DataTrackSectors) << "only the data track was written";
    }

    // A disc whose next track would not start at block 0 cannot hold the data
    // track's file system: refused before anything is written.
    TEST_F(VideoCdBurn, TrackAtOnceRefusesADiscWhoseNextTrackIsNotAtBlockZero)
    {
        Attach();
        const std::string mpeg = WritePieces(Path("movie.mpg"), 100);
        hooked->after = [&](const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer) {
            if (cdb[0] == kReadTrackInformation && answer.status == 0)
                SetNwa(data, AllocationLength(cdb), 11400);
        };
        EXPECT_EQ(Burn(1, 0, mpeg), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(),
            "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SVCDEx(): a Video CD starts at block 0, the next writable address is 11400 (the disc is "
            "not blank)!!!");
        EXPECT_TRUE(Writes().empty());
    }

    // --- discs ----------------------------------------------------------------------

    struct DiscCase {
        const char* name;
        int kind;          // 0 Video CD, 1 Super Video CD
        int32_t writeMode; // -1 the export without Ex, 0 or 1 the Ex export
    };

    class VideoCdDisc : public VideoCdBurn, public ::testing::WithParamInterface<DiscCase> {
    protected:
        const std::string& Mpeg() const { return GetParam().kind == 0 ? MpegFiles::Vcd() : MpegFiles::Svcd(); }
        bool SessionAtOnce() const { return GetParam().writeMode == 1; }

        void BurnDisc(const char* label = "MOVIE", uint16_t count = 1, uint16_t number = 1)
        {
            Attach();
            ASSERT_EQ(Burn(GetParam().kind, GetParam().writeMode, Mpeg(), label, count, number), EN_SUCCESS)
                << out.Text() << " " << out.osError;
            // The failure record of a successful burn is all zero.
            const uint8_t* f = reinterpret_cast<const uint8_t*>(&out.failure);
            EXPECT_EQ(std::count(f, f + sizeof(out.failure), 0), std::ptrdiff_t(sizeof(out.failure)));
            if (!SessionAtOnce()) {
                // As the tool does: the lead-out after the second track.
                ErrorOut closed;
                EXPECT_EQ(Sorvan_CdvdBurnerGrabber_CloseSession(handle, closed.text, sizeof(closed.text), &closed.osError, &closed.failure),
                    EN_SUCCESS)
                    << closed.Text();
            }
        }

        uint64_t MovieUnits() const { return std::filesystem::file_size(Mpeg()) / 2324; }
    };

    TEST_P(VideoCdDisc, WritesAndRawSectors)
    {
        if (Mpeg().empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        BurnDisc();
        const int32_t units = int32_t(MovieUnits());
        ASSERT_GT(units, 100);
        const int32_t trackEnd = MpegTrackStart + units + 2 * FillerUnits;

        // Where the writer put everything.
        int32_t dataFrom = INT32_MAX, dataTo = 0, mpegFrom = INT32_MAX, mpegTo = 0;
        for (const Write& w : Writes()) {
            if (w.lba >= 0 && w.lba < DataTrackSectors) {
                EXPECT_EQ(w.blockSize, SessionAtOnce() ? 2336u : 2048u);
                dataFrom = std::min(dataFrom, w.lba);
                dataTo = std::max(dataTo, w.lba + int32_t(w.blocks));
            } else if (w.lba >= MpegTrackStart) {
                EXPECT_EQ(w.blockSize, SessionAtOnce() ? 2336u : 2332u);
                mpegFrom = std::min(mpegFrom, w.lba);
                mpegTo = std::max(mpegTo, w.lba + int32_t(w.blocks));
            }
        }
        EXPECT_EQ(dataFrom, 0);
        EXPECT_EQ(dataTo, DataTrackSectors);
        EXPECT_EQ(mpegFrom, MpegTrackStart);
        EXPECT_EQ(mpegTo, trackEnd);
        if (SessionAtOnce()) {
            const auto sent = Commands(kSendCueSheet);
            ASSERT_EQ(sent.size(), 1u);
            // Lead-in, track 1 at 00:00:00 / 00:02:00, track 2 INDEX 00 at LBA 598
            // and INDEX 01 at 750 (150 + 2 sectors of pre-gap), the lead-out.
            auto msf = [](int32_t lba) {
                const int32_t x = lba + 150;
                return Bytes { uint8_t(x / 4500), uint8_t(x / 75 % 60), uint8_t(x % 75) };
            };
            Bytes expected = { 0x41, 0x00, 0x00, 0x24, 0, 0, 0, 0, 0x41, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0x41, 0x01, 0x01, 0x20, 0, 0, 2, 0 };
            for (auto [index, lba] : { std::pair<uint8_t, int32_t> { 0, DataTrackSectors }, { 1, MpegTrackStart } }) {
                const Bytes t = msf(lba);
                expected.insert(expected.end(), { 0x41, 0x02, index, 0x20, 0, t[0], t[1], t[2] });
            }
            const Bytes end = msf(trackEnd);
            expected.insert(expected.end(), { 0x41, 0xAA, 0x01, 0x24, 0, end[0], end[1], end[2] });
            EXPECT_EQ(sent[0].dataOut, expected);
        }

        const std::string cue = ExportImage();
        const Bytes bin = ReadFile(Path("image.bin"));
        // Track-at-once: the bin holds the 2 run-out blocks after track 2 too.
        ASSERT_EQ(bin.size(), size_t(trackEnd + (SessionAtOnce() ? 0 : 2)) * RawSector);
        // Track 1: Mode 2 Form 1 with the sub-header 00 00 08 00 and a valid EDC.
        for (int32_t lba : { 0, 16, 150, DataTrackSectors - 1 }) {
            SCOPED_TRACE("data sector " + std::to_string(lba));
            const uint8_t* s = bin.data() + size_t(lba) * RawSector;
            EXPECT_EQ(s[15], 2);
            EXPECT_EQ(Bytes(s + 16, s + 24), Bytes({ 0, 0, 8, 0, 0, 0, 8, 0 }));
            EXPECT_EQ(Le32(s + 2072), Edc(s + 16, 2056));
        }
        // Track 2: Form 2 sub-headers, fillers around the movie's units.
        const Bytes movie = ReadFile(Mpeg());
        for (int32_t unit : { 0, FillerUnits - 1, FillerUnits, FillerUnits + units / 2, FillerUnits + units - 1, FillerUnits + units,
                 2 * FillerUnits + units - 1 }) {
            SCOPED_TRACE("MPEG track unit " + std::to_string(unit));
            const uint8_t* s = bin.data() + size_t(MpegTrackStart + unit) * RawSector;
            EXPECT_EQ(s[15], 2);
            EXPECT_EQ(Bytes(s + 16, s + 20), Bytes(s + 20, s + 24));
            EXPECT_TRUE(s[18] & 0x20) << "submode " << int(s[18]) << " is not Form 2";
            const bool filler = unit < FillerUnits || unit >= FillerUnits + units;
            if (filler) {
                EXPECT_EQ(Bytes(s + 16, s + 20), Bytes({ 0x01, 0x00, 0x60, 0x00 }));
            } else {
                EXPECT_EQ(memcmp(s + 24, movie.data() + size_t(unit - FillerUnits) * 2324, 2324), 0);
            }
        }
    }

    // One line of vcd-info's output, "  name: value".
    std::string Field(const std::string& output, const std::string& name)
    {
        std::regex line("(^|\\n)\\s*" + name + "\\s*:\\s*([^\\n]*)");
        std::smatch m;
        return std::regex_search(output, m, line) ? m[2].str() : std::string();
    }

    TEST_P(VideoCdDisc, ReadByVcdInfoAndRippedByVcdxrip)
    {
        if (Mpeg().empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        if (!HaveTool("vcd-info") || !HaveTool("vcdxrip"))
            GTEST_SKIP() << "vcdimager (vcd-info, vcdxrip) is not installed";
        BurnDisc("MOVIE", 2, 1);
        const std::string cue = ExportImage();

        int status = 0;
        const std::string info = RunShell("vcd-info --no-banner --cue-file=" + Quoted(cue) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << info;
        const bool svcd = GetParam().kind == 1;
        EXPECT_NE(info.find(svcd ? "SVCD detected" : "VCD 2.0 detected"), std::string::npos) << info;
        EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
        EXPECT_EQ(Field(info, "album id"), "`MOVIE'") << info;
        EXPECT_EQ(Field(info, "volume count"), "2") << info;
        EXPECT_EQ(Field(info, "volume number"), "1") << info;
        EXPECT_EQ(Field(info, "volume id"), "`MOVIE'") << info;

        // The tracks: the data track at 0, one MPEG track at 750 whose length
        // (the lead-out's address less its start) is the movie's units, the 60
        // filler units and, track-at-once, the 2 run-out blocks; a Super Video
        // CD also lists it, with a playing time, in TRACKS.SVD.
        std::regex row(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+)\s+(\w+)\s*$)");
        std::vector<std::pair<long, std::string>> tracks;
        std::istringstream lines(info);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, row))
                tracks.emplace_back(std::stol(m[3]), m[4]);
        }
        const long movieUnits = long(MovieUnits());
        const std::vector<std::pair<long, std::string>> expectedTracks = { { 0, "XA" }, { MpegTrackStart, "XA" },
            { MpegTrackStart + movieUnits + 2 * FillerUnits + (SessionAtOnce() ? 0 : 2), "leadout" } };
        EXPECT_EQ(tracks, expectedTracks) << info;
        if (svcd) {
            EXPECT_EQ(Field(info, "tracks"), "1") << info;
            EXPECT_TRUE(std::regex_search(info, std::regex(R"(track\[00\]: \d\d:\d\d:\d\d, audio: 1 stream, video: PAL stream)"))) << info;
        }
        // The entry point of the movie: its first unit, after the fillers.
        const std::string entry = "ENTRY[00]: track#  1 (SEQUENCE[0]), LSN    " + std::to_string(MpegTrackStart + FillerUnits);
        EXPECT_NE(info.find(entry), std::string::npos) << info;
        EXPECT_EQ(Field(info, "entries"), "1") << info;
        // The MPEG file of the file system covers the whole MPEG track.
        EXPECT_TRUE(std::regex_search(info,
            std::regex("\\[LSN\\s+" + std::to_string(MpegTrackStart) + "\\]\\s+\\d+ \\(\\s*"
                + std::to_string((movieUnits + 2 * FillerUnits) * 2048) + "\\)\\s+AVSEQ01\\.(DAT|MPG);1")))
            << info;

        const std::string rip
            = RunShell("cd " + Quoted(Path("")) + " && vcdxrip --nofiles --cue-file=" + Quoted(cue) + " -o rip.xml 2>&1", &status);
        ASSERT_EQ(status, 0) << rip;
        const Bytes ripped = ReadFile(Path("avseq01.mpg"));
        Bytes input = ReadFile(Mpeg());
        input.resize(size_t(MovieUnits()) * 2324);
        ASSERT_EQ(ripped.size(), input.size()) << rip;
        EXPECT_TRUE(ripped == input) << "the ripped movie differs from the MPEG file";
    }

    // Write mode 0 of the Ex export makes the very disc the export without Ex
    // makes.
    TEST_F(VideoCdBurn, ExWriteModeZeroMakesTheSameDiscAsTheExportWithoutEx)
    {
        if (MpegFiles::Vcd().empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        Bytes bins[2];
        for (int i = 0; i < 2; ++i) {
            Attach();
            ASSERT_EQ(Burn(0, i == 0 ? -1 : 0, MpegFiles::Vcd(), "SAME", 1, 1), EN_SUCCESS) << out.Text();
            ExportImage();
            bins[i] = ReadFile(Path("image.bin"));
            Sorvan_Destroy(&handle);
            ClearHostAdaptersForTesting();
            std::filesystem::remove(DiscPath());
        }
        ASSERT_FALSE(bins[0].empty());
        EXPECT_TRUE(bins[0] == bins[1]);
    }

    // A test write records nothing, and the second track goes where the first
    // would have.
    TEST_F(VideoCdBurn, TestWriteRecordsNothing)
    {
        if (MpegFiles::Svcd().empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        for (int32_t mode : { 0, 1 }) {
            SCOPED_TRACE("write mode " + std::to_string(mode));
            Attach();
            ASSERT_EQ(Burn(1, mode, MpegFiles::Svcd(), "TEST", 1, 1, 1), EN_SUCCESS) << out.Text();
            EXPECT_FALSE(Writes().empty());
            Bytes block;
            EXPECT_FALSE(drive->ReadUserBlock(16, &block));
            Sorvan_Destroy(&handle);
            ClearHostAdaptersForTesting();
            std::filesystem::remove(DiscPath());
        }
    }

    INSTANTIATE_TEST_SUITE_P(Discs, VideoCdDisc,
        ::testing::Values(DiscCase { "VideoCdTrackAtOnce", 0, -1 }, DiscCase { "VideoCdSessionAtOnce", 0, 1 },
            DiscCase { "SuperVideoCdTrackAtOnce", 1, -1 }, DiscCase { "SuperVideoCdSessionAtOnce", 1, 1 }),
        [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vcdtest
