// DVD recording paths: DVD-R written at once into a reserved track and
// incrementally, DVD+R closed track by track and finalised, DVD+RW and DVD-RAM
// formatted and then written anywhere, DVD-RW blanked.
#include "DriveHarness.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class DvdRecording : public DriveTest {
protected:
    Bytes FormatList(uint32_t blocks, uint8_t type, uint32_t param, bool immed = true)
    {
        return { 0x00, uint8_t(immed ? 0x82 : 0x80), 0x00, 0x08, uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8),
            uint8_t(blocks), uint8_t(type << 2), uint8_t(param >> 16), uint8_t(param >> 8), uint8_t(param) };
    }
    Result FormatUnit(Bytes list) { return SendOut(*drive, { 0x04, 0x11, 0, 0, 0, 0 }, list); }
    uint32_t Capacity()
    {
        Result r = Send(*drive, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 8);
        return Be(r.data, 0, 4);
    }
    uint16_t CurrentProfile()
    {
        Result r = Send(*drive, { 0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0 }, 8);
        return uint16_t(Be(r.data, 6, 2));
    }
};

TEST_F(DvdRecording, DvdRDiscAtOnceIntoAReservedTrackClosesTheDisc)
{
    Load(Profile::DvdR);
    WriteParams dao;
    dao.writeType = 2;
    dao.trackMode = 5;
    EXPECT_EQ(SetWriteParams(*drive, WriteParams {}).sense(), "5/26/00") << "no track-at-once on DVD-R";
    ASSERT_TRUE(SetWriteParams(*drive, dao).good());
    EXPECT_EQ(WriteBlocks(0, 16, 2048).sense(), "5/2C/00") << "disc-at-once needs a reservation";
    ASSERT_TRUE(Send(*drive, ReserveTrack(1001)).good());
    Result t1 = Send(*drive, ReadTrackInfo(1, 1), 4096);
    EXPECT_EQ(t1.data[6] & 0xC0, 0xC0) << "reserved and blank";
    EXPECT_EQ(Be(t1.data, 24, 4), 1001u);
    for (int32_t lba = 0; lba < 1000; lba += 100)
        ASSERT_TRUE(WriteBlocks(lba, 100, 2048).good());
    EXPECT_EQ(WriteBlocks(1000, 2, 2048).sense(), "5/21/00") << "past the reservation";
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good()) << "a second flush is harmless";
    Result di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2] & 0x0F, 0x0E) << "complete disc, complete session";
    EXPECT_EQ(Capacity(), 1000u) << "the reservation is padded out";
    EXPECT_EQ(Send(*drive, Read10(500, 1), 2048).data, Pattern(500, 1, 2048));
    Result toc = Send(*drive, ReadToc(0, false), 4096);
    EXPECT_EQ(toc.data, (Bytes { 0, 0x12, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0, 0, 0x03, 0xE9 }));
    EXPECT_EQ(Send(*drive, ReadToc(2, true), 4096).sense(), "5/24/00") << "no full TOC on DVD";
}

TEST_F(DvdRecording, DvdRSimulatedDiscAtOnceLeavesTheDiscBlank)
{
    Load(Profile::DvdR);
    WriteParams dao;
    dao.writeType = 2;
    dao.trackMode = 5;
    dao.test = true;
    ASSERT_TRUE(SetWriteParams(*drive, dao).good());
    ASSERT_TRUE(Send(*drive, ReserveTrack(101)).good());
    ASSERT_TRUE(WriteBlocks(0, 50, 2048).good());
    ASSERT_TRUE(WriteBlocks(50, 50, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2] & 0x0F, 0x00) << "still empty";
    Result t1 = Send(*drive, ReadTrackInfo(1, 1), 4096);
    EXPECT_EQ(t1.data[6] & 0xC0, 0x40) << "blank, not reserved";
}

TEST_F(DvdRecording, DvdRIncrementalTracksAndBorders)
{
    Load(Profile::DvdR);
    WriteParams inc;
    inc.writeType = 0;
    inc.trackMode = 5;
    inc.multi = 3;
    ASSERT_TRUE(SetWriteParams(*drive, inc).good());
    ASSERT_TRUE(WriteBlocks(0, 64, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result open = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[2], 1) << "a flush does not close an incremental track";
    EXPECT_EQ(open.data[6] & 0x20, 0x20) << "incremental";
    EXPECT_EQ(Be(open.data, 12, 4), 64u);
    ASSERT_TRUE(Send(*drive, CloseTrackSession(1, 1)).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    Result di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2] & 0x03, 1) << "appendable after a border with multi-session";
    EXPECT_EQ(di.data[4], 2);
    EXPECT_EQ(Be(Send(*drive, ReadTrackInfo(1, 0xFF), 4096).data, 12, 4), 64u);
}

TEST_F(DvdRecording, DvdPlusRClosesTrackThenFinalises)
{
    Load(Profile::DvdPlusR);
    EXPECT_EQ(CurrentProfile(), 0x001B);
    EXPECT_EQ(Send(*drive, CloseTrackSession(5)).sense(), "5/2C/00") << "nothing to finalise yet";
    ASSERT_TRUE(SetWriteParams(*drive, {}).good()) << "the page is accepted and not needed";
    WriteParams test;
    test.test = true;
    EXPECT_EQ(SetWriteParams(*drive, test).sense(), "5/26/00") << "no simulation on DVD+R";
    ASSERT_TRUE(WriteBlocks(0, 32, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[2] & 0x03, 1);
    ASSERT_TRUE(Send(*drive, CloseTrackSession(1, 1)).good());
    Result t2 = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(t2.data[2], 2);
    EXPECT_EQ(Be(t2.data, 8, 4), 32u);
    auto dataAreaEnd = [&] {
        Result pf = Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x04, 0, 0 }, 2052);
        EXPECT_TRUE(pf.good());
        return pf.data.size() >= 16 ? Be(pf.data, 12, 4) : 0u;
    };
    EXPECT_EQ(dataAreaEnd(), 0x030000u + 2295104u - 1u) << "an open disc: the data area it can hold";
    ASSERT_TRUE(Send(*drive, CloseTrackSession(5)).good());
    EXPECT_EQ(dataAreaEnd(), 0x030000u + 32u - 1u) << "finalised: the recorded end";
    Result di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2] & 0x0F, 0x0E);
    EXPECT_EQ(di.data[6], 1) << "the empty track is gone";
    EXPECT_EQ(Capacity(), 31u);
    EXPECT_EQ(WriteBlocks(32, 1, 2048).sense(), "5/2C/00");
}

TEST_F(DvdRecording, DvdPlusRwIsUnformattedUntilFormatUnit)
{
    sorvanvr::DriveKnobs knobs;
    knobs.immediateBusyCommands = 2;
    Load(Profile::DvdPlusRw, 0, knobs);
    EXPECT_EQ(Capacity(), 0u);
    EXPECT_EQ(WriteBlocks(0, 1, 2048).sense(), "5/30/05");
    Result fc = Send(*drive, { 0x23, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, 4096);
    ASSERT_TRUE(fc.good());
    EXPECT_EQ(fc.data[3], 16) << "current descriptor and the 26h format";
    EXPECT_EQ(Be(fc.data, 4, 4), 2295104u);
    EXPECT_EQ(fc.data[8], 0x01) << "unformatted";
    EXPECT_EQ(fc.data[16], 0x26 << 2);

    ASSERT_TRUE(FormatUnit(FormatList(0xFFFFFFFF, 0x26, 0)).good());
    EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "2/04/04");
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).sense(), "2/04/04");
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good());
    EXPECT_EQ(Capacity(), 2295103u);
    // Random writes anywhere, in any order.
    ASSERT_TRUE(WriteBlocks(100000, 16, 2048).good());
    ASSERT_TRUE(WriteBlocks(16, 16, 2048).good());
    ASSERT_TRUE(WriteBlocks(16, 1, 2048).good());
    EXPECT_EQ(Send(*drive, Read10(100000, 16), 32768).data, Pattern(100000, 16, 2048));
    EXPECT_EQ(Send(*drive, Read10(50, 1), 2048).data, Bytes(2048, 0)) << "never written reads as zeros";
    EXPECT_EQ(WriteBlocks(2295103, 2, 2048).sense(), "5/21/00");
    EXPECT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    Result feature = Send(*drive, { 0x46, 0x02, 0x00, 0x2A, 0, 0, 0, 0x10, 0, 0 }, 4096);
    ASSERT_EQ(feature.data.size(), 16u);
    EXPECT_EQ(Be(feature.data, 0, 4), 12u);
    EXPECT_EQ(feature.data[12] & 0x01, 1) << "DVD+RW write";
}

TEST_F(DvdRecording, DvdRamFormatsWithTheCapacityItReports)
{
    Load(Profile::DvdRam);
    Result fc = Send(*drive, { 0x23, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, 4096);
    uint32_t blocks = Be(fc.data, 4, 4);
    EXPECT_EQ(FormatUnit(FormatList(blocks + 1, 0x00, 2048)).sense(), "5/26/00");
    ASSERT_TRUE(FormatUnit(FormatList(blocks, 0x00, 2048, false)).good());
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good()) << "a format without IMMED is done when it returns";
    EXPECT_EQ(Capacity(), blocks - 1);
    ASSERT_TRUE(WriteBlocks(7, 3, 2048).good());
    EXPECT_EQ(Send(*drive, Read10(7, 3), 6144).data, Pattern(7, 3, 2048));
}

TEST_F(DvdRecording, DvdRwFormatsToRestrictedOverwriteAndBack)
{
    Load(Profile::DvdRwSequential);
    EXPECT_EQ(CurrentProfile(), 0x0014);
    ASSERT_TRUE(FormatUnit(FormatList(2295104, 0x00, 16, false)).good());
    EXPECT_EQ(CurrentProfile(), 0x0013) << "restricted overwrite";
    ASSERT_TRUE(WriteBlocks(4096, 16, 2048).good());
    ASSERT_TRUE(WriteBlocks(0, 16, 2048).good());
    EXPECT_EQ(Send(*drive, Read10(4096, 16), 32768).data, Pattern(4096, 16, 2048));
    Result feature = Send(*drive, { 0x46, 0x02, 0x00, 0x26, 0, 0, 0, 0x10, 0, 0 }, 4096);
    EXPECT_EQ(feature.data[10] & 1, 1) << "restricted overwrite feature current";
    ASSERT_TRUE(Send(*drive, { 0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).good()); // BLANK, full
    EXPECT_EQ(CurrentProfile(), 0x0014) << "blanking goes back to sequential recording";
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[2], 0x10) << "erasable, empty";
    EXPECT_EQ(Send(*drive, Read10(0, 1), 2048).sense(), "5/21/00");
    EXPECT_EQ(FormatUnit(FormatList(2295104, 0x26, 0, false)).sense(), "5/26/00") << "a DVD+RW format type";
}

// Every DVD-RW format type the drive lists, full or quick, formats for
// restricted overwrite, from either recording mode.
TEST_F(DvdRecording, EveryDvdRwFormatTypeGivesRestrictedOverwrite)
{
    Load(Profile::DvdRwSequential);
    Result fc = Send(*drive, { 0x23, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, 4096);
    ASSERT_TRUE(fc.good());
    Bytes listed(fc.data.begin() + 12, fc.data.end());
    EXPECT_EQ(listed,
        (Bytes { 0x00, 0x23, 0x05, 0x40, 0x00, 0x00, 0x08, 0x00, // 00h, block length 2048
            0x00, 0x23, 0x05, 0x40, 0x40, 0x00, 0x00, 0x10,      // 10h, 16 blocks
            0x00, 0x23, 0x05, 0x40, 0x54, 0x00, 0x00, 0x10 }));  // 15h, 16 blocks

    for (uint8_t type : { 0x00, 0x10, 0x15 }) {
        for (bool fromRestricted : { false, true }) {
            SCOPED_TRACE(testing::Message() << "format type " << int(type) << (fromRestricted ? " again" : ""));
            TearDown();
            SetUp();
            Load(Profile::DvdRwSequential);
            if (fromRestricted) {
                ASSERT_TRUE(FormatUnit(FormatList(2295104, 0x00, 16, false)).good());
            }
            ASSERT_TRUE(WriteBlocks(0, 16, 2048).good()) << "sequential or overwrite, block 0 takes data";
            ASSERT_TRUE(FormatUnit(FormatList(2295104, type, 16, false)).good());
            EXPECT_EQ(CurrentProfile(), 0x0013);
            EXPECT_EQ(Capacity(), 2295103u);
            ASSERT_TRUE(WriteBlocks(4096, 16, 2048).good()) << "written anywhere";
            EXPECT_EQ(Send(*drive, Read10(4096, 16), 32768).data, Pattern(4096, 16, 2048));
        }
    }
}

TEST_F(DvdRecording, BlankingErasesRewritableMedia)
{
    struct Case {
        Profile media;
        uint8_t blockType;
    };
    for (const Case c : { Case { Profile::CdRw, 8 }, Case { Profile::DvdRwSequential, 8 } }) {
        SCOPED_TRACE(int(c.media));
        TearDown();
        SetUp();
        Load(c.media);
        WriteParams p;
        if (c.media == Profile::DvdRwSequential) {
            p.writeType = 0;
            p.trackMode = 5;
        }
        ASSERT_TRUE(SetWriteParams(*drive, p).good());
        ASSERT_TRUE(WriteBlocks(0, 10, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        ASSERT_TRUE(Send(*drive, { 0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).good()); // minimal, immediate
        EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "2/04/07");
        Send(*drive, TestUnitReady());
        EXPECT_TRUE(Send(*drive, TestUnitReady()).good());
        Result di = Send(*drive, ReadDiscInfo(), 4096);
        EXPECT_EQ(di.data[2], 0x10) << "erasable, empty";
        EXPECT_EQ(Be(Send(*drive, ReadTrackInfo(1, 0xFF), 4096).data, 12, 4), 0u);
    }
    TearDown();
    SetUp();
    Load(Profile::CdR);
    EXPECT_EQ(Send(*drive, { 0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).sense(), "5/30/05") << "CD-R is not erasable";
}

} // namespace
