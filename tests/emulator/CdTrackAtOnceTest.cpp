// Track-at-once recording on a CD-R through raw CDBs: the layout the drive
// reports at every step, byte for byte.
#include <fstream>
#include <iterator>

#include "DriveHarness.h"
#include "sorvanvr/DriveRegistry.h"
#include "sorvanvr/DiscTransfer.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

Bytes Msf(int32_t lba)
{
    int32_t x = lba < -150 ? lba + 450150 : lba + 150; // lead-in addresses wrap to 90:00:00 and up
    return { uint8_t(x / 4500), uint8_t(x / 75 % 60), uint8_t(x % 75) };
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class CdTrackAtOnce : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        Load(Profile::CdR);
    }
    // Track 1: 1000 Mode 1 blocks; track 2: 500 audio blocks.
    void BurnTwoTracks()
    {
        ASSERT_TRUE(SetWriteParams(*drive, {}).good());
        for (int32_t lba = 0; lba < 1000; lba += 25)
            ASSERT_TRUE(WriteBlocks(lba, 25, 2048).good()) << lba;
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        WriteParams audio;
        audio.trackMode = 0;
        audio.blockType = 0;
        ASSERT_TRUE(SetWriteParams(*drive, audio).good());
        ASSERT_TRUE(WriteBlocks(1152, 500, 2352).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
    }
};

TEST_F(CdTrackAtOnce, BlankDiscReportsAnEmptySessionAndInvisibleTrack)
{
    Result di = Send(*drive, ReadDiscInfo(), 4096);
    ASSERT_TRUE(di.good());
    Bytes expected = Cat({ { 0x00, 0x20, 0x00, 1, 1, 1, 1, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0 }, { 0 }, Msf(-150 - 4500), { 0 }, Msf(333000),
        Bytes(8, 0), { 0, 0 } });
    EXPECT_EQ(di.data, expected);

    Result ti = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    ASSERT_TRUE(ti.good());
    ASSERT_EQ(ti.data.size(), 36u);
    EXPECT_EQ(Be(ti.data, 0, 2), 34u);
    EXPECT_EQ(ti.data[2], 1);
    EXPECT_EQ(ti.data[3], 1);
    EXPECT_EQ(ti.data[6] & 0x40, 0x40) << "blank";
    EXPECT_EQ(ti.data[7] & 0x01, 0x01) << "NWA valid";
    EXPECT_EQ(Be(ti.data, 8, 4), 0u);
    EXPECT_EQ(Be(ti.data, 12, 4), 0u);
    EXPECT_EQ(Be(ti.data, 16, 4), 333000u);

    Result cap = Send(*drive, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 8);
    EXPECT_EQ(cap.data, Cat({ Be32(0), Be32(2048) }));
    Result toc = Send(*drive, ReadToc(0, false), 4096);
    EXPECT_EQ(toc.sense(), "5/24/00") << "no TOC on a blank disc";
    Result atip = Send(*drive, ReadToc(4, true), 4096);
    ASSERT_TRUE(atip.good());
    EXPECT_EQ(atip.data, Cat({ { 0x00, 0x1A, 0, 0, 0xD0, 0x00, 0x80, 0 }, Msf(-150 - 4500), { 0 }, Msf(333000), { 0 }, Bytes(12, 0) }));
}

TEST_F(CdTrackAtOnce, SynchronizeCacheClosesTheTrackAndOpensTheNextAfterRunOutAndPregap)
{
    BurnTwoTracks();
    Result t1 = Send(*drive, ReadTrackInfo(1, 1), 4096);
    ASSERT_TRUE(t1.good());
    EXPECT_EQ(t1.data,
        Cat({ { 0x00, 0x22, 1, 1, 0, 0x04, 0x01, 0x02 }, Be32(0), Be32(0), Be32(0), Be32(0), Be32(1002), Be32(999), { 0, 0, 0, 0 } }));
    EXPECT_EQ(t1.data[5] & 0x0F, 4) << "data track";
    EXPECT_EQ(t1.data[6] & 0x4F, 0x01) << "not blank, Mode 1";
    EXPECT_EQ(t1.data[7] & 0x01, 0) << "a complete track has no NWA";
    EXPECT_EQ(Be(t1.data, 8, 4), 0u);
    EXPECT_EQ(Be(t1.data, 24, 4), 1002u) << "size includes the two run-out blocks";
    EXPECT_EQ(Be(t1.data, 28, 4), 999u) << "last recorded address";

    Result t2 = Send(*drive, ReadTrackInfo(1, 2), 4096);
    EXPECT_EQ(t2.data[5] & 0x0F, 0) << "audio track";
    EXPECT_EQ(Be(t2.data, 8, 4), 1152u) << "1000 + 2 run-out + 150 pre-gap";

    Result open = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[2], 3);
    EXPECT_EQ(Be(open.data, 8, 4), 1804u);
    EXPECT_EQ(Be(open.data, 12, 4), 1804u);
    EXPECT_EQ(Be(open.data, 16, 4), 333000u - 1804u);

    // The same track found by an address inside it, its pre-gap included.
    EXPECT_EQ(Send(*drive, ReadTrackInfo(0, 1100), 4096).data[2], 2);
    EXPECT_EQ(Send(*drive, ReadTrackInfo(0, 999), 4096).data[2], 1);
}

TEST_F(CdTrackAtOnce, WritesOnlyAtTheNextWritableAddress)
{
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    EXPECT_EQ(WriteBlocks(10, 1, 2048).sense(), "5/21/02");
    ASSERT_TRUE(WriteBlocks(0, 10, 2048).good());
    EXPECT_EQ(WriteBlocks(5, 1, 2048).sense(), "5/21/02");
    EXPECT_TRUE(WriteBlocks(10, 1, 2048).good());
    // Audio blocks into a data track are refused.
    WriteParams audio;
    audio.trackMode = 0;
    audio.blockType = 0;
    ASSERT_TRUE(SetWriteParams(*drive, audio).good());
    EXPECT_EQ(WriteBlocks(11, 1, 2352).sense(), "5/64/00");
}

TEST_F(CdTrackAtOnce, TocFormatsOfAClosedMultiSessionFirstSession)
{
    BurnTwoTracks();
    WriteParams multi;
    multi.multi = 3;
    ASSERT_TRUE(SetWriteParams(*drive, multi).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());

    Result toc0 = Send(*drive, ReadToc(0, false), 4096);
    ASSERT_TRUE(toc0.good());
    EXPECT_EQ(toc0.data,
        Cat({ { 0x00, 0x1A, 1, 2 }, { 0, 0x14, 1, 0 }, Be32(0), { 0, 0x10, 2, 0 }, Be32(1152), { 0, 0x10, 0xAA, 0 }, Be32(1654) }));
    Result toc0msf = Send(*drive, ReadToc(0, true), 4096);
    EXPECT_EQ(toc0msf.data,
        Cat({ { 0x00, 0x1A, 1, 2 }, { 0, 0x14, 1, 0, 0 }, Msf(0), { 0, 0x10, 2, 0, 0 }, Msf(1152), { 0, 0x10, 0xAA, 0, 0 }, Msf(1654) }));
    // Starting at track 2 leaves track 1 out; allocation length cuts.
    Result from2 = Send(*drive, ReadToc(0, false, 2), 4096);
    EXPECT_EQ(from2.data.size(), 4u + 16u);
    EXPECT_EQ(Send(*drive, ReadToc(0, false, 0, 4), 4096).data, (Bytes { 0x00, 0x1A, 1, 2 }));
    EXPECT_EQ(Send(*drive, ReadToc(0, false, 3), 4096).sense(), "5/24/00");

    Result toc1 = Send(*drive, ReadToc(1, false), 4096);
    EXPECT_EQ(toc1.data, Cat({ { 0x00, 0x0A, 1, 1 }, { 0, 0x14, 1, 0 }, Be32(0) }));

    Result toc2 = Send(*drive, ReadToc(2, true), 4096);
    ASSERT_TRUE(toc2.good());
    auto d = [](uint8_t point, uint8_t adrCtl, Bytes min, Bytes pmsf, uint8_t zero = 0) {
        return Cat({ { 1, adrCtl, 0, point }, min, { zero }, pmsf });
    };
    Bytes zero3(3, 0);
    Bytes expected = Cat({ { 0x00, 2 + 6 * 11, 1, 1 }, d(0xA0, 0x14, zero3, { 1, 0x00, 0 }), d(0xA1, 0x10, zero3, { 2, 0, 0 }),
        d(0xA2, 0x10, zero3, Msf(1654)), d(0x01, 0x14, zero3, Msf(0)), d(0x02, 0x10, zero3, Msf(1152)),
        d(0xB0, 0x50, Msf(1654 + 6750 + 4500), Msf(333000), 1) });
    EXPECT_EQ(toc2.data, expected);
}

TEST_F(CdTrackAtOnce, SecondSessionStartsElevenThousandFourHundredBlocksAfterTheLeadOut)
{
    BurnTwoTracks();
    WriteParams multi;
    multi.multi = 3;
    ASSERT_TRUE(SetWriteParams(*drive, multi).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());

    Result di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2], 0x01) << "incomplete disc, empty last session";
    EXPECT_EQ(di.data[4], 2) << "sessions, the empty one included";
    EXPECT_EQ(di.data[5], 3);
    EXPECT_EQ(di.data[6], 3);
    EXPECT_EQ(Bytes(di.data.begin() + 17, di.data.begin() + 20), Msf(1654 + 6750));

    Result open = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[3], 2);
    EXPECT_EQ(Be(open.data, 12, 4), uint32_t(1654 + 11400));

    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(1654 + 11400, 300, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    WriteParams last; // no further session
    ASSERT_TRUE(SetWriteParams(*drive, last).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());

    di = Send(*drive, ReadDiscInfo(), 4096);
    EXPECT_EQ(di.data[2], 0x0E) << "complete disc, complete last session";
    EXPECT_EQ(di.data[4], 2);
    EXPECT_EQ(Be(di.data, 16, 4), 0xFFFFFFFFu);

    Result toc1 = Send(*drive, ReadToc(1, false), 4096);
    EXPECT_EQ(toc1.data, Cat({ { 0x00, 0x0A, 1, 2 }, { 0, 0x14, 3, 0 }, Be32(13054) }));
    Result toc2 = Send(*drive, ReadToc(2, true), 4096);
    EXPECT_EQ(Be(toc2.data, 0, 2), 2u + 11u * 10u) << "A0-A2, two tracks and B0, then A0-A2 and one track";
    // The second session's lead-out (A2) follows its 300 blocks and run-out.
    bool found = false;
    for (size_t at = 4; at + 11 <= toc2.data.size(); at += 11)
        if (toc2.data[at] == 2 && toc2.data[at + 3] == 0xA2) {
            EXPECT_EQ(Bytes(toc2.data.begin() + at + 8, toc2.data.begin() + at + 11), Msf(13054 + 302));
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(Send(*drive, ReadTrackInfo(1, 0xFF), 4096).sense(), "5/24/00") << "no open track left";
    EXPECT_EQ(WriteBlocks(13356, 1, 2048).sense(), "5/2C/00");
}

TEST_F(CdTrackAtOnce, ReadBackReturnsWhatWasWrittenAndRefusesAudioAndGaps)
{
    BurnTwoTracks();
    Result r = Send(*drive, Read10(100, 30), 61440);
    ASSERT_TRUE(r.good());
    EXPECT_EQ(r.data, Pattern(100, 30, 2048));
    EXPECT_EQ(Send(*drive, Read10(1200, 1), 2048).sense(), "5/64/00") << "audio through READ(10)";
    EXPECT_EQ(Send(*drive, Read10(1804, 1), 2048).sense(), "5/21/00") << "beyond what is recorded";
    Result cap = Send(*drive, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 8);
    EXPECT_EQ(Be(cap.data, 0, 4), 1653u);
}

TEST_F(CdTrackAtOnce, TestWriteStoresNothing)
{
    WriteParams test;
    test.test = true;
    ASSERT_TRUE(SetWriteParams(*drive, test).good());
    ASSERT_TRUE(WriteBlocks(0, 20, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result ti = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(ti.data[2], 1);
    EXPECT_EQ(ti.data[6] & 0x40, 0x40) << "still blank";
    EXPECT_EQ(Be(ti.data, 12, 4), 0u);
    EXPECT_EQ(Send(*drive, Read10(0, 1), 2048).sense(), "5/21/00");
}

TEST_F(CdTrackAtOnce, ClosingAnEmptySessionIsASequenceError)
{
    EXPECT_EQ(Send(*drive, CloseTrackSession(2)).sense(), "5/2C/00");
    EXPECT_EQ(Send(*drive, CloseTrackSession(7)).sense(), "5/24/00");
}

// A track written up to the last block the disc offers still ends in its
// two run-out blocks, and with the friendlier knob they read like every
// other run-out: as zero sectors, by READ(10), READ CD and an export of the
// whole disc.
TEST_F(CdTrackAtOnce, ATrackFillingTheDiscKeepsReadableRunOutBlocks)
{
    sorvanvr::DriveKnobs friendly;
    friendly.readableRunOut = true;
    drive = std::make_unique<sorvanvr::VirtualDrive>(friendly);
    std::string err;
    ASSERT_TRUE(drive->InsertDisc(Path("full.svd"), Profile::CdR, 400, &err)) << err;
    Send(*drive, TestUnitReady()); // the load's unit attention
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    Result ti = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    ASSERT_EQ(Be(ti.data, 16, 4), 400u);
    for (int32_t lba = 0; lba < 400; lba += 100)
        ASSERT_TRUE(WriteBlocks(lba, 100, 2048).good()) << lba;
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());

    Result cap = Send(*drive, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 8);
    ASSERT_EQ(Be(cap.data, 0, 4), 401u) << "the run-out belongs to the track";
    Result tail = Send(*drive, Read10(398, 4), 4 * 2048);
    ASSERT_TRUE(tail.good()) << tail.sense();
    EXPECT_EQ(Bytes(tail.data.begin(), tail.data.begin() + 2 * 2048), Pattern(398, 2, 2048));
    EXPECT_EQ(Bytes(tail.data.begin() + 2 * 2048, tail.data.end()), Bytes(2 * 2048, 0));
    Result raw = Send(*drive, ReadCd(401, 1, 0xF8), 2352);
    ASSERT_TRUE(raw.good()) << raw.sense();
    EXPECT_EQ(Bytes(raw.data.begin() + 12, raw.data.begin() + 16), (Bytes { 0x00, 0x07, 0x26, 0x01 }));
    EXPECT_EQ(Send(*drive, Read10(402, 1), 2048).sense(), "5/21/00") << "the lead-out is not data";

    drive.reset();
    EXPECT_TRUE(sorvanvr::ExportCue(Path("full.svd"), Path("full.cue"), &err)) << err;
}

// The two run-out blocks after a track-at-once data track are link blocks,
// not sectors: READ(10) and READ CD fail on them with 3/11/00 as drives do,
// whether another track follows or the lead-out. The next track's pre-gap
// and an audio track's end read; so does the ISO export, which takes only
// what was written.
TEST_F(CdTrackAtOnce, RunOutBlocksAfterADataTrackFailToRead)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 30, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good()); // run-out 30-31, pre-gap 32-181
    WriteParams audio;
    audio.trackMode = 0;
    audio.blockType = 0;
    ASSERT_TRUE(SetWriteParams(*drive, audio).good());
    ASSERT_TRUE(WriteBlocks(182, 20, 2352).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good()); // audio run-out 202-203
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(354, 10, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good()); // run-out 364-365, then the lead-out
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());

    struct Case {
        int32_t lba;
        const char* read10;
        const char* readCd;
    };
    const Case cases[] = {
        { 29, "0/00/00", "0/00/00" }, // last written block of track 1
        { 30, "3/11/00", "3/11/00" }, // its run-out
        { 31, "3/11/00", "3/11/00" },
        { 32, "5/64/00", "0/00/00" },  // the audio track's pre-gap
        { 202, "5/64/00", "0/00/00" }, // an audio track's run-out reads as silence
        { 363, "0/00/00", "0/00/00" },
        { 364, "3/11/00", "3/11/00" }, // the last track's run-out before the lead-out
        { 365, "3/11/00", "3/11/00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lba);
        EXPECT_EQ(Send(*drive, Read10(c.lba, 1), 2048).sense(), c.read10);
        EXPECT_EQ(Send(*drive, ReadCd(c.lba, 1, 0xF8), 2352).sense(), c.readCd);
    }
    EXPECT_EQ(Send(*drive, Read10(20, 30), 30 * 2048).sense(), "3/11/00") << "a chunk over the run-out fails";
    drive.reset();

    std::string err;
    ASSERT_TRUE(sorvanvr::ExportIso(Path("disc.svd"), Path("out.iso"), &err)) << err;
    std::ifstream iso(Path("out.iso"), std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(iso)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, Pattern(0, 30, 2048));
    EXPECT_TRUE(sorvanvr::ExportCue(Path("disc.svd"), Path("out.cue"), &err)) << err;

    // The drive name's knob brings the friendlier reading back.
    std::string name = Path("disc.svd") + "?runout=readable";
    auto friendly = sorvanvr::OpenDevice(name, &err);
    ASSERT_TRUE(friendly) << err;
    Send(*friendly, TestUnitReady());
    EXPECT_EQ(Send(*friendly, Read10(30, 2), 2 * 2048).sense(), "0/00/00");
    EXPECT_FALSE(sorvanvr::OpenDevice(Path("disc.svd") + "?runout=maybe", &err));
    friendly.reset();
    sorvanvr::CloseVirtualDrive(Path("disc.svd"));
}

} // namespace
