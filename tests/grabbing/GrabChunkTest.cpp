// Raw chunks read in place: a chunk that runs from a data track into the
// pre-gap of the next track, in every read mode, comes out sector for
// sector as the recorder delivers it; a chunk with one sector that fails
// its check is read again and only that sector is replaced, or, without
// ignore errors, the grab fails naming it and leaves no image.

#include <algorithm>
#include <set>

#include "GrabFixture.h"
#include "grabbing/SubChannel.h"

namespace grabtest {
namespace {

    class GrabChunks : public GrabTest {
    protected:
        // Track 1 Mode 1 of 310 sectors, then a Mode 1 track behind a
        // 3-second pre-gap: 225 sectors of track 2 inside track 1's range, the
        // first of them in the middle of a 25-sector chunk, the rest read in
        // chunks before the last 150 sectors go one by one.
        void PressLongPregap()
        {
            WriteFile("t1.bin", Pattern(310 * 2048, 21));
            WriteFile("t2.bin", Pattern(200 * 2048, 22));
            PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                     "FILE \"t2.bin\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:03:00\n    INDEX 01 00:00:00\n");
        }
        int32_t Grab(const std::string& base, int32_t mode, int32_t retries = 0, uint8_t ignore = 0)
        {
            return Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path(base).c_str(), mode, retries, ignore, 0, 0, 0);
        }
        // The sectors of the image that differ from the recorder's (at most a
        // few named), the LBAs in skip left out.
        std::vector<int32_t> Differing(const Bytes& image, int32_t sectors, const std::set<int32_t>& skip = {})
        {
            std::vector<int32_t> lbas;
            for (int32_t lba = 0; lba < sectors && lbas.size() < 5; ++lba) {
                if (skip.count(lba))
                    continue;
                const Bytes expected = DriveRaw(lba, 1);
                if (!std::equal(expected.begin(), expected.end(), image.begin() + long(lba) * 2448))
                    lbas.push_back(lba);
            }
            return lbas;
        }
        ErrorOut out;
    };

    TEST_F(GrabChunks, AChunkThatRunsIntoTheNextTracksPregapGivesTheRecordersSectors)
    {
        PressLongPregap();
        Attach();
        for (int32_t mode = 2; mode <= 3; ++mode) {
            SCOPED_TRACE(mode);
            const std::string base = "p" + std::to_string(mode);
            out = ErrorOut();
            ASSERT_EQ(Grab(base, mode), EN_SUCCESS) << out.Text();
            bool crossed = false;
            for (const auto& e : Commands(kReadCd))
                crossed = crossed || (CdbLba(e) < 310 && CdbLba(e) + ReadCdBlocks(e) > 310);
            EXPECT_TRUE(crossed) << "a chunk holds the last sectors of track 1 and the first of the pre-gap";
            const Bytes image = ReadFile(base + ".xmf");
            ASSERT_EQ(image.size(), 735u * 2448u);
            EXPECT_EQ(Differing(image, 735), std::vector<int32_t> {});
            EXPECT_TRUE(EventsOf(17).empty());
        }
    }

    TEST_F(GrabChunks, OneSectorFailingItsCheckInAChunkIsReadAgainAndOnlyItIsReplaced)
    {
        PressLongPregap();
        sorvanvr::DriveKnobs knobs;
        knobs.corrupted = { 37, 320 };
        Attach(knobs);
        ASSERT_EQ(Grab("bad", 3, 0, 1), EN_SUCCESS) << out.Text();
        std::vector<int32_t> replaced;
        for (const auto& e : EventsOf(17))
            replaced.push_back(e.first);
        EXPECT_EQ(replaced, (std::vector<int32_t> { 37, 320 }));
        std::vector<int32_t> rereads;
        for (const auto& e : EventsOf(18))
            rereads.push_back(e.first);
        EXPECT_EQ(rereads, (std::vector<int32_t> { 25, 300 })) << "the chunks that hold them";
        const Bytes image = ReadFile("bad.xmf");
        ASSERT_EQ(image.size(), 735u * 2448u);
        EXPECT_EQ(Differing(image, 735, { 37, 320 }), std::vector<int32_t> {}) << "the sectors read with them are the disc's";
        for (const int32_t lba : { 37, 320 }) {
            const uint8_t* block = image.data() + size_t(lba) * 2448;
            EXPECT_EQ(block[15], 1) << lba << ": the mode byte of the track";
            EXPECT_TRUE(std::all_of(block + 16, block + 2352, [](uint8_t b) { return b == 0xCC; })) << lba << ": a marked block";
            // Q as the disc has it there: in the pre-gap, where the chunk's
            // sound Q frames put it, though the sector was read again without.
            const Bytes drive = DriveRaw(lba, 1);
            EXPECT_TRUE(std::equal(drive.begin() + 2352, drive.end(), block + 2352)) << lba << ": its sub-channel";
        }

        out = ErrorOut();
        EXPECT_EQ(Grab("fatal", 3), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): LBA 37 cannot be recovered!!!");
        EXPECT_FALSE(Exists("fatal.xmf"));
        EXPECT_FALSE(Exists("fatal.xmd"));
        EXPECT_FALSE(Exists("fatal.xmd.part"));
    }

    // The Q channel taken out of and put into raw P-W bytes alone gives what
    // the whole de-interleaving and interleaving give, the other channels
    // untouched.
    TEST(QSubChannel, QAloneAgreesWithTheWholeChannels)
    {
        uint8_t raw[96], channels[96], q[12], back[96], made[96];
        for (int round = 0; round < 64; ++round) {
            for (int i = 0; i < 96; ++i)
                raw[i] = uint8_t(i * 37 + round * 101 + (i * round >> 3));
            sorvan::DeinterleaveSubChannel(raw, channels);
            sorvan::QChannelOfRaw(raw, q);
            ASSERT_TRUE(std::equal(q, q + 12, channels + 12)) << round;

            uint8_t newQ[12];
            for (int i = 0; i < 12; ++i)
                newQ[i] = uint8_t(round * 13 + i * 29);
            std::copy(newQ, newQ + 12, channels + 12);
            sorvan::InterleaveSubChannel(channels, back);
            sorvan::PutQChannelIntoRaw(newQ, raw);
            ASSERT_TRUE(std::equal(raw, raw + 96, back)) << round;

            for (const bool pause : { false, true }) {
                uint8_t pq[96] = {};
                std::fill(pq, pq + 12, pause ? 0xFF : 0x00);
                std::copy(newQ, newQ + 12, pq + 12);
                sorvan::InterleaveSubChannel(pq, back);
                sorvan::MakeRawOfPAndQ(pause, newQ, made);
                ASSERT_TRUE(std::equal(made, made + 96, back)) << round << (pause ? " pause" : "");
            }
        }
    }

} // namespace
} // namespace grabtest
