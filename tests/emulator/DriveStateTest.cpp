// What a drive keeps until it is reset stays with the drive of a disc path
// from one host program to the next: write parameters, buffer-underrun
// protection, speeds, the tray and its lock. And a session recorded as
// CD-ROM XA closes as one.
#include "DriveHarness.h"

#include "sorvanvr/DriveRegistry.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class DriveState : public DriveTest {
protected:
    // The drive of the path as a new host program finds it: the registry's
    // drive is forgotten first, so a new one is made from the file.
    std::shared_ptr<sorvanvr::VirtualDrive> Reopen(const std::string& settings = "")
    {
        sorvanvr::CloseVirtualDrive(Path("disc.svd"));
        registered.reset();
        std::string err;
        registered = sorvanvr::OpenVirtualDrive(Path("disc.svd") + settings, &err);
        EXPECT_TRUE(registered) << err;
        if (registered)
            Send(*registered, TestUnitReady());
        return registered;
    }
    void TearDown() override
    {
        sorvanvr::CloseVirtualDrive(Path("disc.svd"));
        registered.reset();
        DriveTest::TearDown();
    }
    Bytes Page(sorvanvr::VirtualDrive& d, uint8_t code)
    {
        Result r = Send(d, ModeSense10(code), 4096);
        EXPECT_TRUE(r.good()) << r.sense();
        return r.data.size() > 8 ? Bytes(r.data.begin() + 8, r.data.end()) : Bytes {};
    }
    std::shared_ptr<sorvanvr::VirtualDrive> registered;
};

TEST_F(DriveState, PagesSpeedsAndLockOutliveTheProgramThatSetThem)
{
    auto d = Reopen("?media=cd-r&wspeed=7056");
    WriteParams p;
    p.multi = 3;
    p.blockType = 10;
    p.sessionFormat = 0x20;
    ASSERT_TRUE(SetWriteParams(*d, p).good());
    Bytes bup = Page(*d, 0x30);
    ASSERT_EQ(bup.size(), 8u);
    bup[3] = 0x00; // protection off
    Bytes select(8 + bup.size(), 0);
    std::copy(bup.begin(), bup.end(), select.begin() + 8);
    select[8] &= 0x3F;
    ASSERT_TRUE(SendOut(*d, ModeSelect10(uint16_t(select.size())), select).good());
    ASSERT_TRUE(Send(*d, { 0xBB, 0, 0x06, 0xE4, 0x05, 0x83, 0, 0, 0, 0, 0, 0 }).good()) << "1764 / 1411 kB/s";
    ASSERT_TRUE(Send(*d, { 0x1E, 0, 0, 0, 1, 0 }).good()) << "prevent removal";

    d = Reopen();
    Bytes w = Page(*d, 0x05);
    EXPECT_EQ(w[3] >> 6, 3) << "multi-session";
    EXPECT_EQ(w[4] & 0x0F, 10) << "Mode 2 Form 1";
    EXPECT_EQ(w[8], 0x20) << "CD-ROM XA";
    EXPECT_EQ(Page(*d, 0x30)[3] & 0x01, 0) << "protection stays off";
    Bytes caps = Page(*d, 0x2A);
    EXPECT_EQ(Be(caps, 14, 2), 1764u) << "read speed";
    EXPECT_EQ(Be(caps, 20, 2), 1411u) << "write speed";
    EXPECT_EQ(caps[6] & 0x02, 0x02) << "locked";
    EXPECT_EQ(Send(*d, { 0x1B, 0, 0, 0, 0x02, 0 }).sense(), "5/53/02") << "the lock holds";

    ASSERT_TRUE(Send(*d, { 0x1E, 0, 0, 0, 0, 0 }).good());
    ASSERT_TRUE(Send(*d, { 0x1B, 0, 0, 0, 0x02, 0 }).good()) << "eject";
    d = Reopen();
    EXPECT_EQ(Send(*d, TestUnitReady()).sense(), "2/3A/02") << "the tray is still open";
    ASSERT_TRUE(Send(*d, { 0x1B, 0, 0, 0, 0x03, 0 }).good()) << "load";
    EXPECT_EQ(Send(*d, TestUnitReady()).sense(), "6/28/00");
    EXPECT_TRUE(Send(*d, TestUnitReady()).good());
}

// The medium change of a load is reported once, as a drive reports it to
// the first command after the load: the next program finds the disc ready,
// and only a new load (or a new disc) reports it again.
TEST_F(DriveState, TheLoadsUnitAttentionIsReportedOnceNotToEveryProgram)
{
    sorvanvr::CloseVirtualDrive(Path("disc.svd"));
    std::string err;
    registered = sorvanvr::OpenVirtualDrive(Path("disc.svd") + "?media=cd-r", &err);
    ASSERT_TRUE(registered) << err;
    EXPECT_EQ(Send(*registered, TestUnitReady()).sense(), "6/28/00") << "a new disc";
    EXPECT_TRUE(Send(*registered, TestUnitReady()).good());

    auto reopen = [&] {
        sorvanvr::CloseVirtualDrive(Path("disc.svd"));
        registered = sorvanvr::OpenVirtualDrive(Path("disc.svd"), &err);
        EXPECT_TRUE(registered) << err;
    };
    reopen();
    EXPECT_TRUE(Send(*registered, TestUnitReady()).good()) << "the next program";
    ASSERT_TRUE(Send(*registered, { 0x1B, 0, 0, 0, 0x02, 0 }).good()) << "eject";
    ASSERT_TRUE(Send(*registered, { 0x1B, 0, 0, 0, 0x03, 0 }).good()) << "load";
    reopen();
    EXPECT_EQ(Send(*registered, TestUnitReady()).sense(), "6/28/00") << "the load, not yet reported";
    reopen();
    EXPECT_TRUE(Send(*registered, TestUnitReady()).good());
}

TEST_F(DriveState, AMultiSessionPageSetBeforeClosesTheSessionForMore)
{
    // One program writes a track with multi-session set; another closes the
    // session and finds the page as it was left.
    auto d = Reopen("?media=cd-r");
    ASSERT_TRUE(SetWriteParams(*d, { .multi = 3 }).good());
    ASSERT_TRUE(SendOut(*d, Write10(0, 30), Pattern(0, 30, 2048)).good());
    ASSERT_TRUE(Send(*d, SyncCache()).good());

    d = Reopen();
    ASSERT_TRUE(Send(*d, CloseTrackSession(2)).good());
    Result info = Send(*d, ReadDiscInfo(), 4096);
    ASSERT_TRUE(info.good());
    EXPECT_EQ(info.data[2] & 0x03, 1) << "appendable";
    EXPECT_EQ(info.data[4], 2) << "a second session is open";
}

TEST_F(DriveState, ADriveMadeForOneExportTakesNoState)
{
    auto d = Reopen("?media=cd-r");
    ASSERT_TRUE(Send(*d, { 0x1B, 0, 0, 0, 0x02, 0 }).good()) << "eject";
    sorvanvr::CloseVirtualDrive(Path("disc.svd"));
    registered.reset();
    sorvanvr::VirtualDrive plain;
    std::string err;
    ASSERT_TRUE(plain.InsertDisc(Path("disc.svd"), &err)) << err;
    EXPECT_EQ(Send(plain, TestUnitReady()).sense(), "6/28/00") << "a disc just loaded";
}

struct SessionFormatCase {
    const char* name;
    uint8_t blockType, trackMode, format;
};

class SessionFormat : public DriveTest, public ::testing::WithParamInterface<SessionFormatCase> { };

TEST_P(SessionFormat, TheLeadInSaysWhatThePageSays)
{
    const SessionFormatCase& c = GetParam();
    Load(Profile::CdR);
    WriteParams p;
    p.blockType = c.blockType;
    p.trackMode = c.trackMode;
    p.sessionFormat = c.format;
    ASSERT_TRUE(SetWriteParams(*drive, p).good());
    ASSERT_TRUE(WriteBlocks(0, 20, c.blockType == 8 || c.blockType == 10 ? 2048 : 2352).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    ASSERT_TRUE(Send(*drive, CloseTrackSession(2)).good());
    Result toc = Send(*drive, ReadToc(2, false), 4096);
    ASSERT_TRUE(toc.good());
    ASSERT_GE(toc.data.size(), 4u + 11);
    EXPECT_EQ(toc.data[4 + 3], 0xA0);
    EXPECT_EQ(toc.data[4 + 9], c.format) << "A0 PSEC: disc type";
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[8], c.format) << "disc information: disc type";
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionFormat,
    ::testing::Values(
        SessionFormatCase { "CdRom", 8, 4, 0x00 }, SessionFormatCase { "CdRomXa", 10, 4, 0x20 }, SessionFormatCase { "CdDa", 0, 0, 0x00 }),
    [](const ::testing::TestParamInfo<SessionFormatCase>& i) { return std::string(i.param.name); });

TEST_F(SessionFormat, AFormatNoDiscHasIsRefused)
{
    Load(Profile::CdR);
    WriteParams p;
    p.sessionFormat = 0x30;
    EXPECT_EQ(SetWriteParams(*drive, p).sense(), "5/26/00");
}

} // namespace
