// Session-at-once: a cue sheet lays out a data and an audio track, writing
// runs from LBA -150 through every pre-gap, and the flush closes the session.
#include "DriveHarness.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

// Data track 1 of 1000 blocks, audio track 2 of 500 blocks plus 600 blocks
// of post-gap; addresses are MSF in binary.
const Bytes kCue = {
    0x41, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, //
    0x41, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, //
    0x41, 0x01, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00, //
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x19, //
    0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x11, 0x19, //
    0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x20, 0x00, //
};

Bytes SendCueSheetCdb(uint32_t length) { return { 0x5D, 0, 0, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0 }; }

class SessionAtOnce : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        Load(Profile::CdR);
        WriteParams sao;
        sao.writeType = 2;
        ASSERT_TRUE(SetWriteParams(*drive, sao).good());
    }
    // Writes [from, to) in chunks of at most 10 blocks of the given size.
    void WriteRange(int32_t from, int32_t to, uint32_t blockSize, bool zeros)
    {
        for (int32_t lba = from; lba < to; lba += 10) {
            uint16_t n = uint16_t(std::min(10, to - lba));
            Bytes data = zeros ? Bytes(size_t(n) * blockSize, 0) : Pattern(lba, n, blockSize);
            Result r = SendOut(*drive, Write10(lba, n), data);
            ASSERT_TRUE(r.good()) << lba << " " << r.sense();
        }
    }
};

TEST_F(SessionAtOnce, DataAndAudioTrackFromTheCueSheet)
{
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(kCue.size())), kCue).good());
    EXPECT_EQ(SendOut(*drive, Write10(0, 1), Bytes(2048, 0)).sense(), "5/21/02") << "writing begins at -150";
    WriteRange(-150, 0, 2048, true);
    WriteRange(0, 1000, 2048, false);
    EXPECT_EQ(SendOut(*drive, Write10(1000, 1), Bytes(2048, 0)).sense(), "5/24/00") << "the audio pre-gap takes 2352-byte blocks";
    WriteRange(1000, 1150, 2352, true);
    WriteRange(1150, 1650, 2352, false);
    WriteRange(1650, 2250, 2352, true);
    EXPECT_EQ(SendOut(*drive, Write10(2250, 1), Bytes(2352, 0)).sense(), "5/21/00") << "the lead-out";
    ASSERT_TRUE(Send(*drive, SyncCache()).good());

    Result toc = Send(*drive, ReadToc(0, false), 4096);
    EXPECT_EQ(toc.data,
        (Bytes { 0, 0x1A, 1, 2, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0x04, 0x7E, 0, 0x10, 0xAA, 0, 0, 0, 0x08, 0xCA }));
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[2], 0x0E);
    EXPECT_EQ(Send(*drive, Read10(0, 10), 20480).data, Pattern(0, 10, 2048));
    Result audio = Send(*drive, ReadCd(1150, 2, 0x10, 0, 1), 4704);
    EXPECT_EQ(audio.data, Pattern(1150, 2, 2352));
    Result pregapQ = Send(*drive, ReadCd(1100, 1, 0x00, 0x02), 16);
    EXPECT_EQ(pregapQ.data[1], 2);
    EXPECT_EQ(pregapQ.data[2], 0) << "index 0 in the pre-gap";
}

TEST_F(SessionAtOnce, BadCueSheetsAreRefused)
{
    auto with = [](size_t at, uint8_t value) {
        Bytes c = kCue;
        c[at] = value;
        return c;
    };
    struct Case {
        const char* what;
        Bytes cue;
        const char* sense;
    };
    const Case cases[] = {
        { "odd length", Bytes(kCue.begin(), kCue.end() - 3), "5/1A/00" },
        { "no lead-out", Bytes(kCue.begin(), kCue.end() - 8), "5/26/00" },
        { "unknown data form", with(11, 0x33), "5/26/00" },
        { "track 3 after 1", with(25, 0x03), "5/26/00" },
        { "audio form in a data track", with(11, 0x00), "5/26/00" },
        { "addresses going back", with(38, 0x0E), "5/26/00" },
        { "seconds out of range", with(46, 60), "5/26/00" },
        { "not at the start of the program area", with(14, 0x01), "5/26/00" },
        { "lead-in at index 1", with(2, 0x01), "5/26/00" },
        { "lead-in with data from the host", with(3, 0x10), "5/26/00" },
        { "lead-out with data from the host", with(43, 0x00), "5/26/00" },
        { "lead-out at index 0", with(42, 0x00), "5/26/00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(c.cue.size())), c.cue).sense(), c.sense) << c.what;
    // Without session-at-once in the page there is no cue sheet to send.
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(kCue.size())), kCue).sense(), "5/2C/00");
}

// The same layout with a media catalog number before the lead-in and an
// ISRC for the audio track: entries of characters, not of times.
Bytes CueWithCatalogAndIsrc()
{
    const Bytes catalog = {
        0x02, '1', '2', '3', '4', '5', '6', '7',  //
        0x02, '8', '9', '0', '1', '2', '3', 0x00, //
    };
    const Bytes isrc = {
        0x03, 0x02, 'N', 'L', 'A', 'B', 'C', '2', //
        0x03, 0x02, '4', '0', '0', '0', '0', '1', //
    };
    Bytes c = catalog;
    c.insert(c.end(), kCue.begin(), kCue.begin() + 24); // lead-in and track 1
    c.insert(c.end(), isrc.begin(), isrc.end());
    c.insert(c.end(), kCue.begin() + 24, kCue.end()); // track 2 and the lead-out
    return c;
}

TEST_F(SessionAtOnce, CatalogNumberAndIsrcEntriesAreTaken)
{
    Bytes cue = CueWithCatalogAndIsrc();
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(cue.size())), cue).good());
    WriteRange(-150, 0, 2048, true);
    WriteRange(0, 1000, 2048, false);
    WriteRange(1000, 1150, 2352, true);
    WriteRange(1150, 1650, 2352, false);
    WriteRange(1650, 2250, 2352, true);
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result toc = Send(*drive, ReadToc(0, false), 4096);
    EXPECT_EQ(toc.data,
        (Bytes { 0, 0x1A, 1, 2, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0x04, 0x7E, 0, 0x10, 0xAA, 0, 0, 0, 0x08, 0xCA }));
}

// The catalog number and the ISRC are recorded: one Q frame in a hundred
// of the program area carries each (ADR 2, ADR 3), laid out as ECMA-130
// 22.3.3 gives them, with the absolute frame number in BCD last.
TEST_F(SessionAtOnce, CatalogNumberAndIsrcAreCarriedInQ)
{
    Bytes cue = CueWithCatalogAndIsrc();
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(cue.size())), cue).good());
    WriteRange(-150, 0, 2048, true);
    WriteRange(0, 1000, 2048, false);
    WriteRange(1000, 1150, 2352, true);
    WriteRange(1150, 1650, 2352, false);
    WriteRange(1650, 2250, 2352, true);
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(drive->Layout().catalog, "1234567890123");
    EXPECT_EQ(drive->Layout().tracks[1].isrc, "NLABC2400001");
    // LBA 75 is absolute frame 225: the catalog, 13 BCD digits, AFRAME 00.
    Bytes mcn = Send(*drive, ReadCd(75, 1, 0x00, 0x02), 16).data;
    EXPECT_EQ(Bytes(mcn.begin(), mcn.begin() + 10), (Bytes { 0x42, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x30, 0x00, 0x00 }));
    // LBA 1225 is absolute frame 1375: N L A B C in six bits each (1Eh 1Ch
    // 11h 12h 13h), two zero bits, 2 4 0 0 0 0 1 in BCD, four zero bits,
    // AFRAME 25.
    Bytes isrc = Send(*drive, ReadCd(1225, 1, 0x00, 0x02), 16).data;
    EXPECT_EQ(Bytes(isrc.begin(), isrc.begin() + 10), (Bytes { 0x03, 0x79, 0xC4, 0x52, 0x4C, 0x24, 0x00, 0x00, 0x10, 0x25 }));
    // Neither in a pre-gap nor where a track begins.
    EXPECT_EQ(Send(*drive, ReadCd(1125, 1, 0x00, 0x02), 16).data[0] & 0x0F, 1) << "pre-gap";
}

// What drives refuse in the codes and the gaps of a cue sheet; raw data
// forms (2352-byte Mode 1 blocks) are taken.
TEST_F(SessionAtOnce, CodesAndGapsDrivesRefuse)
{
    const Bytes good = CueWithCatalogAndIsrc();
    auto with = [&](size_t at, uint8_t value) {
        Bytes c = good;
        c[at] = value;
        return c;
    };
    Bytes halfCatalog(good.begin() + 8, good.end());
    Bytes shortFirstPregap = kCue;
    shortFirstPregap[14] = 0x01; // track 1 INDEX 01 at 00:01:00
    Bytes noPregapAfterData = kCue;
    noPregapAfterData.erase(noPregapAfterData.begin() + 24, noPregapAfterData.begin() + 32); // no INDEX 00 for the audio track
    noPregapAfterData[30] = 0x0D; // INDEX 01 at 00:13:25 (LBA 850), where the data track ends
    noPregapAfterData[31] = 0x19;
    Bytes isrcOfData = good;
    for (size_t i = 0; i < 2; ++i)
        isrcOfData[40 + 8 * i + 1] = 0x01; // the ISRC names data track 1, before track 2's entries
    struct Case {
        const char* what;
        Bytes cue;
    };
    const Case cases[] = {
        { "a catalog digit that is none", with(3, 'X') },
        { "a catalog of one entry", halfCatalog },
        { "the catalog's last byte not zero", with(15, '4') },
        { "a lower-case ISRC letter", with(42, 'n') },
        { "a letter among the ISRC's digits", with(50, 'A') },
        { "a first pre-gap under two seconds", shortFirstPregap },
        { "audio right after data without a pre-gap", noPregapAfterData },
        { "an ISRC before the entries of another track", isrcOfData },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(c.cue.size())), c.cue).sense(), "5/26/00") << c.what;

    Bytes raw = kCue;
    raw[11] = raw[19] = 0x11; // track 1 as raw Mode 1 blocks
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(raw.size())), raw).good());
    WriteRange(-150, 0, 2352, true);
    Bytes sector(2352, 0);
    const Bytes user = Pattern(0, 1, 2048);
    std::copy(user.begin(), user.end(), sector.begin() + 16);
    ASSERT_TRUE(SendOut(*drive, Write10(0, 1), sector).good());
    EXPECT_EQ(SendOut(*drive, Write10(1, 1), Bytes(2048, 0)).sense(), "5/24/00") << "a raw track takes 2352-byte blocks";
}

TEST_F(SessionAtOnce, CatalogAndIsrcEntriesOutOfPlaceAreRefused)
{
    Bytes good = CueWithCatalogAndIsrc();
    Bytes lateCatalog(good.begin() + 16, good.end()); // catalog entries moved after the lead-out
    lateCatalog.insert(lateCatalog.end(), good.begin(), good.begin() + 16);
    Bytes isrcWithoutTrack = good;
    isrcWithoutTrack[16 + 24 + 1] = 0x00;                  // ISRC of "track 0"
    Bytes isrcFirst(good.begin() + 40, good.begin() + 48); // ISRC before even the lead-in
    isrcFirst.insert(isrcFirst.end(), kCue.begin(), kCue.end());
    for (const Bytes& c : { lateCatalog, isrcWithoutTrack, isrcFirst })
        EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(c.size())), c).sense(), "5/26/00");
}

TEST_F(SessionAtOnce, ACueSheetAloneChangesNothingOnTheDisc)
{
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(kCue.size())), kCue).good());
    ASSERT_TRUE(Send(*drive, { 0x1B, 0, 0, 0, 0x02, 0 }).good()); // eject
    ASSERT_TRUE(Send(*drive, { 0x1B, 0, 0, 0, 0x03, 0 }).good()); // load
    Send(*drive, TestUnitReady());
    Result open = Send(*drive, ReadTrackInfo(1, 0xFF), 4096);
    EXPECT_EQ(open.data[6] & 0xC0, 0x40) << "blank and not reserved";
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[2], 0x00);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    EXPECT_TRUE(WriteBlocks(0, 1, 2048).good()) << "track-at-once after all";
}

TEST_F(SessionAtOnce, TestWriteLeavesTheDiscBlank)
{
    WriteParams sim;
    sim.writeType = 2;
    sim.test = true;
    ASSERT_TRUE(SetWriteParams(*drive, sim).good());
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(kCue.size())), kCue).good());
    WriteRange(-150, 1000, 2048, true);
    WriteRange(1000, 2250, 2352, true);
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[2], 0x00) << "still empty";
}

// Raw reads follow the cue sheet: the Q sub-channel of a pre-gap says
// INDEX 0 with the relative time counting down to the track's INDEX 1,
// from there it counts up; the absolute time runs on from 00:00:00 at -150.
TEST_F(SessionAtOnce, QSubchannelFollowsTheCueSheet)
{
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(kCue.size())), kCue).good());
    WriteRange(-150, 1000, 2048, true);
    WriteRange(1000, 2250, 2352, true);
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    struct Row {
        int32_t lba;
        uint8_t controlAdr, track, index;
        uint8_t relative[3], absolute[3]; // BCD
    };
    const Row rows[] = {
        { -150, 0x41, 0x01, 0x00, { 0x00, 0x02, 0x00 }, { 0x00, 0x00, 0x00 } },
        { -1, 0x41, 0x01, 0x00, { 0x00, 0x00, 0x01 }, { 0x00, 0x01, 0x74 } },
        { 0, 0x41, 0x01, 0x01, { 0x00, 0x00, 0x00 }, { 0x00, 0x02, 0x00 } },
        { 999, 0x41, 0x01, 0x01, { 0x00, 0x13, 0x24 }, { 0x00, 0x15, 0x24 } },
        { 1000, 0x01, 0x02, 0x00, { 0x00, 0x02, 0x00 }, { 0x00, 0x15, 0x25 } },
        { 1149, 0x01, 0x02, 0x00, { 0x00, 0x00, 0x01 }, { 0x00, 0x17, 0x24 } },
        { 1150, 0x01, 0x02, 0x01, { 0x00, 0x00, 0x00 }, { 0x00, 0x17, 0x25 } },
        { 2249, 0x01, 0x02, 0x01, { 0x00, 0x14, 0x49 }, { 0x00, 0x31, 0x74 } },
    };
    for (const Row& r : rows) {
        Result q = Send(*drive, ReadCd(r.lba, 1, 0x00, 0x02), 16);
        ASSERT_TRUE(q.good()) << r.lba << " " << q.sense();
        EXPECT_EQ(Bytes(q.data.begin(), q.data.begin() + 10),
            (Bytes { r.controlAdr, r.track, r.index, r.relative[0], r.relative[1], r.relative[2], 0, r.absolute[0], r.absolute[1],
                r.absolute[2] }))
            << r.lba;
    }
}

// The disc type the TOC gives the session is the write parameters page's
// session format, not a guess from the first track.
TEST_F(SessionAtOnce, SessionFormatComesFromThePage)
{
    for (uint8_t format : { uint8_t(0x00), uint8_t(0x20) }) {
        drive.reset();
        std::filesystem::remove(Path("disc.svd"));
        Load(Profile::CdR);
        WriteParams sao;
        sao.writeType = 2;
        sao.sessionFormat = format;
        ASSERT_TRUE(SetWriteParams(*drive, sao).good());
        Bytes cue = kCue;
        cue[3] = format == 0x20 ? 0x14 : 0x24; // the lead-in's form says the other
        ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(cue.size())), cue).good());
        WriteRange(-150, 1000, 2048, true);
        WriteRange(1000, 2250, 2352, true);
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        EXPECT_EQ(drive->Layout().sessions.at(0).format, format);
        EXPECT_EQ(Send(*drive, ReadDiscInfo(), 4096).data[8], format) << "disc type";
    }
}

} // namespace

namespace {

// A lead-in whose R-W the host sends (CD-TEXT, data form 41h): writing
// starts at the lead-in's first block with 96 bytes a block and runs up to
// the first pre-gap; no other entry may ask for host sub-channel.
TEST_F(SessionAtOnce, LeadInRwFromTheHostComesFirst)
{
    Bytes cue = kCue;
    cue[3] = 0x54;
    ASSERT_TRUE(SendOut(*drive, SendCueSheetCdb(uint32_t(cue.size())), cue).good());
    EXPECT_EQ(SendOut(*drive, Write10(-150, 1), Bytes(2048, 0)).sense(), "5/21/02") << "the lead-in comes first";
    EXPECT_EQ(SendOut(*drive, Write10(-151, 2), Bytes(192, 0)).sense(), "5/21/02");
    for (int32_t lba = -4650; lba < -150; lba += 300)
        ASSERT_TRUE(SendOut(*drive, Write10(lba, 300), Bytes(96 * 300, 0)).good()) << lba;
    EXPECT_EQ(SendOut(*drive, Write10(-150, 1), Bytes(96, 0)).sense(), "5/24/00") << "the pre-gap takes 2048-byte blocks";
    ASSERT_TRUE(SendOut(*drive, Write10(-150, 10), Bytes(20480, 0)).good());
}

TEST_F(SessionAtOnce, HostSubChannelOnlyForTheLeadInRw)
{
    Bytes sub = kCue;
    sub[8 + 3] = 0x50;
    EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(sub.size())), sub).sense(), "5/26/00") << "a track's sub-channel";
    Bytes raw = kCue;
    raw[3] = 0xD4;
    EXPECT_EQ(SendOut(*drive, SendCueSheetCdb(uint32_t(raw.size())), raw).sense(), "5/26/00") << "raw P-W for the lead-in";
}

} // namespace
