// The drive's answers outside recording: identification, readiness and
// unit attention, the tray, mode pages, features and DVD structures.
#include "DriveHarness.h"

#include <thread>

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class DriveAnswers : public DriveTest { };

TEST_F(DriveAnswers, InquiryCarriesTheConfiguredIdentification)
{
    sorvanvr::DriveKnobs k;
    k.vendor = "TEAC";
    k.product = "CD-W56S";
    k.revision = "1.0B";
    Load(Profile::CdR, 0, k);
    Result r = Send(*drive, { 0x12, 0, 0, 0, 0x60, 0 }, 96);
    ASSERT_TRUE(r.good());
    ASSERT_EQ(r.data.size(), 96u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 5), (Bytes { 0x05, 0x80, 0x05, 0x02, 91 }));
    EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 36), "TEAC    CD-W56S         1.0B");
    EXPECT_EQ(Send(*drive, { 0x12, 0, 0, 0, 36, 0 }, 96).data.size(), 36u) << "allocation length";
    EXPECT_EQ(Send(*drive, { 0x12, 1, 0x80, 0, 0x60, 0 }, 96).sense(), "5/24/00") << "no VPD pages";
}

TEST_F(DriveAnswers, ReadinessFollowsTheMediumAndTray)
{
    sorvanvr::VirtualDrive d;
    EXPECT_EQ(Send(d, TestUnitReady()).sense(), "2/3A/02") << "tray open, no disc";
    EXPECT_TRUE(Send(d, { 0x12, 0, 0, 0, 36, 0 }, 36).good()) << "INQUIRY needs no medium";
    Result cfg = Send(d, { 0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0 }, 8);
    EXPECT_EQ(Be(cfg.data, 6, 2), 0u) << "no current profile";
    std::string err;
    ASSERT_TRUE(d.InsertDisc(Path("d.svd"), Profile::CdRw, 0, &err)) << err;
    EXPECT_TRUE(Send(d, { 0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0 }, 8).good()) << "GET CONFIGURATION keeps the attention";
    EXPECT_EQ(Send(d, TestUnitReady()).sense(), "6/28/00");
    EXPECT_TRUE(Send(d, TestUnitReady()).good());
    EXPECT_EQ(Be(Send(d, { 0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0 }, 8).data, 6, 2), 0x000Au);

    // A locked tray refuses to open; unlocked, an eject leaves no medium and
    // a load brings the same disc back.
    ASSERT_TRUE(Send(d, { 0x1E, 0, 0, 0, 1, 0 }).good());
    EXPECT_EQ(Send(d, { 0x1B, 0, 0, 0, 0x02, 0 }).sense(), "5/53/02");
    ASSERT_TRUE(Send(d, { 0x1E, 0, 0, 0, 0, 0 }).good());
    ASSERT_TRUE(Send(d, { 0x1B, 0, 0, 0, 0x02, 0 }).good());
    EXPECT_EQ(Send(d, TestUnitReady()).sense(), "2/3A/02");
    EXPECT_EQ(Send(d, ReadDiscInfo(), 4096).sense(), "2/3A/02");
    ASSERT_TRUE(Send(d, { 0x1B, 0, 0, 0, 0x03, 0 }).good());
    EXPECT_EQ(Send(d, TestUnitReady()).sense(), "6/28/00");
    EXPECT_TRUE(Send(d, TestUnitReady()).good());
}

TEST_F(DriveAnswers, UnknownCommandsAndBadFields)
{
    Load(Profile::CdR);
    struct Case {
        const char* what;
        Bytes cdb;
        const char* sense;
    };
    const Case cases[] = {
        { "unknown opcode", { 0xFF, 0, 0, 0, 0, 0 }, "5/20/00" },
        { "READ(12) is not offered", { 0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0 }, "5/20/00" },
        { "reserved RT", { 0x46, 0x03, 0, 0, 0, 0, 0, 0, 8, 0 }, "5/24/00" },
        { "unknown mode page", ModeSense10(0x1C), "5/24/00" },
        { "READ TOC format 5", ReadToc(5, false), "5/24/00" },
        { "track information of track 0", ReadTrackInfo(1, 0), "5/24/00" },
        { "track information address type 3", ReadTrackInfo(3, 1), "5/24/00" },
        { "track information of an address past the disc", ReadTrackInfo(0, 400000), "5/21/00" },
        { "disc information data type 1", { 0x51, 1, 0, 0, 0, 0, 0, 0, 34, 0 }, "5/24/00" },
        { "DVD structure of a CD", { 0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0 }, "5/30/02" },
        { "READ(10) before anything is written", Read10(0, 1), "5/21/00" },
        { "FORMAT UNIT on a CD-R", { 0x04, 0x11, 0, 0, 0, 0 }, "5/1A/00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(*drive, c.cdb, 4096).sense(), c.sense) << c.what;
}

TEST_F(DriveAnswers, ModePagesHaveCurrentDefaultAndChangeableValues)
{
    Load(Profile::CdR);
    Result p5 = Send(*drive, ModeSense10(0x05), 4096);
    ASSERT_TRUE(p5.good());
    ASSERT_EQ(p5.data.size(), 8u + 52u);
    EXPECT_EQ(Bytes(p5.data.begin(), p5.data.begin() + 8), (Bytes { 0, 58, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(
        Bytes(p5.data.begin() + 8, p5.data.begin() + 24), (Bytes { 0x05, 0x32, 0x01, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x96 }));

    WriteParams p;
    p.writeType = 2;
    p.multi = 3;
    p.sessionFormat = 0x20;
    p.sub[2] = 0x08;
    ASSERT_TRUE(SetWriteParams(*drive, p).good());
    Result cur = Send(*drive, ModeSense10(0x05, 0), 4096);
    EXPECT_EQ(cur.data[8 + 2], 0x02);
    EXPECT_EQ(cur.data[8 + 3], 0xC4);
    EXPECT_EQ(cur.data[8 + 8], 0x20);
    EXPECT_EQ(cur.data[8 + 50], 0x08);
    Result def = Send(*drive, ModeSense10(0x05, 2), 4096);
    EXPECT_EQ(def.data[8 + 2], 0x01) << "defaults stay";
    Result chg = Send(*drive, ModeSense10(0x05, 1), 4096);
    EXPECT_EQ(chg.data[8 + 2], 0x7F);

    Result caps = Send(*drive, ModeSense10(0x2A), 4096);
    ASSERT_TRUE(caps.good());
    const uint8_t* c = caps.data.data() + 8;
    EXPECT_EQ(c[0], 0x2A);
    EXPECT_EQ(c[2] & 0x3B, 0x3B) << "reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM";
    EXPECT_EQ(c[3] & 0x37, 0x37) << "writes CD-R, CD-RW, DVD-R, DVD-RAM, test write";
    EXPECT_EQ(c[4] & 0x80, 0x80) << "BUF";
    EXPECT_EQ(Be(caps.data, 8 + 12, 2), 2048u) << "buffer size in KiB";

    Result all = Send(*drive, ModeSense10(0x3F), 4096);
    EXPECT_EQ(Be(all.data, 0, 2) + 2, all.data.size());
    EXPECT_EQ(all.data.size(), 8u + 12u + 52u + 36u + 8u);

    // A page may change only its changeable bits and keep its length.
    Bytes bad = cur.data;
    std::fill(bad.begin(), bad.begin() + 8, 0);
    bad[8 + 6] = 0x55; // reserved byte
    EXPECT_EQ(SendOut(*drive, ModeSelect10(uint16_t(bad.size())), bad).sense(), "5/26/00");
    Bytes shortPage(cur.data.begin(), cur.data.begin() + 20);
    std::fill(shortPage.begin(), shortPage.begin() + 8, 0);
    EXPECT_EQ(SendOut(*drive, ModeSelect10(20), shortPage).sense(), "5/1A/00");
    EXPECT_EQ(SendOut(*drive, { 0x55, 0x00, 0, 0, 0, 0, 0, 0, 60, 0 }, cur.data).sense(), "5/24/00") << "PF clear";
    // Write parameters the drive cannot record with.
    WriteParams raw;
    raw.writeType = 3;
    raw.blockType = 1;
    EXPECT_EQ(SetWriteParams(*drive, raw).sense(), "5/26/00");
    WriteParams mismatch;
    mismatch.trackMode = 0; // audio track mode with a Mode 1 block type
    EXPECT_EQ(SetWriteParams(*drive, mismatch).sense(), "5/26/00");
}

TEST_F(DriveAnswers, OptionalPagesFollowTheKnobs)
{
    sorvanvr::DriveKnobs k;
    k.capabilitiesPage = false;
    k.bufferUnderrunPage = false;
    Load(Profile::CdR, 0, k);
    EXPECT_EQ(Send(*drive, ModeSense10(0x2A), 4096).sense(), "5/24/00");
    EXPECT_EQ(Send(*drive, ModeSense10(0x30), 4096).sense(), "5/24/00");
    k.bufferUnderrunPage = true;
    drive->SetKnobs(k);
    Result p30 = Send(*drive, ModeSense10(0x30), 4096);
    ASSERT_TRUE(p30.good());
    EXPECT_EQ(Bytes(p30.data.begin() + 8, p30.data.end()), (Bytes { 0x30, 0x06, 0x01, 0x01, 0, 0, 0, 0 }));
    Bytes off = p30.data;
    std::fill(off.begin(), off.begin() + 8, 0);
    off[8 + 3] = 0;
    ASSERT_TRUE(SendOut(*drive, ModeSelect10(uint16_t(off.size())), off).good());
    EXPECT_EQ(Send(*drive, ModeSense10(0x30), 4096).data[8 + 3], 0);
}

TEST_F(DriveAnswers, ConfigurationListsProfilesAndWriteFeatures)
{
    Load(Profile::CdR);
    Result all = Send(*drive, { 0x46, 0x00, 0, 0, 0, 0, 0, 0x10, 0, 0 }, 4096);
    ASSERT_TRUE(all.good());
    EXPECT_EQ(Be(all.data, 0, 4) + 4, all.data.size());
    EXPECT_EQ(Be(all.data, 6, 2), 0x0009u);
    // Profile list: feature 0000h, current, 13 profiles, CD-R flagged.
    EXPECT_EQ(Bytes(all.data.begin() + 8, all.data.begin() + 12), (Bytes { 0x00, 0x00, 0x03, 52 }));
    bool cdrCurrent = false;
    for (size_t at = 12; at < 64; at += 4)
        if (Be(all.data, at, 2) == 0x0009)
            cdrCurrent = all.data[at + 2] & 1;
    EXPECT_TRUE(cdrCurrent);
    // Walk the descriptors: ascending codes, lengths that add up.
    std::vector<uint16_t> codes;
    size_t at = 8;
    while (at + 4 <= all.data.size()) {
        codes.push_back(uint16_t(Be(all.data, at, 2)));
        at += 4 + all.data[at + 3];
    }
    EXPECT_EQ(at, all.data.size());
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    for (uint16_t f : { 0x0000, 0x0001, 0x002A, 0x002B, 0x002D, 0x002E, 0x002F })
        EXPECT_NE(std::find(codes.begin(), codes.end(), f), codes.end()) << std::hex << f;

    // RT 1: only current features; DVD+R is not current on a CD-R.
    Result current = Send(*drive, { 0x46, 0x01, 0x00, 0x2B, 0, 0, 0, 0x10, 0, 0 }, 4096);
    EXPECT_NE(Be(current.data, 8, 2), 0x002Bu);
    // RT 2: one feature, present even when not current.
    Result one = Send(*drive, { 0x46, 0x02, 0x00, 0x2B, 0, 0, 0, 0x10, 0, 0 }, 4096);
    EXPECT_EQ(one.data.size(), 16u);
    EXPECT_EQ(Bytes(one.data.begin() + 8, one.data.begin() + 13), (Bytes { 0x00, 0x2B, 0x00, 0x04, 0x01 }));
    Result tao = Send(*drive, { 0x46, 0x02, 0x00, 0x2D, 0, 0, 0, 0x10, 0, 0 }, 4096);
    EXPECT_EQ(tao.data[10] & 1, 1) << "TAO current on CD-R";
}

TEST_F(DriveAnswers, DvdStructuresDescribeTheMedium)
{
    struct Case {
        Profile media;
        uint8_t bookType;
    };
    for (const Case c :
        { Case { Profile::DvdR, 0x2 }, Case { Profile::DvdPlusR, 0xA }, Case { Profile::DvdPlusRw, 0x9 }, Case { Profile::DvdRam, 0x1 } }) {
        TearDown();
        SetUp();
        Load(c.media);
        Result pf = Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x04, 0, 0 }, 4100);
        ASSERT_TRUE(pf.good());
        ASSERT_EQ(pf.data.size(), 2052u);
        EXPECT_EQ(Be(pf.data, 0, 2), 2050u);
        EXPECT_EQ(pf.data[4] >> 4, c.bookType);
        EXPECT_EQ(Be(pf.data, 8, 4), 0x030000u);
        EXPECT_EQ(Be(pf.data, 12, 4), 0x030000u + 2295104u - 1u);
        Result cp = Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 0, 0x01, 0, 8, 0, 0 }, 8);
        EXPECT_EQ(cp.data, (Bytes { 0, 6, 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 0, 0x04, 0x08, 0x04, 0, 0 }, 2052).data.size(), 2052u);
        EXPECT_EQ(Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 1, 0x00, 0x08, 0x04, 0, 0 }, 2052).sense(), "5/24/00") << "one layer only";
        EXPECT_EQ(Send(*drive, { 0xAD, 0, 0, 0, 0, 0, 0, 0x30, 0x08, 0x04, 0, 0 }, 2052).sense(), "5/24/00");
    }
}

TEST_F(DriveAnswers, SpeedsAndBufferCapacity)
{
    Load(Profile::CdR);
    ASSERT_TRUE(Send(*drive, { 0xBB, 0, 0x05, 0x83, 0x02, 0xC2, 0, 0, 0, 0, 0, 0 }).good()); // 1411 / 706 kB/s
    Result caps = Send(*drive, ModeSense10(0x2A), 4096);
    EXPECT_EQ(Be(caps.data, 8 + 14, 2), 1411u);
    EXPECT_EQ(Be(caps.data, 8 + 20, 2), 706u);
    EXPECT_EQ(Be(caps.data, 8 + 18, 2), 7056u);
    ASSERT_TRUE(Send(*drive, { 0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 }).good());
    EXPECT_EQ(Be(Send(*drive, ModeSense10(0x2A), 4096).data, 8 + 20, 2), 7056u);
    Result buf = Send(*drive, { 0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, 12);
    EXPECT_EQ(buf.data, (Bytes { 0, 10, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0 }));
    EXPECT_TRUE(Send(*drive, { 0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0 }).good()) << "SEND OPC";
}

// The lock state and the speeds chosen show in page 2Ah whichever way it is
// asked for; the Removable Medium feature says only that the tray can lock.
TEST_F(DriveAnswers, PageTwoAIsCurrentAlsoAmongAllPages)
{
    Load(Profile::CdR);
    auto removable = [&] {
        Result r = Send(*drive, { 0x46, 0x02, 0x00, 0x03, 0, 0, 0, 0x10, 0, 0 }, 4096);
        EXPECT_EQ(r.data.size(), 16u);
        return r.data.size() < 16 ? Bytes {} : Bytes(r.data.begin() + 8, r.data.end());
    };
    auto lockByte = [&] { return Send(*drive, ModeSense10(0x2A), 4096).data.at(8 + 6); };

    ASSERT_TRUE(Send(*drive, { 0x1E, 0, 0, 0, 0x01, 0 }).good()); // prevent removal
    EXPECT_EQ(lockByte(), 0x2B) << "tray, eject, lock, locked";
    EXPECT_EQ(removable(), (Bytes { 0x00, 0x03, 0x03, 0x04, 0x29, 0, 0, 0 })) << "no reserved bit for the lock";
    ASSERT_TRUE(Send(*drive, { 0x1E, 0, 0, 0, 0x00, 0 }).good()); // allow it
    EXPECT_EQ(lockByte(), 0x29);
    EXPECT_EQ(removable(), (Bytes { 0x00, 0x03, 0x03, 0x04, 0x29, 0, 0, 0 }));

    ASSERT_TRUE(Send(*drive, { 0xBB, 0, 0xFF, 0xFF, 0x02, 0xC2, 0, 0, 0, 0, 0, 0 }).good()); // write 706 kB/s
    Result all = Send(*drive, ModeSense10(0x3F), 4096);
    ASSERT_EQ(all.data.size(), 8u + 12u + 52u + 36u + 8u);
    const size_t at = 8 + 12 + 52; // pages 01h and 05h come first
    ASSERT_EQ(all.data[at], 0x2A);
    EXPECT_EQ(Be(all.data, at + 28, 2), 706u) << "current write speed";
    EXPECT_EQ(Be(all.data, at + 20, 2), 706u);
}

TEST_F(DriveAnswers, TheLogKeepsEveryCommandAndItsAnswer)
{
    sorvanvr::DriveKnobs k;
    k.fullLog = true;
    Load(Profile::CdR, 0, k);
    drive->ClearLog();
    Send(*drive, Read10(0, 1), 2048);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    auto log = drive->Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].cdb, Read10(0, 1));
    EXPECT_EQ(log[0].direction, sorvanvr::Direction::In);
    EXPECT_EQ(log[0].dataLength, 2048u);
    EXPECT_EQ(log[0].status, 0x02);
    EXPECT_EQ(log[0].sense, (sorvanvr::Sense { 0x5, 0x21, 0x00 }));
    EXPECT_EQ(log[0].transferred, 0u);
    EXPECT_EQ(log[1].cdb[0], 0x5A);
    EXPECT_EQ(log[1].transferred, 60u);
    EXPECT_EQ(log[2].direction, sorvanvr::Direction::Out);
    EXPECT_EQ(log[2].status, 0x00);
    EXPECT_EQ(log[2].dataOut.size(), 60u) << "the page that was selected";
    EXPECT_EQ(log[2].dataOut[8], 0x05);
}

TEST_F(DriveAnswers, CommandsFromManyThreadsRunOneAtATime)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 64, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    drive->ClearLog();
    std::vector<std::thread> threads;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int32_t lba = (t * 16 + i) % 60;
                Result r = Send(*drive, Read10(lba, 4), 8192);
                if (!r.good() || r.data != Pattern(lba, 4, 2048))
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(drive->Log().size(), 200u);
}

} // namespace
