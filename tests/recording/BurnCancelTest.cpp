// A cancel while a track sits whole in the write cache: the reader has
// finished, so the writer itself sees the flag between WRITE commands. The
// burn stops at once with EN_CANCELLED, the sectors already written stay
// on the disc, the failure path flushes and ejects as for any failure, and
// the cancel is reported once with the sector it stopped at. A cancel
// before the first WRITE leaves the blank as it was.

#include <ostream>

#include "SessionAtOnceFixture.h"
#include "platform/Event.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    // 40 WRITE commands of 30 sectors: well inside the 4 MB cache.
    constexpr size_t kSectors = 1200;

    struct CancelCase {
        const char* name;
        bool sessionAtOnce;
        int cancelAtWrite; // the cancel comes in this WRITE (from 1); 0: when the cache is full, before any WRITE
        size_t writes;     // WRITE commands the drive received
        std::string text;
        int32_t stoppedAt; // the event's address
        int64_t written;   // the event's count of sectors written (gaps included)
    };
    void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

    class BurnCancel : public SessionAtOnceBurn, public ::testing::WithParamInterface<CancelCase> { };

    TEST_P(BurnCancel, StopsBetweenWritesWithTheTrackInTheCache)
    {
        const CancelCase& c = GetParam();
        sorvanvr::DriveKnobs knobs;
        knobs.writeSpeedKBps = 7056; // a CD-R at its rated 40x
        Attach(Profile::CdR, 4, knobs);
        const Bytes data = Pattern(kSectors * 2048, 34);
        const std::string file = WriteFile("track.iso", data);

        if (c.cancelAtWrite == 0) {
            onEvent = [&](const Event& e) {
                if (e.code == SORVAN_EVENT_CACHE_FILLED)
                    Sorvan_CdvdBurnerGrabber_Cancel(handle);
            };
        }
        int writes = 0;
        hooked->before = [&](const uint8_t* cdb) {
            if (cdb[0] != kWrite10 || ++writes != c.cancelAtWrite)
                return;
            // The whole track has been read: only the writer can see the flag.
            EXPECT_EQ(WaitForSingleObject(Object()->m__HANDLE__CacheThreadDead, 60000), WAIT_OBJECT_0);
            Sorvan_CdvdBurnerGrabber_Cancel(handle);
        };

        int32_t status;
        if (c.sessionAtOnce) {
            Add(file);
            status = Burn();
        } else {
            status = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0);
        }
        ASSERT_EQ(status, EN_CANCELLED) << out.Text();
        EXPECT_EQ(out.Text(), c.text);
        EXPECT_EQ(Commands(kWrite10).size(), c.writes);

        const std::vector<Event> cancelled = EventsOf(SORVAN_EVENT_BURN_CANCELLED);
        ASSERT_EQ(cancelled.size(), 1u);
        EXPECT_EQ(cancelled[0].first, c.stoppedAt);
        EXPECT_EQ(cancelled[0].second, c.written);
        EXPECT_TRUE(WriterCodes().back() != SORVAN_EVENT_FLUSHING && WriterCodes().back() != SORVAN_EVENT_FINISHED);

        const sorvanvr::DiscLayout layout = drive->Layout();
        if (c.writes == 0) {
            ExpectEjectedWithoutFlush();
            EXPECT_EQ(layout.status, sorvanvr::DiscStatus::Empty) << "the blank is untouched";
            EXPECT_TRUE(layout.tracks.empty() || layout.tracks[0].end == layout.tracks[0].start);
            return;
        }
        ExpectFlushedThenEjected();
        EXPECT_NE(layout.status, sorvanvr::DiscStatus::Complete);
        ASSERT_FALSE(layout.sessions.empty());
        EXPECT_FALSE(layout.sessions.back().closed);
        // What was written stays written.
        const size_t dataSectors = size_t(std::max(c.stoppedAt, 0));
        EXPECT_EQ(ReadBack(0, dataSectors), Bytes(data.begin(), data.begin() + std::ptrdiff_t(dataSectors * 2048)));
    }

    INSTANTIATE_TEST_SUITE_P(Writers, BurnCancel,
        ::testing::Values(CancelCase { "TrackAtOnceInTheFifthWrite", false, 5, 5,
                              "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Cancel set at sector 150!!!", 150, 150 },
            CancelCase { "TrackAtOnceBeforeTheFirstWrite", false, 0, 0,
                "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Cancel set at sector 0!!!", 0, 0 },
            // 15 WRITEs of the first pre-gap, then 5 of data.
            CancelCase { "SessionAtOnceInTheTwentiethWrite", true, 20, 20,
                "CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack(): Cancel set at sector 150!!!", 150, 300 },
            CancelCase { "SessionAtOnceInThePregap", true, 5, 5,
                "CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack(): Cancel set at sector -100!!!", -100, 50 },
            CancelCase { "SessionAtOnceBeforeTheFirstWrite", true, 0, 0,
                "CSorvan_CdvdBurnerGrabber::SessionAtOnceTrack(): Cancel set at sector -150!!!", -150, 0 }),
        [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

    // A cancel left over from an earlier burn on the handle (here one that
    // came when nothing was running) does not stop the next burn: each burn
    // starts with the flag cleared.
    TEST_F(SessionAtOnceBurn, ACancelBeforeTheBurnStartsIsForgotten)
    {
        const Bytes data = Pattern(60 * 2048, 35);
        for (const bool sessionAtOnce : { false, true }) {
            SCOPED_TRACE(sessionAtOnce ? "session-at-once" : "track-at-once");
            Attach(Profile::CdR, 4);
            const std::string file = WriteFile("track.iso", data);
            Sorvan_CdvdBurnerGrabber_Cancel(handle);
            int32_t status;
            if (sessionAtOnce) {
                list->trackCount = 0;
                Add(file);
                status = Burn();
            } else {
                status = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0);
            }
            EXPECT_EQ(status, EN_SUCCESS) << out.Text();
            EXPECT_EQ(ReadBack(0, 60), data);
            EXPECT_TRUE(EventsOf(SORVAN_EVENT_BURN_CANCELLED).empty());
            Sorvan_Destroy(&handle);
        }
    }

} // namespace
} // namespace burntest
