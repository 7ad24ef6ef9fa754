// The writer's commands and events: chunking of data and audio tracks, the
// partial last sector, progress and drive buffer events and their
// intervals, an empty track.

#include <ostream>

#include "BurnFixture.h"
#include "core/ExportBoundary.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FileChain.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    class TrackAtOnceWriter : public BurnTest { };

    // 61,440 x 3 + 100 bytes of 2048-byte sectors: three WRITEs of 30 sectors
    // and a fourth of one sector holding the trailing 100 bytes padded with
    // zeros: the disc holds every byte of the source.
    TEST_F(TrackAtOnceWriter, DataTrackIsWrittenInChunksOfThirtySectors)
    {
        Attach(Profile::CdR);
        clock.SetLeaping(true);
        const Bytes data = Pattern(61440 * 3 + 100, 11);
        const std::string file = WriteFile("track.iso", data);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 1, 0), EN_SUCCESS) << out.Text();

        EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 30, 30, 30, 1 }));
        const auto writes = Commands(kWrite10);
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ(Lba(writes[0]), 0u);
        EXPECT_EQ(Lba(writes[1]), 30u);
        EXPECT_EQ(Lba(writes[2]), 60u);
        EXPECT_EQ(Lba(writes[3]), 90u);
        EXPECT_EQ(writes[3].dataLength, 2048u);

        ASSERT_EQ(EventsOf(4).size(), 1u);
        EXPECT_EQ(EventsOf(4)[0].first, int64_t(data.size()));
        EXPECT_EQ(EventsOf(4)[0].second, 91);
        const auto progress = EventsOf(11);
        ASSERT_EQ(progress.size(), 4u);
        for (const Event& e : progress)
            EXPECT_EQ(e.first, 91);
        EXPECT_EQ(progress[0].second, 30);
        EXPECT_EQ(progress.back().second, 91);
        EXPECT_TRUE(EventsOf(12).empty());

        Bytes expected = data;
        expected.resize(91 * 2048, 0);
        EXPECT_EQ(ReadBack(0, 91), expected);
    }

    // Audio: 2352-byte sectors in WRITEs of 26 sectors (61,152 bytes), read
    // back with READ CD as the wave file's samples.
    TEST_F(TrackAtOnceWriter, WaveFileIsAnAudioTrackOfTwentySixSectorWrites)
    {
        Attach(Profile::CdR);
        const Bytes samples = Pattern(2352 * 60, 12);
        const std::string file = WriteWave("song.wav", samples);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();

        EXPECT_EQ(WriteLengths(), (std::vector<uint32_t> { 26, 26, 8 }));
        for (const auto& write : Commands(kWrite10))
            EXPECT_EQ(write.dataLength, (uint32_t(write.cdb[7]) << 8 | write.cdb[8]) * 2352u);
        // The write parameters page asked for raw audio in a track-at-once audio track.
        const auto selects = Commands(kModeSelect10);
        ASSERT_FALSE(selects.empty());
        const Bytes& page = selects.back().dataOut;
        ASSERT_GE(page.size(), 8u + 9u);
        EXPECT_EQ(page[8 + 2] & 0x0F, 1) << "write type track-at-once";
        EXPECT_EQ(page[8 + 3] & 0x0F, 0) << "track mode audio";
        EXPECT_EQ(page[8 + 4] & 0x0F, 0) << "raw 2352-byte blocks";

        // READ CD of the whole track, user data only.
        Bytes readBack(samples.size());
        uint8_t cdb[12] = { 0xBE, 0x04, 0, 0, 0, 0, 0, 0, 60, 0x10, 0, 0 };
        const sorvanvr::Answer answer = drive->Execute(cdb, 12, sorvanvr::Direction::In, readBack.data(), uint32_t(readBack.size()));
        ASSERT_EQ(answer.status, 0);
        EXPECT_EQ(readBack, samples);
        EXPECT_EQ(drive->Layout().tracks.at(0).mode, sorvanvr::TrackMode::Audio);
    }

    struct IntervalCase {
        const char* name;
        uint32_t progressSeconds;
        uint32_t bufferSeconds;
        bool progressEvents;
        bool bufferEvents;
    };

    void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

    class Intervals : public BurnTest, public ::testing::WithParamInterface<IntervalCase> { };

    // An interval of 0 never raises its event; otherwise every write past the
    // interval does. The drive buffer is asked for after every ninth WRITE.
    TEST_P(Intervals, RaiseProgressAndBufferEventsOnlyWhenSet)
    {
        const IntervalCase& c = GetParam();
        sorvanvr::DriveKnobs knobs;
        knobs.bufferKiB = 1024;
        Attach(Profile::CdR, 4, knobs);
        clock.SetLeaping(true);
        const std::string file = WriteFile("track.iso", Pattern(61440 * 20, 13));
        ASSERT_EQ(
            Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, c.progressSeconds, c.bufferSeconds),
            EN_SUCCESS)
            << out.Text();
        EXPECT_EQ(EventsOf(11).size(), c.progressEvents ? 20u : 0u);
        const auto buffer = EventsOf(12);
        EXPECT_EQ(buffer.size(), c.bufferEvents ? 20u : 0u);
        if (c.bufferEvents) {
            // Before the first query the record is zero; from the ninth write on
            // it holds the drive's answer.
            EXPECT_EQ(buffer[0].first, 0);
            EXPECT_EQ(buffer[8].first, 1024 * 1024);
            EXPECT_LE(buffer[8].second, 1024 * 1024);
        }
        EXPECT_EQ(Commands(kReadBufferCapacity).size(), 2u) << "after the 9th and the 18th write";
    }

    INSTANTIATE_TEST_SUITE_P(Writer, Intervals,
        ::testing::Values(IntervalCase { "Neither", 0, 0, false, false }, IntervalCase { "ProgressOnly", 1, 0, true, false },
            IntervalCase { "BufferOnly", 0, 1, false, true }, IntervalCase { "Both", 1, 1, true, true },
            // 4,294,968 s is more milliseconds than 32 bits hold: such a long
            // interval is not over during the track, not over after 704 ms.
            IntervalCase { "LongerThan32BitMilliseconds", 4294968, 4294968, false, false },
            IntervalCase { "LongestInterval", 0xFFFFFFFF, 0xFFFFFFFF, false, false }),
        [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

    // A DVD-RAM is never asked for its buffer: the record stays zero, and the
    // buffer events still come at their interval.
    TEST_F(TrackAtOnceWriter, DvdRamIsNotAskedForItsBuffer)
    {
        Attach(Profile::DvdRam);
        clock.SetLeaping(true);
        const std::string file = WriteFile("track.iso", Pattern(61440 * 20, 18));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 1), EN_SUCCESS) << out.Text();
        EXPECT_EQ(WriteLengths().size(), 20u);
        EXPECT_TRUE(Commands(kReadBufferCapacity).empty());
        const auto buffer = EventsOf(12);
        ASSERT_EQ(buffer.size(), 20u);
        for (const Event& e : buffer) {
            EXPECT_EQ(e.first, 0);
            EXPECT_EQ(e.second, 0);
        }
    }

    struct PageCase {
        const char* name;
        Profile media;
        int32_t trackKind;
        uint8_t isXA, testWrite, multiSession;
        // Page bytes 2, 3, 4, 5 and 8, and the sub-header at 48-51.
        uint8_t writeType, trackMode, dataBlockType, linkSize, sessionFormat;
        uint8_t subHeader[4];
        uint32_t blockSize; // bytes per sector of the track kind
    };
    void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

    class WriteParametersPage : public BurnTest, public ::testing::WithParamInterface<PageCase> { };

    // The page each track kind and disc is written with, byte for byte: the
    // last MODE SELECT before the first WRITE (the one before it restores the
    // drive's defaults).
    TEST_P(WriteParametersPage, FollowsTheTrackKindAndTheDisc)
    {
        const PageCase& c = GetParam();
        Attach(c.media);
        const std::string file = WriteFile("track.bin", Pattern(61440, 17));
        CSorvan_DiskFile link(file.c_str());
        CSorvan_FileChain chain;
        chain.AddChainTail(&link);
        sorvan::RunExport(sorvan::ErrorReturn { out.text, int32_t(sizeof(out.text)), &out.osError, &out.failure },
            [&] { Object()->TrackAtOnce(&chain, c.isXA, c.testWrite, c.multiSession, 0, 0, c.trackKind, 0x11, 0x22, 0x33, 0x44); });
        const auto selects = Commands(kModeSelect10);
        ASSERT_GE(selects.size(), 2u);
        const Bytes& data = selects[1].dataOut;
        ASSERT_GE(data.size(), 8u + 52u);
        const uint8_t* page = &data[8];
        EXPECT_EQ(page[0] & 0x3F, 0x05);
        EXPECT_EQ(page[2], c.writeType) << "write type, test write, link size valid";
        EXPECT_EQ(page[3], c.trackMode) << "multi-session, track mode";
        EXPECT_EQ(page[4], c.dataBlockType);
        EXPECT_EQ(page[5], c.linkSize);
        EXPECT_EQ(page[8], c.sessionFormat);
        EXPECT_EQ(Bytes(page + 48, page + 52), Bytes(c.subHeader, c.subHeader + 4));

        // The first WRITE carries as many whole sectors of the kind as one
        // 61,440-byte transfer holds.
        const auto writes = Commands(kWrite10);
        ASSERT_FALSE(writes.empty());
        const uint32_t blocks = uint32_t(writes[0].cdb[7]) << 8 | writes[0].cdb[8];
        EXPECT_EQ(blocks, 61440u / c.blockSize);
        EXPECT_EQ(writes[0].dataLength, blocks * c.blockSize);
    }

    INSTANTIATE_TEST_SUITE_P(Writer, WriteParametersPage,
        ::testing::Values(PageCase { "CdData", Profile::CdR, 1, 0, 0, 0, 0x01, 0x04, 8, 0, 0x00, { 0x11, 0x22, 0x33, 0x44 }, 2048 },
            PageCase { "CdDataXA", Profile::CdR, 1, 1, 0, 0, 0x01, 0x04, 10, 0, 0x20, { 0x11, 0x22, 0x33, 0x44 }, 2048 },
            PageCase { "CdAudio", Profile::CdR, 2, 1, 0, 0, 0x01, 0x00, 0, 0, 0x00, { 0x11, 0x22, 0x33, 0x44 }, 2352 },
            PageCase { "CdMode2", Profile::CdR, 3, 0, 0, 0, 0x01, 0x04, 13, 0, 0x20, { 0x11, 0x22, 0x33, 0x44 }, 2332 },
            PageCase { "CdTestMultiSession", Profile::CdRw, 1, 0, 1, 1, 0x11, 0xC4, 8, 0, 0x00, { 0x11, 0x22, 0x33, 0x44 }, 2048 },
            PageCase { "DvdRIncremental", Profile::DvdR, 2, 1, 1, 1, 0x32, 0x05, 8, 16, 0x00, { 0, 0, 0, 0 }, 2352 },
            PageCase { "DvdPlusR", Profile::DvdPlusR, 1, 0, 0, 1, 0x01, 0xC4, 8, 0, 0x00, { 0x11, 0x22, 0x33, 0x44 }, 2048 }),
        [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

    // An empty track: events 3 to 6, then a buffer underrun, and the disc is
    // ejected.
    TEST_F(TrackAtOnceWriter, EmptyStreamIsABufferUnderrun)
    {
        Attach(Profile::CdR);
        const std::string file = WriteFile("empty.iso", {});
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 1, 1), EN_BUFFER_UNDERRUN);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): BUFFER UNDERRUN!!!");
        EXPECT_EQ(Codes(), (std::vector<int32_t> { 3, 4, 5, 6 }));
        EXPECT_TRUE(Commands(kWrite10).empty());
        EXPECT_TRUE(Commands(kSynchronizeCache).empty()) << "nothing was written";
        EXPECT_EQ(Commands(kStartStopUnit).size(), 1u);
        EXPECT_TRUE(drive->TrayOpen());
    }

    // The fill time-out is the cache size at single CD speed.
    TEST_F(TrackAtOnceWriter, CacheFillTimeOutIsTheCacheAtSingleSpeed)
    {
        Attach(Profile::CdR, 8);
        const std::string file = WriteFile("track.iso", Pattern(2048 * 10, 14));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        ASSERT_EQ(EventsOf(5).size(), 1u);
        EXPECT_EQ(EventsOf(5)[0].first, Object()->m__LONG__CacheSizeInUCHARs / 176);
        EXPECT_EQ(Object()->m__LONG__CacheSizeInUCHARs, 8 * 1048576);
    }

    // Burning the same handle twice: the cache and the events are reset for
    // every track and the second track reads back too.
    TEST_F(TrackAtOnceWriter, SecondTrackOnTheSameHandleStartsFromAClearCache)
    {
        Attach(Profile::CdR, 4);
        const Bytes first = Pattern(61440 * 10 + 2048, 15);
        const std::string one = WriteFile("one.iso", first);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, one.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadBack(0, first.size() / 2048), first);

        TRACK_INFORMATION next {};
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 0xFF, &next), EN_SUCCESS) << out.Text();
        const Bytes second = Pattern(61440 * 3, 16);
        const std::string two = WriteFile("two.iso", second);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, two.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadBack(next.nextWritableAddress, second.size() / 2048), second);
    }

} // namespace
} // namespace burntest
