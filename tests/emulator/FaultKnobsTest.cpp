// Every fault knob: scripted answers, unreadable and corrupted blocks, a
// failing write, not ready after a load, pending completion and the time
// model of the drive buffer.
#include "DriveHarness.h"

#include "sorvanvr/CdSector.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class FakeClock : public sorvanvr::TimeSource {
public:
    uint64_t nowMicros() override { return now; }
    void sleepMicros(uint64_t us) override
    {
        now += us;
        slept += us;
    }
    uint64_t now = 1000000;
    uint64_t slept = 0;
};

class FaultKnobs : public DriveTest {
protected:
    // A CD-R with 40 Mode 1 blocks in a closed track.
    void Burned(sorvanvr::DriveKnobs k = {})
    {
        Load(Profile::CdR, 0, k);
        ASSERT_TRUE(SetWriteParams(*drive, {}).good());
        ASSERT_TRUE(WriteBlocks(0, 40, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
    }
};

TEST_F(FaultKnobs, ScriptedAnswersComeFirstThenNormalService)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    drive->Script({ 0x2A, 0x02, { 0x2, 0x04, 0x08 }, 3 });
    drive->Script({ 0x00, 0x08, {}, 2 });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WriteBlocks(0, 1, 2048).sense(), "2/04/08");
    EXPECT_TRUE(WriteBlocks(0, 1, 2048).good()) << "the NWA did not move while the drive was busy writing";
    Result busy = Send(*drive, TestUnitReady());
    EXPECT_EQ(busy.status, 0x08);
    EXPECT_EQ(Send(*drive, TestUnitReady()).status, 0x08);
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good());
    auto log = drive->Log();
    ASSERT_GE(log.size(), 7u);
    const auto& last = log.back();
    EXPECT_EQ(last.cdb, TestUnitReady());
    EXPECT_EQ(log[log.size() - 2].status, 0x08);
}

TEST_F(FaultKnobs, UnreadableBlocksFailReadsFromThatBlockOn)
{
    sorvanvr::DriveKnobs k;
    k.unreadable = { 10 };
    Burned(k);
    Result r = Send(*drive, Read10(5, 10), 20480);
    EXPECT_EQ(r.sense(), "3/11/00");
    EXPECT_EQ(r.data.size(), 5u * 2048u) << "the blocks before it arrive";
    EXPECT_TRUE(Send(*drive, Read10(11, 5), 10240).good());
    EXPECT_EQ(Send(*drive, ReadCd(10, 1, 0xF8), 2352).sense(), "3/11/00");
}

// A DVD's blocks go from the disc file straight into the host's buffer: the
// ones before an unreadable block arrive whole, the rest not at all.
TEST_F(FaultKnobs, UnreadableDvdBlocksFailReadsFromThatBlockOn)
{
    sorvanvr::DriveKnobs k;
    k.unreadable = { 10, 30 };
    Load(Profile::DvdPlusR, 0, k);
    ASSERT_TRUE(WriteBlocks(0, 40, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result r = Send(*drive, Read10(5, 10), 20480);
    EXPECT_EQ(r.sense(), "3/11/00");
    ASSERT_EQ(r.data.size(), 5u * 2048u) << "the blocks before it arrive";
    EXPECT_EQ(r.data, Pattern(5, 5, 2048));
    EXPECT_EQ(Send(*drive, Read10(10, 1), 2048).sense(), "3/11/00") << "nothing before it";
    EXPECT_EQ(Send(*drive, Read10(11, 19), 19 * 2048).data, Pattern(11, 19, 2048));
    EXPECT_EQ(Send(*drive, Read10(20, 20), 20 * 2048).data.size(), 10u * 2048u);
}

TEST_F(FaultKnobs, CorruptedBlocksCarryABadEdcInRawReadsOnly)
{
    sorvanvr::DriveKnobs k;
    k.corrupted = { 7 };
    Burned(k);
    Result bad = Send(*drive, ReadCd(7, 1, 0xF8), 2352);
    ASSERT_TRUE(bad.good());
    EXPECT_FALSE(sorvanvr::cd::CheckMode1(bad.data.data()));
    Result good = Send(*drive, ReadCd(8, 1, 0xF8), 2352);
    EXPECT_TRUE(sorvanvr::cd::CheckMode1(good.data.data()));
    EXPECT_EQ(Send(*drive, Read10(7, 1), 2048).data, Pattern(7, 1, 2048));
}

TEST_F(FaultKnobs, FailedWriteKeepsWhatCameBefore)
{
    sorvanvr::DriveKnobs k;
    k.failWriteAt = 25;
    Load(Profile::CdR, 0, k);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 20, 2048).good());
    EXPECT_EQ(WriteBlocks(20, 10, 2048).sense(), "3/0C/00");
    EXPECT_EQ(Be(Send(*drive, ReadTrackInfo(1, 0xFF), 4096).data, 12, 4), 25u);
}

TEST_F(FaultKnobs, NotReadyForSomeCommandsAfterALoad)
{
    sorvanvr::DriveKnobs k;
    k.notReadyAfterLoad = 2;
    drive = std::make_unique<sorvanvr::VirtualDrive>(k);
    std::string err;
    ASSERT_TRUE(drive->InsertDisc(Path("d.svd"), Profile::CdR, 0, &err));
    EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "6/28/00");
    EXPECT_TRUE(Send(*drive, { 0x12, 0, 0, 0, 36, 0 }, 36).good()) << "identification works meanwhile";
    EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "2/04/01");
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).sense(), "2/04/01");
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good());
}

TEST_F(FaultKnobs, PendingCompletionIsReported)
{
    sorvanvr::DriveKnobs k;
    Load(Profile::CdR, 0, k);
    EXPECT_FALSE(drive->CompletesPending());
    k.completesPending = true;
    drive->SetKnobs(k);
    EXPECT_TRUE(drive->CompletesPending());
}

TEST_F(FaultKnobs, WritesAreServedAtTheWriteSpeedThroughTheBuffer)
{
    sorvanvr::DriveKnobs k;
    k.writeSpeedKBps = 1000; // one byte per microsecond
    k.bufferKiB = 64;
    Load(Profile::CdR, 0, k);
    auto clock = std::make_shared<FakeClock>();
    drive->SetTimeSource(clock);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    auto blankBytes = [&] { return Be(Send(*drive, { 0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, 12).data, 8, 4); };

    ASSERT_TRUE(WriteBlocks(0, 30, 2048).good());
    EXPECT_EQ(clock->slept, 0u) << "the first write fits the buffer";
    EXPECT_EQ(blankBytes(), 65536u - 61440u);
    ASSERT_TRUE(WriteBlocks(30, 30, 2048).good());
    EXPECT_EQ(clock->slept, 61440u + 61440u - 65536u) << "waits for room";
    EXPECT_EQ(blankBytes(), 0u);
    clock->now += 32768;
    EXPECT_EQ(blankBytes(), 32768u) << "drains at the write speed";
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(clock->slept, 57344u + 32768u) << "a flush waits for the rest";
    EXPECT_EQ(blankBytes(), 65536u);

    // SET CD SPEED lowers the rate below the drive's own.
    ASSERT_TRUE(Send(*drive, { 0xBB, 0, 0xFF, 0xFF, 0x01, 0xF4, 0, 0, 0, 0, 0, 0 }).good()); // 500 kB/s
    clock->slept = 0;
    ASSERT_TRUE(WriteBlocks(60 + 152, 16, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(clock->slept, 32768u * 2);
}

// A drive records at the rated speed of its medium unless told otherwise:
// a CD-R at 40x, a CD-RW at 10x; SET CD SPEED and SET STREAMING lower the
// rate; an instant drive (write speed 0) never waits.
TEST_F(FaultKnobs, TheDefaultRateIsTheMediumsAndTheHostCanLowerIt)
{
    struct Case {
        Profile media;
        uint32_t rated;
    } cases[] = { { Profile::CdR, 7056 }, { Profile::CdRw, 1764 } };
    auto flushWaits = [](uint32_t kBps) { return (61440ull * 1000 + kBps - 1) / kBps; };
    for (const Case& c : cases) {
        SCOPED_TRACE(sorvanvr::MediaName(c.media));
        drive.reset();
        std::remove(Path("disc.svd").c_str()); // a fresh blank of this kind
        Load(c.media);
        sorvanvr::DriveKnobs k = drive->Knobs();
        k.writeSpeedKBps = sorvanvr::DriveKnobs::kMediumWriteSpeed; // the fixture's drives are instant
        drive->SetKnobs(k);
        auto clock = std::make_shared<FakeClock>();
        drive->SetTimeSource(clock);
        ASSERT_TRUE(SetWriteParams(*drive, {}).good());
        ASSERT_TRUE(WriteBlocks(0, 30, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        EXPECT_EQ(clock->slept, flushWaits(c.rated));

        // SET CD SPEED: 1411 kB/s (8x).
        ASSERT_TRUE(Send(*drive, { 0xBB, 0, 0xFF, 0xFF, 0x05, 0x83, 0, 0, 0, 0, 0, 0 }).good());
        clock->slept = 0;
        ASSERT_TRUE(WriteBlocks(30 + 152, 30, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        EXPECT_EQ(clock->slept, flushWaits(std::min<uint32_t>(1411, c.rated)));

        // SET STREAMING: 882 kB written per 1,000 ms (5x).
        Bytes descriptor(28, 0);
        descriptor[22] = 0x03, descriptor[23] = 0x72; // write size 882 kB
        descriptor[26] = 0x03, descriptor[27] = 0xE8; // write time 1000 ms
        ASSERT_TRUE(SendOut(*drive, { 0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0 }, descriptor).good());
        clock->slept = 0;
        ASSERT_TRUE(WriteBlocks(2 * (30 + 152), 30, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        EXPECT_EQ(clock->slept, flushWaits(882));

        // The instant drive.
        k.writeSpeedKBps = 0;
        drive->SetKnobs(k);
        clock->slept = 0;
        ASSERT_TRUE(WriteBlocks(3 * (30 + 152), 30, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        EXPECT_EQ(clock->slept, 0u);
    }
}

TEST_F(FaultKnobs, ReadsAreServedAtTheReadSpeed)
{
    sorvanvr::DriveKnobs k;
    k.readSpeedKBps = 2048;
    Burned(k);
    auto clock = std::make_shared<FakeClock>();
    drive->SetTimeSource(clock);
    ASSERT_TRUE(Send(*drive, Read10(0, 16), 32768).good());
    EXPECT_EQ(clock->slept, 16000u);
}

} // namespace
