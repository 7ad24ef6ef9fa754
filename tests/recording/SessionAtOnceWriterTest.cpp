// Session-at-once through the export on a virtual CD-R: the cue sheet the
// drive gets, the addresses and block sizes written from -150 to the end of
// the last post-gap, the events of a session, and the disc read back.

#include "SessionAtOnceFixture.h"
#include "recording/CueSheet.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    // The session of a 1,000-sector data track and a 500-sector audio track:
    // six cue sheet entries, and every sector from -150 to 2249 written once,
    // zeros in the gaps.
    TEST_F(SessionAtOnceBurn, DataAndAudioTrackGiveTheCueSheetAndTheWrites)
    {
        Attach(Profile::CdR, 8);
        const Bytes data = Pattern(1000 * 2048, 1);
        const Bytes samples = AudioSamples(500, 2);
        Add(WriteFile("data.iso", data));
        Add(WriteWave("song.wav", samples), 0, 0); // the export makes the last post-gap 600

        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();

        EXPECT_EQ(CueSheet(),
            (Bytes {
                0x41, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, //
                0x41, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, //
                0x41, 0x01, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00, //
                0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x19, //
                0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x11, 0x19, //
                0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x20, 0x00, //
            }));
        EXPECT_EQ(Writes(),
            (std::vector<WriteRange> {
                { -150, 0, 2048, true },
                { 0, 1000, 2048, false },
                { 1000, 1150, 2352, true },
                { 1150, 1650, 2352, false },
                { 1650, 2250, 2352, true },
            }));
        EXPECT_EQ(list->tracks[0].lengthInSectors, 1000);
        EXPECT_EQ(list->tracks[1].lengthInSectors, 500);
        EXPECT_EQ(list->tracks[1].postGap, 600);
        EXPECT_EQ(list->tracks[1].isAudio, 1);
        EXPECT_EQ(list->tracks[0].isAudio, 0);

        // The pre-gap goes out as 15 WRITEs of 10 sectors.
        const std::vector<uint32_t> lengths = WriteLengths();
        ASSERT_GE(lengths.size(), 15u);
        EXPECT_EQ(std::vector<uint32_t>(lengths.begin(), lengths.begin() + 15), std::vector<uint32_t>(15, 10));

        EXPECT_EQ(ReadBack(0, 1000), data);
        EXPECT_EQ(ReadBack(1150, 500, 2352), samples);
        EXPECT_EQ(ReadBack(1000, 150, 2352), Bytes(150 * 2352, 0)) << "the audio track's pre-gap";

        // The TOC: data track 1 at 0, audio track 2 at 1150, lead-out at 2250.
        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 2u);
        EXPECT_EQ(layout.tracks[0].start, 0);
        EXPECT_EQ(layout.tracks[0].control, 4);
        EXPECT_EQ(layout.tracks[1].pregapStart, 1000);
        EXPECT_EQ(layout.tracks[1].start, 1150);
        EXPECT_EQ(layout.tracks[1].control, 0);
        ASSERT_EQ(layout.sessions.size(), 1u);
        EXPECT_TRUE(layout.sessions[0].closed);
        EXPECT_EQ(layout.sessions[0].leadOut, 2250);
        EXPECT_EQ(layout.sessions[0].format, 0x00);
        EXPECT_FALSE(drive->TrayOpen()) << "a burn that succeeds leaves the disc in";
    }

    // A data track whose file ends inside a sector (10 x 2048 + 100 bytes):
    // that sector counts and is written padded with zeros, in the track's
    // length, the session's size, the cue sheet's lead-out and the writes.
    TEST_F(SessionAtOnceBurn, ADataTrackEndingInsideASectorCountsThatSector)
    {
        Attach(Profile::CdR, 8);
        const Bytes data = Pattern(10 * 2048 + 100, 3);
        Add(WriteFile("data.iso", data));
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();
        EXPECT_EQ(list->tracks[0].lengthInSectors, 11);
        const std::vector<Event> size = EventsOf(SORVAN_EVENT_SIZE_KNOWN);
        ASSERT_EQ(size.size(), 1u);
        EXPECT_EQ(size[0].first, int64_t(data.size()));
        EXPECT_EQ(size[0].second, 11);
        EXPECT_EQ(Writes(),
            (std::vector<WriteRange> {
                { -150, 0, 2048, true },
                { 0, 11, 2048, false },
                { 11, 611, 2048, true },
            }));
        Bytes padded = data;
        padded.resize(11 * 2048, 0);
        EXPECT_EQ(ReadBack(0, 11), padded);
        EXPECT_EQ(drive->Layout().sessions.at(0).leadOut, 611);
    }

    // The writer's events of a session: 3 and 4 once (the session's bytes and
    // sectors), 5 and 6 for every track, 11 with the session's total and the
    // sectors of the track so far (restarting for each track), then 7 and 8.
    TEST_F(SessionAtOnceBurn, EventsReportTheSessionAndRestartPerTrack)
    {
        Attach(Profile::CdR, 8);
        clock.SetLeaping(true);
        Add(WriteFile("one.iso", Pattern(300 * 2048, 3)));
        Add(WriteWave("two.wav", AudioSamples(100, 4)));
        ASSERT_EQ(Burn(0, 0, 0, 1, 1), EN_SUCCESS) << out.Text();

        std::vector<int32_t> codes;
        for (int32_t code : Codes())
            if (code != SORVAN_EVENT_WRITE_PROGRESS && code != SORVAN_EVENT_DRIVE_BUFFER)
                codes.push_back(code);
        EXPECT_EQ(codes, (std::vector<int32_t> { 3, 4, 5, 6, 5, 6, 7, 8 }));
        EXPECT_FALSE(EventsOf(SORVAN_EVENT_DRIVE_BUFFER).empty());
        const auto size = EventsOf(SORVAN_EVENT_SIZE_KNOWN);
        ASSERT_EQ(size.size(), 1u);
        EXPECT_EQ(size[0].first, int64_t(300 * 2048 + 100 * 2352));
        EXPECT_EQ(size[0].second, 400);

        std::vector<int64_t> written;
        for (const Event& e : EventsOf(SORVAN_EVENT_WRITE_PROGRESS)) {
            EXPECT_EQ(e.first, 400) << "the session's sectors";
            written.push_back(e.second);
        }
        // 300 sectors of 2048 bytes are 10 objects of 30; 100 of 2352 are 3 of
        // 26 and one of 22.
        EXPECT_EQ(written, (std::vector<int64_t> { 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 26, 52, 78, 100 }));
    }

    // The track list's decisions: which names are audio (".wav" in any case,
    // anywhere in the name), and the sector sizes and data forms that follow.
    TEST_F(SessionAtOnceBurn, NamesHoldingWavInAnyCaseAreAudio)
    {
        Attach(Profile::CdR, 8);
        const Bytes a = AudioSamples(10, 5), b = AudioSamples(10, 6), c = AudioSamples(10, 7);
        Add(WriteWave("lower.wav", a));
        Add(WriteWave("UPPER.WAV", b));
        Add(WriteWave("a.wave.bin", c));
        Add(WriteFile("plain.bin", Pattern(10 * 2048, 8)));
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();

        const Bytes cue = CueSheet();
        ASSERT_EQ(cue.size(), 8u * 10);
        for (int track = 0; track < 4; ++track) {
            const bool audio = track < 3;
            for (int entry = 1 + 2 * track; entry < 3 + 2 * track; ++entry) {
                EXPECT_EQ(cue[8 * entry], audio ? 0x01 : 0x41) << "track " << track + 1;
                EXPECT_EQ(cue[8 * entry + 3], audio ? 0x00 : 0x10) << "track " << track + 1;
            }
            EXPECT_EQ(list->tracks[track].isAudio, audio ? 1 : 0);
        }
        EXPECT_EQ(ReadBack(0, 10, 2352), a);
        EXPECT_EQ(ReadBack(160, 10, 2352), b);
        EXPECT_EQ(ReadBack(320, 10, 2352), c);
    }

    // An extra pre-gap of 25 sectors after the 150: WRITEs of 10, 10 and 5,
    // and the track's data begins 175 sectors after its INDEX 0.
    TEST_F(SessionAtOnceBurn, ExtraPregapIsWrittenInTens)
    {
        Attach(Profile::CdR, 8);
        Add(WriteFile("one.iso", Pattern(40 * 2048, 9)));
        Add(WriteFile("two.iso", Pattern(40 * 2048, 10)), 25, 7);
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();

        // Track 1: 15 x 10 of pre-gap, 30 + 10 of data; track 2: 15 x 10, then
        // 10, 10, 5, then its data and the 600 of the last post-gap.
        const std::vector<uint32_t> lengths = WriteLengths();
        const std::vector<uint32_t> track2(lengths.begin() + 17, lengths.begin() + 35);
        std::vector<uint32_t> expected(15, 10);
        expected.insert(expected.end(), { 10, 10, 5 });
        EXPECT_EQ(track2, expected);
        EXPECT_EQ(Writes(),
            (std::vector<WriteRange> {
                { -150, 0, 2048, true },
                { 0, 40, 2048, false },
                { 40, 215, 2048, true },
                { 215, 255, 2048, false },
                { 255, 855, 2048, true },
            }));
        const Bytes cue = CueSheet();
        ASSERT_EQ(cue.size(), 8u * 6);
        EXPECT_EQ(Bytes(cue.begin() + 24, cue.begin() + 32), (Bytes { 0x41, 0x02, 0x00, 0x10, 0x00, 0x00, 0x02, 0x28 })); // 40
        EXPECT_EQ(Bytes(cue.begin() + 32, cue.begin() + 40), (Bytes { 0x41, 0x02, 0x01, 0x10, 0x00, 0x00, 0x04, 0x41 })); // 215
        EXPECT_EQ(drive->Layout().tracks[1].start, 215);
    }

    // A test write goes through the whole session and leaves the disc blank.
    TEST_F(SessionAtOnceBurn, TestWriteLeavesTheDiscBlank)
    {
        Attach(Profile::CdR, 8);
        Add(WriteFile("one.iso", Pattern(50 * 2048, 11)));
        ASSERT_EQ(Burn(0, 1), EN_SUCCESS) << out.Text();
        EXPECT_EQ(Writes().back().to, 50 + 600);
        const sorvanvr::DiscLayout layout = drive->Layout();
        EXPECT_EQ(layout.status, sorvanvr::DiscStatus::Empty);
        // The page said test write.
        const auto selects = Commands(kModeSelect10);
        ASSERT_FALSE(selects.empty());
        EXPECT_EQ(selects.back().dataOut[8 + 2] & 0x1F, 0x12) << "session-at-once, test write";
    }

    // The write parameters page of a session: write type 2, data block type 8,
    // track mode 4, session format 00h or (isXA) 20h, the caller's test-write
    // and multi-session choice, sub-header zero.
    TEST_F(SessionAtOnceBurn, WriteParametersPageOfASession)
    {
        struct Case {
            uint8_t isXA, testWrite, multiSession;
            uint8_t byte2, byte3, sessionFormat;
        };
        const Case cases[] = {
            { 0, 0, 0, 0x02, 0x04, 0x00 },
            { 1, 0, 0, 0x02, 0x04, 0x20 },
            { 0, 1, 0, 0x12, 0x04, 0x00 },
            { 0, 0, 1, 0x02, 0xC4, 0x00 },
        };
        for (const Case& c : cases) {
            Attach(Profile::CdR, 8);
            list->trackCount = 0;
            Add(WriteFile("one.iso", Pattern(20 * 2048, 12)));
            ASSERT_EQ(Burn(c.isXA, c.testWrite, c.multiSession), EN_SUCCESS) << out.Text();
            const auto selects = Commands(kModeSelect10);
            ASSERT_EQ(selects.size(), 2u) << "restore, then set";
            const Bytes& page = selects[1].dataOut;
            const size_t at = 8; // after the mode parameter header
            EXPECT_EQ(page[at + 2] & 0x3F, c.byte2);
            EXPECT_EQ(page[at + 3], c.byte3);
            EXPECT_EQ(page[at + 4] & 0x0F, 8);
            EXPECT_EQ(page[at + 8], c.sessionFormat);
            EXPECT_EQ(Bytes(page.begin() + at + 48, page.begin() + at + 52), Bytes(4, 0));
            Sorvan_Destroy(&handle);
        }
    }

    // A session of 99 short tracks: the cue sheet holds 200 entries and the
    // disc 99 tracks; 100 is the list's limit, and a count outside 1 .. 100
    // is refused before the drive hears of it.
    TEST_F(SessionAtOnceBurn, NinetyNineTracks)
    {
        Attach(Profile::CdR, 8);
        const std::string file = WriteFile("short.iso", Pattern(2 * 2048, 13));
        for (int i = 0; i < 99; ++i)
            Add(file);
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();
        EXPECT_EQ(CueSheet().size(), 8u * 200);
        const sorvanvr::DiscLayout layout = drive->Layout();
        ASSERT_EQ(layout.tracks.size(), 99u);
        EXPECT_EQ(layout.tracks[98].number, 99);
        EXPECT_EQ(layout.tracks[98].start, 98 * 152 + 0);
        EXPECT_EQ(layout.sessions[0].leadOut, 99 * 152 - 150 + 600);
        EXPECT_EQ(ReadBack(layout.tracks[50].start, 2), Pattern(2 * 2048, 13));
    }

    TEST_F(SessionAtOnceBurn, TrackCountsOutsideOneToHundredAreRefusedUntouched)
    {
        Attach(Profile::CdR, 8);
        const std::string file = WriteFile("short.iso", Pattern(2 * 2048, 14));
        for (int i = 0; i < 100; ++i)
            Add(file);
        for (int32_t count : { 101, 0, -1, 100000 }) {
            list->trackCount = count;
            EXPECT_EQ(Burn(), EN_INVALID_PARAMETER) << count;
            EXPECT_EQ(out.Text(),
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce(): " + std::to_string(count) + " tracks, 1 to 100 are allowed!!!");
            EXPECT_TRUE(drive->Log().empty()) << count;
        }
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnce, handle, out, nullptr, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce(): trackList == NULL!!!");
        EXPECT_TRUE(drive->Log().empty());

        // 100 tracks are a session (and fill the disc's 99 track numbers no
        // further than the drive allows: it refuses the 100th).
        list->trackCount = 100;
        EXPECT_EQ(Burn(), EN_SCSI_COMMAND_FAILED) << out.Text();
        EXPECT_EQ(CueSheet().size(), 8u * 202);
        EXPECT_TRUE(Commands(kWrite10).empty());
    }

    // Records the export cannot burn: an empty name, a name without its
    // terminator in the 260-byte field, a negative gap. Nothing is opened and
    // the drive is not touched.
    TEST_F(SessionAtOnceBurn, BadRecordsAreRefusedUntouched)
    {
        Attach(Profile::CdR, 8);
        const std::string file = WriteFile("one.iso", Pattern(2 * 2048, 15));
        struct Case {
            const char* what;
            std::function<void(SESSION_AT_ONCE_TRACK&)> spoil;
            std::string text;
        };
        const Case cases[] = {
            { "empty name", [](SESSION_AT_ONCE_TRACK& t) { t.fileName[0] = 0; },
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce(): track 2 has no file name!!!" },
            { "260 characters", [](SESSION_AT_ONCE_TRACK& t) { memset(t.fileName, 'a', sizeof(t.fileName)); },
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce(): the file name of track 2 has 260 characters or more, at most 259 are "
                "allowed!!!" },
            { "negative extra pre-gap", [](SESSION_AT_ONCE_TRACK& t) { t.extraPreGap = -1; },
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce(): track 2 has an extra pre-gap of -1 and a post-gap of 0 sectors, "
                "neither "
                "may be negative!!!" },
        };
        for (const Case& c : cases) {
            list->trackCount = 0;
            Add(file);
            Add(file);
            Add(file);
            c.spoil(list->tracks[1]);
            EXPECT_EQ(Burn(), EN_INVALID_PARAMETER) << c.what;
            EXPECT_EQ(out.Text(), c.text) << c.what;
            EXPECT_TRUE(drive->Log().empty()) << c.what;
        }
        // A name of 259 characters fits: it is opened (and here not found).
        // The track set up before it is taken down again: its file is closed.
        const size_t descriptors = OpenDescriptors();
        list->trackCount = 0;
        Add(file);
        std::string longName = Path(std::string(259 - Path("").size(), 'n'));
        ASSERT_EQ(longName.size(), 259u);
        Add(longName);
        Add(file);
        EXPECT_EQ(Burn(), EN_WIN32_ERROR) << out.Text();
        EXPECT_TRUE(drive->Log().empty());
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }

    // The upper-cased copy only decides the kind: the file is opened by the
    // caller's name, which on this platform tells case apart.
    TEST_F(SessionAtOnceBurn, FilesAreOpenedByTheCallersName)
    {
        Attach(Profile::CdR, 8);
        const Bytes samples = AudioSamples(10, 16);
        Add(WriteWave("MixedCase.Wav", samples));
        ASSERT_EQ(Burn(), EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadBack(0, 10, 2352), samples);
    }

} // namespace
} // namespace burntest
