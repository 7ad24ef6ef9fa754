// Drives named by drive names: one drive per disc file in a process, its
// knobs from the name, bad names refused with a reason.
#include "DriveHarness.h"

#include "sorvanvr/DriveRegistry.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class DriveRegistry : public DriveTest { };

TEST_F(DriveRegistry, SameNameSameDrive)
{
    std::string name = Path("reg.svd") + "?media=dvd%2br&vendor=PIONEER&product=DVD-RW%20%20DVR-107D&buffer=512";
    std::string err;
    auto a = sorvanvr::OpenDevice(name, &err);
    ASSERT_TRUE(a) << err;
    auto b = sorvanvr::OpenDevice(name, &err);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(sorvanvr::OpenDevice(Path("reg.svd"), &err).get(), a.get()) << "the path alone finds it";
    auto drive = sorvanvr::FindVirtualDrive("virtual:" + name);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive.get(), a.get());
    EXPECT_EQ(drive->CurrentProfile(), Profile::DvdPlusR);
    EXPECT_EQ(drive->Knobs().product, "DVD-RW  DVR-107D");
    EXPECT_EQ(drive->Knobs().bufferKiB, 512u);
    Send(*a, TestUnitReady());
    Result inq = Send(*a, { 0x12, 0, 0, 0, 36, 0 }, 36);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 32), "PIONEER DVD-RW  DVR-107D");
    EXPECT_FALSE(drive->Log().empty()) << "the log of the drive the caller uses";
    EXPECT_FALSE(sorvanvr::OpenDevice(Path("reg.svd") + "?media=cd-r", &err)) << "other settings for an open drive";
    sorvanvr::CloseVirtualDrive(name);
    EXPECT_FALSE(sorvanvr::FindVirtualDrive(name));
}

TEST_F(DriveRegistry, NameKeysSetKnobs)
{
    std::string name = Path("k.svd")
        + "?media=cd-rw&capacity=359847&caps=0&page30=0&wspeed=1764&rspeed=7056&pending=1&notready=3"
          "&busyafter=0&unreadable=5,10-12&corrupt=7&failwrite=99&script=2a:2/04/08:4&script=00:busy:1";
    sorvanvr::DriveSettings d;
    std::string err;
    ASSERT_TRUE(sorvanvr::ParseDriveName(name, &d, &err)) << err;
    EXPECT_EQ(d.media, Profile::CdRw);
    EXPECT_EQ(d.capacity, 359847);
    EXPECT_FALSE(d.knobs.capabilitiesPage);
    EXPECT_FALSE(d.knobs.bufferUnderrunPage);
    EXPECT_EQ(d.knobs.writeSpeedKBps, 1764u);
    EXPECT_EQ(d.knobs.readSpeedKBps, 7056u);
    EXPECT_TRUE(d.knobs.completesPending);
    EXPECT_EQ(d.knobs.notReadyAfterLoad, 3u);
    EXPECT_EQ(d.knobs.immediateBusyCommands, 0u);
    EXPECT_EQ(d.knobs.unreadable, (std::set<int32_t> { 5, 10, 11, 12 }));
    EXPECT_EQ(d.knobs.corrupted, (std::set<int32_t> { 7 }));
    EXPECT_EQ(d.knobs.failWriteAt, 99);
    ASSERT_EQ(d.scripts.size(), 2u);
    EXPECT_EQ(d.scripts[0].opcode, 0x2A);
    EXPECT_EQ(d.scripts[0].sense, (sorvanvr::Sense { 2, 4, 8 }));
    EXPECT_EQ(d.scripts[0].times, 4u);
    EXPECT_EQ(d.scripts[1].status, 0x08);

    auto drive = sorvanvr::OpenVirtualDrive(name, &err);
    ASSERT_TRUE(drive) << err;
    EXPECT_TRUE(drive->CompletesPending());
    EXPECT_EQ(drive->Layout().capacity, 359847) << "an 80-minute disc";
    sorvanvr::CloseVirtualDrive(name);
}

TEST_F(DriveRegistry, TheWriteSpeedIsTheMediumsUnlessSet)
{
    struct Case {
        const char* query;
        uint32_t writeSpeed;
    } cases[] = {
        { "?media=cd-r", sorvanvr::DriveKnobs::kMediumWriteSpeed },
        { "?media=cd-r&wspeed=medium", sorvanvr::DriveKnobs::kMediumWriteSpeed },
        { "?media=cd-r&wspeed=unlimited", 0 },
        { "?media=cd-r&wspeed=0", 0 },
        { "?media=cd-r&wspeed=1411", 1411 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        sorvanvr::DriveSettings d;
        std::string err;
        ASSERT_TRUE(sorvanvr::ParseDriveName(Path("s.svd") + c.query, &d, &err)) << err;
        EXPECT_EQ(d.knobs.writeSpeedKBps, c.writeSpeed);
    }
    sorvanvr::DriveSettings d;
    std::string err;
    EXPECT_FALSE(sorvanvr::ParseDriveName(Path("s.svd") + "?wspeed=fast", &d, &err));
}

TEST_F(DriveRegistry, BadNamesAreRefusedWithTheirReason)
{
    const char* bad[] = {
        "?media=floppy",
        "?capacity=-5",
        "?capacity=12x",
        "?vendor=MUCH-TOO-LONG",
        "?caps=yes",
        "?unreadable=5-3",
        "?script=2a:9/99:1",
        "?script=2a:busy",
        "?colour=blue",
    };
    for (const char* q : bad) {
        std::string err;
        EXPECT_FALSE(sorvanvr::OpenDevice(Path("bad.svd") + q, &err)) << q;
        EXPECT_NE(err.find("bad virtual drive setting"), std::string::npos) << q << ": " << err;
    }
    std::string err;
    EXPECT_FALSE(sorvanvr::OpenDevice(Path("rom.svd") + "?media=cd-rom", &err)) << "a pressed disc is not made blank";
    EXPECT_FALSE(std::filesystem::exists(Path("rom.svd")));
    EXPECT_FALSE(sorvanvr::OpenDevice(Path("no-such-dir/x.svd"), &err));
    EXPECT_FALSE(sorvanvr::OpenDevice(Path("big.svd") + "?media=cd-r&capacity=449851", &err));
    EXPECT_NE(err.find("cannot hold 449851 blocks"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("big.svd")));
    auto empty = sorvanvr::OpenVirtualDrive("?media=none", &err);
    ASSERT_TRUE(empty) << err;
    EXPECT_FALSE(empty->HasMedium());
}

} // namespace
