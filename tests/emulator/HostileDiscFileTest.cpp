// Disc files come from anyone: a file whose checksums are right but whose
// layout does not fit its slots is refused when opened, a read-only file is
// a write-protected disc, and commands with hostile addresses are answered
// without arithmetic going out of range.
#include "DriveHarness.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "sorvanvr/DiscFile.h"

using namespace vrtest;
using sorvanvr::DiscLayout;
using sorvanvr::Profile;
using sorvanvr::SlotGeometry;
using sorvanvr::TrackStatus;

namespace {

void PutLe(Bytes& b, size_t at, size_t n, uint64_t v)
{
    for (size_t i = 0; i < n; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A disc file written byte by byte: the header with its CRC and one journal
// record holding `payload`, whatever the slots and the layout say.
void WriteDiscFile(const std::string& path, const SlotGeometry& g, const Bytes& payload, int64_t journalShift = 0)
{
    Bytes h(4096, 0);
    std::memcpy(h.data(), "SVRDISC", 8);
    PutLe(h, 8, 4, 1);
    PutLe(h, 12, 4, g.slotSize);
    PutLe(h, 16, 4, uint32_t(g.slotBase));
    PutLe(h, 20, 4, g.slotCount);
    PutLe(h, 24, 8, 4096);
    // A shift puts the journal (and its offset in the header) elsewhere.
    uint64_t journal = uint64_t(int64_t(4096 + uint64_t(g.slotCount) * g.slotSize) + journalShift);
    PutLe(h, 32, 8, journal);
    PutLe(h, 40, 4, sorvanvr::Crc32(h.data(), 40));
    Bytes rec(20 + payload.size(), 0);
    std::memcpy(rec.data(), "SVRJ", 4);
    PutLe(rec, 4, 8, 1);
    PutLe(rec, 12, 4, payload.size());
    std::copy(payload.begin(), payload.end(), rec.begin() + 20);
    uint32_t crc = sorvanvr::Crc32(rec.data() + 4, 12);
    PutLe(rec, 16, 4, sorvanvr::Crc32(payload.data(), payload.size(), crc));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    out.seekp(std::streamoff(journal));
    out.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(rec.size()));
}

// A recorded CD-R: one closed session, a 1000-block Mode 1 track.
DiscLayout RecordedCd()
{
    DiscLayout d = DiscLayout::Blank(Profile::CdR, 20000);
    d.tracks[0].end = 1000;
    d.tracks[0].fixedEnd = 1002;
    d.tracks[0].status = TrackStatus::Complete;
    d.tracks[0].modeFixed = true;
    d.sessions[0].closed = true;
    d.sessions[0].leadOut = 1002;
    d.status = sorvanvr::DiscStatus::Complete;
    d.appendable = false;
    return d;
}

struct HostileCase {
    const char* name;
    std::function<void(DiscLayout&, SlotGeometry&)> spoil;
    const char* reason = ""; // what the refusal says, when the row checks it
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileLayout : public DriveTest, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileLayout, IsRefusedWhenTheFileIsOpened)
{
    DiscLayout d = RecordedCd();
    SlotGeometry g = SlotGeometry::For(d.profile, d.capacity);
    GetParam().spoil(d, g);
    WriteDiscFile(Path("hostile.svd"), g, d.Serialize());
    std::string err;
    EXPECT_FALSE(sorvanvr::DiscFile::Open(Path("hostile.svd"), &err));
    EXPECT_NE(err.find("hostile.svd"), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
    sorvanvr::VirtualDrive drive;
    EXPECT_FALSE(drive.InsertDisc(Path("hostile.svd"), &err));
    EXPECT_FALSE(drive.HasMedium());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileLayout,
    ::testing::Values(HostileCase { "DvdProfileOverCdSlots", [](DiscLayout& d, SlotGeometry&) { d.profile = Profile::DvdR; } },
        HostileCase { "CdProfileOverDvdSlots", [](DiscLayout& d, SlotGeometry& g) { g = SlotGeometry::For(Profile::DvdR, d.capacity); } },
        HostileCase { "UnknownProfile", [](DiscLayout& d, SlotGeometry&) { d.profile = Profile(0x0043); } },
        HostileCase { "SlotsForAnotherCapacity", [](DiscLayout& d, SlotGeometry&) { d.capacity = 30000; } },
        HostileCase { "CapacityBeyondTheMedium",
            [](DiscLayout& d, SlotGeometry& g) {
                d.capacity = 449851;
                g = SlotGeometry::For(d.profile, 20000);
            } },
        HostileCase { "TrackNearInt32Max",
            [](DiscLayout& d, SlotGeometry&) {
                d.tracks[0].end = INT32_MAX - 2;
                d.tracks[0].fixedEnd = INT32_MAX;
                d.sessions[0].leadOut = INT32_MAX;
            } },
        HostileCase { "TrackNearInt32Min", [](DiscLayout& d, SlotGeometry&) { d.tracks[0].pregapStart = INT32_MIN; } },
        HostileCase { "TrackPastTheCapacity",
            [](DiscLayout& d, SlotGeometry&) {
                d.tracks[0].end = 30000;
                d.tracks[0].fixedEnd = 30002;
                d.sessions[0].leadOut = 30002;
            } },
        HostileCase { "TrackRunningBackwards", [](DiscLayout& d, SlotGeometry&) { d.tracks[0].end = -10; } },
        HostileCase { "TracksOverlapping",
            [](DiscLayout& d, SlotGeometry&) {
                auto t = d.tracks[0];
                t.number = 2;
                t.pregapStart = 500;
                t.start = 600;
                d.tracks.push_back(t);
            } },
        HostileCase { "TrackNumberZero", [](DiscLayout& d, SlotGeometry&) { d.tracks[0].number = 0; } },
        HostileCase { "TrackNumbersWithAGap",
            [](DiscLayout& d, SlotGeometry&) {
                auto t = d.tracks[0];
                t.number = 3;
                t.pregapStart = 1002;
                t.start = t.end = 1152;
                t.status = TrackStatus::Invisible;
                d.tracks.push_back(t);
                d.sessions[0].closed = false;
            } },
        HostileCase { "SessionNumbered255",
            [](DiscLayout& d, SlotGeometry&) {
                d.sessions[0].number = 255;
                d.tracks[0].session = 255;
            } },
        HostileCase { "TrackInAMissingSession", [](DiscLayout& d, SlotGeometry&) { d.tracks[0].session = 2; } },
        HostileCase { "HundredSessions",
            [](DiscLayout& d, SlotGeometry&) {
                for (uint8_t n = 2; n <= 100; ++n) {
                    sorvanvr::SessionRecord s = d.sessions[0];
                    s.number = n;
                    d.sessions.push_back(s);
                }
            } },
        HostileCase { "OpenSessionBeforeAClosedOne",
            [](DiscLayout& d, SlotGeometry&) {
                d.sessions.push_back(d.sessions[0]);
                d.sessions[1].number = 2;
                d.sessions[0].closed = false;
            } },
        HostileCase { "LeadOutBeforeTheTrackEnds", [](DiscLayout& d, SlotGeometry&) { d.sessions[0].leadOut = 10; } },
        HostileCase { "IndexOutsideTheTrack", [](DiscLayout& d, SlotGeometry&) { d.tracks[0].indices = { 5000 }; } },
        HostileCase { "SessionFormatUnknown", [](DiscLayout& d, SlotGeometry&) { d.sessions[0].format = 0x77; } },
        HostileCase { "TwoIndexMarksAtOneAddress",
            [](DiscLayout& d, SlotGeometry&) {
                d.tracks[0].indices = { 500, 500 };
            },
            "track 1 has an index at 500" },
        HostileCase { "OpenSessionMarkedNextSessionAllowed",
            [](DiscLayout& d, SlotGeometry&) {
                d.sessions[0].closed = false;
                d.sessions[0].nextAllowed = true;
                d.status = sorvanvr::DiscStatus::Incomplete;
                d.appendable = true;
            },
            "session 1 allows a next session but is open" },
        HostileCase { "TrackInAnEarlierSessionThanTheOneBefore",
            [](DiscLayout& d, SlotGeometry&) {
                // Session 1 closed for a next one, session 2 holding track 2,
                // then track 3 said to be in session 1 again.
                d.sessions[0].nextAllowed = true;
                sorvanvr::SessionRecord s2;
                s2.number = 2;
                s2.closed = true;
                s2.leadOut = 13002;
                s2.nextAllowed = true;
                d.sessions.push_back(s2);
                sorvanvr::SessionRecord s3;
                s3.number = 3;
                d.sessions.push_back(s3);
                auto t2 = d.tracks[0];
                t2.number = 2;
                t2.session = 2;
                t2.pregapStart = 12252;
                t2.start = 12402;
                t2.end = 13000;
                t2.fixedEnd = 13002;
                d.tracks.push_back(t2);
                auto t3 = t2;
                t3.number = 3;
                t3.session = 1;
                t3.pregapStart = 15000;
                t3.start = 15150;
                t3.end = t3.fixedEnd = 15200;
                d.tracks.push_back(t3);
                d.status = sorvanvr::DiscStatus::Incomplete;
                d.appendable = true;
            },
            "track 3 in session 1" }),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// The journal lies right after the slots; a header that puts it anywhere
// else (inside the slots, past them) is damaged, even with a valid record
// there.
TEST_F(HostileLayout, AJournalOffsetOutsideItsPlaceIsRefused)
{
    const DiscLayout d = RecordedCd();
    const SlotGeometry g = SlotGeometry::For(d.profile, d.capacity);
    for (int64_t shift : { int64_t(-2352), int64_t(-2352) * 1000, int64_t(8), int64_t(2352) }) {
        SCOPED_TRACE(shift);
        WriteDiscFile(Path("hostile.svd"), g, d.Serialize(), shift);
        std::string err;
        EXPECT_FALSE(sorvanvr::DiscFile::Open(Path("hostile.svd"), &err));
        EXPECT_NE(err.find("damaged virtual disc header"), std::string::npos) << err;
        std::filesystem::remove(Path("hostile.svd"));
    }
    WriteDiscFile(Path("hostile.svd"), g, d.Serialize());
    std::string err;
    EXPECT_TRUE(sorvanvr::DiscFile::Open(Path("hostile.svd"), &err)) << err;
}

TEST_F(HostileLayout, TheUnspoiledFileOpensAndReads)
{
    // The file writer above is right: without a spoiler the disc opens.
    DiscLayout d = RecordedCd();
    WriteDiscFile(Path("fine.svd"), SlotGeometry::For(d.profile, d.capacity), d.Serialize());
    sorvanvr::VirtualDrive drive;
    std::string err;
    ASSERT_TRUE(drive.InsertDisc(Path("fine.svd"), &err)) << err;
    Send(drive, TestUnitReady());
    EXPECT_TRUE(Send(drive, Read10(0, 1), 2048).good());
    EXPECT_TRUE(Send(drive, ReadToc(2, false), 4096).good());
}

class HostileCommands : public DriveTest { };

// Addresses near the ends of the 32-bit range: answered 5/21/00, with no
// signed overflow on the way (the sanitizer build checks that).
TEST_F(HostileCommands, AddressesAtTheEndsOfTheRangeAreOutOfRange)
{
    Load(Profile::CdR, 20000);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(WriteBlocks(0, 10, 2048).good());
    for (int32_t lba : { INT32_MAX, INT32_MAX - 5, INT32_MIN, -151 }) {
        EXPECT_EQ(Send(*drive, Read10(lba, 10), 20480).sense(), "5/21/00") << lba;
        EXPECT_EQ(Send(*drive, ReadCd(lba, 10, 0xF8), 10 * 2352).sense(), "5/21/00") << lba;
        EXPECT_EQ(SendOut(*drive, Write10(lba, 10), Pattern(0, 10, 2048)).key, 5) << lba;
        EXPECT_FALSE(Send(*drive, ReadTrackInfo(0, uint32_t(lba)), 4096).good()) << lba;
    }
}

class ReadOnlyDisc : public DriveTest {
protected:
    // A recorded CD-R, then reopened read-only.
    void Prepare()
    {
        Load(Profile::CdRw, 20000);
        ASSERT_TRUE(SetWriteParams(*drive, { .multi = 3 }).good());
        ASSERT_TRUE(WriteBlocks(0, 20, 2048).good());
        ASSERT_TRUE(Send(*drive, SyncCache()).good());
        drive.reset();
        before = FileBytes();
        drive = std::make_unique<sorvanvr::VirtualDrive>();
        std::string err;
        ASSERT_TRUE(drive->InsertDisc(Path("disc.svd"), &err, sorvanvr::DiscFile::Access::ReadOnly)) << err;
        Send(*drive, TestUnitReady());
    }
    std::string FileBytes() const
    {
        std::ifstream in(Path("disc.svd"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string before;
};

TEST_F(ReadOnlyDisc, ReadsAndRefusesEveryWriteAsWriteProtected)
{
    Prepare();
    EXPECT_EQ(Send(*drive, Read10(0, 20), 20 * 2048).data, Pattern(0, 20, 2048));
    EXPECT_TRUE(Send(*drive, ReadToc(0, false), 4096).good());
    EXPECT_TRUE(Send(*drive, ReadDiscInfo(), 4096).good());
    EXPECT_EQ(SendOut(*drive, Write10(172, 10), Pattern(172, 10, 2048)).sense(), "7/27/00");
    EXPECT_EQ(Send(*drive, CloseTrackSession(2)).sense(), "7/27/00");
    EXPECT_EQ(Send(*drive, ReserveTrack(100)).sense(), "7/27/00");
    EXPECT_EQ(Send(*drive, { 0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).sense(), "7/27/00") << "BLANK";
    EXPECT_TRUE(Send(*drive, SyncCache()).good()) << "nothing buffered";
    drive.reset();
    EXPECT_EQ(FileBytes(), before) << "the file is untouched";
}

TEST_F(ReadOnlyDisc, AFileThatCannotBeWrittenOpensReadOnly)
{
    Load(Profile::CdR, 20000);
    drive.reset();
    ASSERT_EQ(::chmod(Path("disc.svd").c_str(), 0444), 0);
    std::string err;
    auto f = sorvanvr::DiscFile::Open(Path("disc.svd"), &err);
    ASSERT_TRUE(f) << err;
    // Root may write any file: then it is opened for writing as before.
    EXPECT_EQ(f->readOnly(), ::geteuid() != 0);
    auto ro = sorvanvr::DiscFile::Open(Path("disc.svd"), &err, sorvanvr::DiscFile::Access::ReadOnly);
    ASSERT_TRUE(ro) << err;
    EXPECT_TRUE(ro->readOnly());
    EXPECT_FALSE(ro->commit(ro->layout()));
}

TEST(CommandLog, IsABoundedRingWithoutDataByDefault)
{
    sorvanvr::VirtualDrive drive;
    std::string err;
    ASSERT_TRUE(drive.InsertBlank(Profile::DvdPlusRw, 4096, &err)) << err;
    const size_t commands = sorvanvr::DriveKnobs::kBriefLogCommands * 3 + 7;
    for (size_t i = 0; i < commands; ++i)
        Send(drive, { 0x12, 0, 0, 0, uint8_t(i % 200 + 5), 0 }, 255);
    SendOut(drive, ModeSelect10(8), Bytes(8, 0));
    auto log = drive.Log();
    ASSERT_EQ(log.size(), sorvanvr::DriveKnobs::kBriefLogCommands);
    EXPECT_EQ(log.back().cdb[0], 0x55) << "the newest last";
    EXPECT_TRUE(log.back().dataOut.empty()) << "no data kept";
    EXPECT_EQ(log.front().cdb[4], uint8_t((commands - sorvanvr::DriveKnobs::kBriefLogCommands + 1) % 200 + 5)) << "the oldest kept first";

    auto knobs = drive.Knobs();
    knobs.fullLog = true;
    drive.SetKnobs(knobs);
    drive.ClearLog();
    SendOut(drive, ModeSelect10(8), Bytes(8, 0));
    log = drive.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].dataOut, Bytes(8, 0)) << "the full log keeps the data";
}

} // namespace
