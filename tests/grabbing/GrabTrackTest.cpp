// One track into a file through Sorvan_CdvdBurnerGrabber_GrabTrack, against
// the virtual recorder: chunking, the wave header, the recovery policy on
// unreadable sectors and run-out blocks, cancel, and the refusals.

#include <cstdio>

#include "GrabFixture.h"

namespace grabtest {
namespace {

    class GrabTrack : public GrabTest {
    protected:
        // A pressed CD: track 1 Mode 1 of `dataBlocks`, then an audio track of
        // `audioBlocks` after a 2-second pre-gap.
        void PressDataAndAudio(int32_t dataBlocks, int32_t audioBlocks)
        {
            data = Pattern(size_t(dataBlocks) * 2048, 1);
            audio = Pattern(size_t(audioBlocks) * 2352, 2);
            WriteFile("t1.bin", data);
            WriteFile("t2.bin", audio);
            PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                     "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        }
        int32_t Grab(uint8_t track, const std::string& name, int32_t retries = 0, uint8_t ignore = 0, uint8_t single = 0)
        {
            return Call(Sorvan_CdvdBurnerGrabber_GrabTrack, handle, out, track, Path(name).c_str(), retries, ignore, single, 0);
        }
        ErrorOut out;
        Bytes data, audio;
    };

    TEST_F(GrabTrack, AnAudioTrackOf300SectorsBecomesAWaveFileReadInChunksOf26ThenSingleBlocks)
    {
        audio = Pattern(300 * 2352, 7);
        WriteFile("a.bin", audio);
        PressCue("FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        Attach();
        ASSERT_EQ(Grab(1, "a.wav"), EN_SUCCESS) << out.Text();

        Bytes file = ReadFile("a.wav");
        ASSERT_EQ(file.size(), 44u + 300u * 2352u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(Le(file, 4, 4), 705636u);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        const uint32_t header[][3] = { { 16, 4, 16 }, { 20, 2, 1 }, { 22, 2, 2 }, { 24, 4, 44100 }, { 28, 4, 176400 }, { 32, 2, 4 },
            { 34, 2, 16 }, { 40, 4, 705600 } };
        for (const auto& h : header)
            EXPECT_EQ(Le(file, h[0], int(h[1])), h[2]) << "offset " << h[0];
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + 44)) << "the samples as pressed";

        std::vector<uint32_t> chunks;
        for (const auto& e : Commands(kReadCd))
            if (e.cdb[9] == 0x10)
                chunks.push_back(ReadCdBlocks(e));
        std::vector<uint32_t> expected(6, 26);
        expected.insert(expected.end(), 144, 1);
        EXPECT_EQ(chunks, expected);

        // An independent reader takes the header as canonical CD audio.
        std::string command = "sox --i -s '" + Path("a.wav") + "' 2>&1";
        FILE* sox = popen(command.c_str(), "r");
        ASSERT_NE(sox, nullptr);
        char line[128] = {};
        std::string said = fgets(line, sizeof(line), sox) ? line : "";
        EXPECT_EQ(pclose(sox), 0) << said;
        EXPECT_EQ(said, "176400\n") << "300 sectors of 588 samples";
    }

    TEST_F(GrabTrack, DataTracksGiveTheirUserBytesPerSector)
    {
        // Mode 1: 2048 bytes; Mode 2 Form 2: 2324 bytes, no header.
        Bytes form2;
        Bytes user2;
        for (int i = 0; i < 200; ++i) {
            Bytes s(2336, 0);
            s[2] = s[6] = 0x20; // submode: Form 2
            Bytes u = Pattern(2324, 100 + i);
            std::copy(u.begin(), u.end(), s.begin() + 8);
            form2.insert(form2.end(), s.begin(), s.end());
            user2.insert(user2.end(), u.begin(), u.end());
        }
        data = Pattern(200 * 2048, 3);
        WriteFile("t1.bin", data);
        WriteFile("t2.bin", form2);
        PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE \"t2.bin\" BINARY\n  TRACK 02 MODE2/2336\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        Attach();
        ASSERT_EQ(Grab(1, "one.iso"), EN_SUCCESS) << out.Text();
        Bytes one = ReadFile("one.iso");
        ASSERT_EQ(one.size(), (200u + 150u) * 2048u) << "the track runs to the next track's start";
        EXPECT_TRUE(std::equal(data.begin(), data.end(), one.begin()));
        ASSERT_EQ(Grab(2, "two.bin"), EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadFile("two.bin"), user2);
    }

    TEST_F(GrabTrack, BadArgumentsAreRefusedBeforeAnyFileExists)
    {
        PressDataAndAudio(200, 200);
        Attach();
        struct Case {
            uint8_t track;
            int32_t retries;
            int32_t status;
            const char* text;
        };
        const Case cases[] = {
            { 0, 0, EN_INVALID_PARAMETER, "CSorvan_CdvdBurnerGrabber::GrabTrack(): Track number 0 exceeds TOC tracks 2!!!" },
            { 3, 0, EN_INVALID_PARAMETER, "CSorvan_CdvdBurnerGrabber::GrabTrack(): Track number 3 exceeds TOC tracks 2!!!" },
            { 1, -1, EN_INVALID_PARAMETER, "CSorvan_CdvdBurnerGrabber::GrabTrack(): Retries -1 is outside 0 to 255!!!" },
            { 1, 256, EN_INVALID_PARAMETER, "CSorvan_CdvdBurnerGrabber::GrabTrack(): Retries 256 is outside 0 to 255!!!" },
        };
        for (const auto& c : cases) {
            out = ErrorOut();
            EXPECT_EQ(Grab(c.track, "x.bin", c.retries), c.status);
            EXPECT_EQ(out.Text(), c.text);
            EXPECT_FALSE(Exists("x.bin"));
        }
        out = ErrorOut();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabTrack, handle, out, 1, nullptr, 0, 0, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(Grab(1, "missing/dir/x.bin"), EN_WIN32_ERROR);
        EXPECT_NE(out.Text().find("GrabTrack(): CreateFile( '"), std::string::npos) << out.Text();
    }

    // A sector that never reads in the middle of a track: its chunk is read
    // again block by block (event 18), the sector is read retries + 2 times in
    // all, then replaced by zeros (event 17) or the grab fails and the file goes.
    TEST_F(GrabTrack, AnUnreadableSectorMidTrackIsReadAgainThenReplacedOrFatal)
    {
        PressDataAndAudio(600, 200);
        sorvanvr::DriveKnobs knobs;
        knobs.unreadable = { 100 };
        Attach(knobs);
        struct Case {
            int32_t retries;
            uint8_t ignore;
        };
        for (const Case c : { Case { 0, 1 }, Case { 2, 1 }, Case { 0, 0 } }) {
            SCOPED_TRACE(testing::Message() << "retries " << c.retries << " ignore " << int(c.ignore));
            out = ErrorOut();
            drive->ClearLog();
            const size_t before17 = EventsOf(17).size(), before18 = EventsOf(18).size();
            const int32_t status = Grab(1, "t.iso", c.retries, c.ignore);
            size_t reads = 0;
            for (const auto& e : Commands(kReadCd))
                if (CdbLba(e) <= 100 && CdbLba(e) + ReadCdBlocks(e) > 100)
                    ++reads;
            EXPECT_EQ(reads, size_t(c.retries) + 2);
            auto rereads = EventsOf(18);
            ASSERT_EQ(rereads.size() - before18, size_t(c.retries) + 1);
            EXPECT_EQ(rereads[before18].first, 90) << "the chunk of 30 that holds it";
            if (!c.ignore) {
                EXPECT_EQ(status, EN_UNEXPECTED_RESULT);
                EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): LBA 100 cannot be recovered!!!");
                EXPECT_FALSE(Exists("t.iso"));
                continue;
            }
            ASSERT_EQ(status, EN_SUCCESS) << out.Text();
            auto replaced = EventsOf(17);
            ASSERT_EQ(replaced.size() - before17, 1u);
            EXPECT_EQ(replaced.back().first, 100);
            EXPECT_EQ(replaced.back().second, 1);
            Bytes file = ReadFile("t.iso");
            ASSERT_EQ(file.size(), (600u + 150u) * 2048u);
            Bytes expected = data;
            std::fill(expected.begin() + 100 * 2048, expected.begin() + 101 * 2048, 0);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
        }
    }

    // Near the end of a track a failed read is not read again, but only the
    // blocks that fail are replaced: the grab goes on block by block, and the
    // readable sectors after a bad one are kept.
    TEST_F(GrabTrack, UnreadableSectorsNearTheEndAreReplacedAloneWithoutRereads)
    {
        const std::vector<std::vector<int32_t>> cases = { { 389 }, { 300, 389, 395, 399 }, { 251 } };
        audio = Pattern(400 * 2352, 5);
        WriteFile("a.bin", audio);
        PressCue("FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        for (const std::vector<int32_t>& unreadable : cases) {
            SCOPED_TRACE(::testing::PrintToString(unreadable));
            sorvanvr::DriveKnobs knobs;
            knobs.unreadable.insert(unreadable.begin(), unreadable.end());
            Attach(knobs);
            const size_t rereadsBefore = EventsOf(18).size();
            const size_t replacedBefore = EventsOf(17).size();
            ASSERT_EQ(Grab(1, "a.wav", 3, 1), EN_SUCCESS) << out.Text();
            std::vector<int32_t> replaced;
            const std::vector<Event> events = EventsOf(17);
            for (size_t i = replacedBefore; i < events.size(); ++i)
                replaced.push_back(int32_t(events[i].first));
            EXPECT_EQ(replaced, unreadable);
            // Only the chunk of 30 that holds a bad sector before the last 150
            // is read again; a failure within them is not.
            const size_t rereads = EventsOf(18).size() - rereadsBefore;
            EXPECT_EQ(rereads, unreadable.front() == 251 ? 1u : 0u);
            Bytes expected = audio;
            for (int32_t lba : unreadable)
                std::fill(expected.begin() + lba * 2352, expected.begin() + (lba + 1) * 2352, 0);
            Bytes file = ReadFile("a.wav");
            ASSERT_EQ(file.size(), 44u + 400u * 2352u);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 44)) << "the readable sectors are kept";
            // The next case's drive takes the disc file.
            Sorvan_Destroy(&handle);
            ClearHostAdaptersForTesting();
            hooked.reset();
            drive.reset();
        }
    }

    TEST_F(GrabTrack, CancelEndsTheGrabAfterTheChunkInProgressAndRemovesTheFile)
    {
        PressDataAndAudio(600, 200);
        Attach();
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] == kReadCd && CdbLba(cdb) == 300)
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };
        EXPECT_EQ(Grab(1, "t.iso"), EN_CANCELLED);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): Cancel set at LBA offset 300!!!");
        EXPECT_FALSE(Exists("t.iso"));
        hooked->before = nullptr;
        out = ErrorOut();
        EXPECT_EQ(Grab(2, "a.wav"), EN_SUCCESS) << "the next grab starts with the flag cleared: " << out.Text();
    }

    TEST_F(GrabTrack, ProgressIsReportedOnlyWithAnInterval)
    {
        PressDataAndAudio(600, 200);
        Attach();
        ASSERT_EQ(Grab(2, "a.wav"), EN_SUCCESS) << out.Text();
        EXPECT_TRUE(EventsOf(10).empty());
    }

    // A data track burned track-at-once ends in two run-out blocks no drive
    // reads: they are no part of what was burned. The grab leaves them out with
    // event 4100 instead of failing on them, and the file is the image, byte for
    // byte, without --ignore-errors. A drive that reads the run-out as zero
    // sectors gives the same file when the track holds an ISO 9660 volume (its
    // volume space size is the length); other data there is kept.
    TEST_F(GrabTrack, ATrackAtOnceDataTrackComesBackAsBurnedWithoutItsRunOut)
    {
        struct Case {
            const char* name;
            bool readableRunOut;
            bool iso;
            size_t expectedBlocks;
            bool event;
        };
        const Case cases[] = {
            { "unreadable run-out", false, false, 500, true },
            { "unreadable run-out, ISO volume", false, true, 500, true },
            { "readable run-out, ISO volume", true, true, 500, true },
            { "readable run-out, no volume", true, false, 502, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (handle)
                Sorvan_Destroy(&handle);
            std::filesystem::remove(Path("disc.svd"));
            sorvanvr::DriveKnobs knobs;
            knobs.readableRunOut = c.readableRunOut;
            const sorvanvr::Profile cdr = sorvanvr::Profile::CdR;
            Attach(knobs, &cdr);
            data = Pattern(500 * 2048, 9);
            if (c.iso) {
                Bytes pvd(2048, 0);
                pvd[0] = 1;
                memcpy(pvd.data() + 1, "CD001", 5);
                pvd[6] = 1;
                const uint32_t blocks = 500;
                for (int i = 0; i < 4; ++i) {
                    pvd[80 + i] = uint8_t(blocks >> (8 * i));
                    pvd[87 - i] = uint8_t(blocks >> (8 * i));
                }
                std::copy(pvd.begin(), pvd.end(), data.begin() + 16 * 2048);
            }
            const std::string image = WriteFile("image.iso", data);
            out = ErrorOut();
            ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, image.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS)
                << out.Text();
            ClearEvents();

            ASSERT_EQ(Grab(1, "back.iso", 0, 0), EN_SUCCESS) << out.Text();
            Bytes back = ReadFile("back.iso");
            ASSERT_EQ(back.size(), c.expectedBlocks * 2048u);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << "the image as burned";
            EXPECT_TRUE(EventsOf(17).empty()) << "nothing replaced";
            const auto notes = EventsOf(SORVAN_EVENT_RUN_OUT_LEFT_OUT);
            ASSERT_EQ(notes.size(), c.event ? 1u : 0u);
            if (c.event) {
                EXPECT_EQ(notes[0].first, 500);
                EXPECT_EQ(notes[0].second, 2);
            }
        }
    }

} // namespace
} // namespace grabtest
