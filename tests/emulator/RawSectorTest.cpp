// READ CD returns sectors a real disc carries: checked against reference
// sectors made by independent encoders, and the Q sub-channel against
// reference frames.
#include "DriveHarness.h"

#include <fstream>
#include <sstream>

#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/CdSector.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

struct Vector {
    std::string file;
    bool mode2 = false;
    int32_t lba = 0;
    Bytes raw;
};

std::vector<Vector> LoadVectors()
{
    std::vector<Vector> v;
    std::ifstream manifest(std::string(SORVANVR_VECTORS_DIR) + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string file, type, msf, frames;
        in >> file >> type >> msf >> frames;
        if (type != "mode1" && type != "mode2form1")
            continue;
        Vector x;
        x.file = file;
        x.mode2 = type == "mode2form1";
        x.lba = std::stoi(frames) - 150;
        std::ifstream f(std::string(SORVANVR_VECTORS_DIR) + "/" + file, std::ios::binary);
        x.raw.assign(std::istreambuf_iterator<char>(f), {});
        if (x.raw.size() == 2352)
            v.push_back(std::move(x));
    }
    return v;
}

class RawSectors : public DriveTest {
protected:
    // A pressed CD with one data track covering the vector's address, whose
    // only stored block is the vector with its sync, header, EDC and ECC
    // wiped: everything READ CD returns beyond the data is the drive's own.
    sorvanvr::VirtualDrive& PressedWith(const Vector& v)
    {
        sorvanvr::DiscLayout d;
        d.profile = Profile::CdRom;
        d.capacity = 449850;
        d.status = sorvanvr::DiscStatus::Complete;
        sorvanvr::SessionRecord s;
        s.closed = true;
        s.leadOut = 449850;
        s.format = v.mode2 ? 0x20 : 0x00;
        d.sessions.push_back(s);
        sorvanvr::TrackRecord t;
        t.mode = v.mode2 ? sorvanvr::TrackMode::Mode2 : sorvanvr::TrackMode::Mode1;
        t.modeFixed = true;
        t.pregapStart = -150;
        t.start = 0;
        t.end = t.fixedEnd = 449850;
        t.status = sorvanvr::TrackStatus::Complete;
        d.tracks.push_back(t);
        std::string err;
        std::string path = Path(v.file + ".svd");
        auto f = sorvanvr::DiscFile::Create(path, d, &err);
        EXPECT_TRUE(f) << err;
        Bytes slot = v.raw;
        std::fill(slot.begin(), slot.begin() + 16, 0);
        size_t dataEnd = v.mode2 ? 2072 : 2064;
        std::fill(slot.begin() + long(dataEnd), slot.end(), 0);
        EXPECT_TRUE(f->writeSlots(v.lba, 1, slot.data()));
        EXPECT_TRUE(f->commit(d));
        f.reset();
        drive = std::make_unique<sorvanvr::VirtualDrive>();
        EXPECT_TRUE(drive->InsertDisc(path, &err)) << err;
        Send(*drive, TestUnitReady());
        return *drive;
    }
};

TEST_F(RawSectors, EveryReferenceSectorComesBackByteForByte)
{
    auto vectors = LoadVectors();
    ASSERT_EQ(vectors.size(), 24u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.file);
        auto& d = PressedWith(v);
        Result all = Send(d, ReadCd(v.lba, 1, 0xF8), 2352);
        ASSERT_TRUE(all.good()) << all.sense();
        EXPECT_EQ(all.data, v.raw);
        // The sector type check and field selection.
        uint8_t type = v.mode2 ? 4 : 2;
        EXPECT_TRUE(Send(d, ReadCd(v.lba, 1, 0xF8, 0, type), 2352).good());
        EXPECT_EQ(Send(d, ReadCd(v.lba, 1, 0xF8, 0, v.mode2 ? 2 : 4), 2352).sense(), "5/64/00");
        Result user = Send(d, ReadCd(v.lba, 1, 0x10), 2352);
        size_t from = v.mode2 ? 24 : 16;
        EXPECT_EQ(user.data, Bytes(v.raw.begin() + long(from), v.raw.begin() + long(from) + 2048));
        Result headers = Send(d, ReadCd(v.lba, 1, 0xE0), 2352);
        EXPECT_EQ(headers.data, Bytes(v.raw.begin(), v.raw.begin() + (v.mode2 ? 24 : 16)));
        if (v.lba >= 0) {
            Result cooked = Send(d, Read10(v.lba, 1), 2048);
            EXPECT_EQ(cooked.data, user.data);
        }
        drive.reset();
    }
}

TEST_F(RawSectors, TrackAtOnceWritesReadBackAsReferenceSectors)
{
    auto vectors = LoadVectors();
    auto find = [&](const std::string& name) -> const Vector& {
        for (const auto& v : vectors)
            if (v.file == name)
                return v;
        static Vector none;
        ADD_FAILURE() << name;
        return none;
    };
    Load(Profile::CdR);
    // Mode 1: zero user data at LBA 0.
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(SendOut(*drive, Write10(0, 1), Bytes(2048, 0)).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    EXPECT_EQ(Send(*drive, ReadCd(0, 1, 0xF8), 2352).data, find("mode1_00_00-02-00_zeros.bin").raw);

    // Mode 2 Form 1 with the page's sub-header 00 00 08 00, 16 blocks in
    // from the start of track 2.
    WriteParams xa;
    xa.blockType = 10;
    xa.sessionFormat = 0x20;
    xa.sub[2] = 0x08;
    ASSERT_TRUE(SetWriteParams(*drive, xa).good());
    const int32_t start = 1 + 2 + 150;
    ASSERT_TRUE(SendOut(*drive, Write10(start, 17), Bytes(17 * 2048, 0)).good());
    Result r = Send(*drive, ReadCd(start + 16, 1, 0xF8), 2352);
    ASSERT_TRUE(r.good());
    Bytes expected = find("mode2form1_00_00-02-16_zeros_sub00000800.bin").raw;
    // Same sector at another address: only the header's MSF differs, and
    // Form 1 leaves the header out of EDC and parity.
    EXPECT_EQ(Bytes(r.data.begin() + 16, r.data.end()), Bytes(expected.begin() + 16, expected.end()));
    EXPECT_EQ(r.data[15], 2);
}

TEST_F(RawSectors, SubChannelQMatchesReferenceFrames)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(SendOut(*drive, Write10(0, 2), Bytes(2 * 2048, 0)).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    struct Case {
        int32_t lba;
        Bytes q; // 12 bytes as a disc carries them
        bool p;
    };
    const Case cases[] = {
        { 0, { 0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32 }, false },
    };
    for (const auto& c : cases) {
        Result q16 = Send(*drive, ReadCd(c.lba, 1, 0x00, 0x02), 16);
        ASSERT_TRUE(q16.good()) << q16.sense();
        ASSERT_EQ(q16.data.size(), 16u);
        EXPECT_EQ(Bytes(q16.data.begin(), q16.data.begin() + 12), c.q);
        Result pw = Send(*drive, ReadCd(c.lba, 1, 0x00, 0x01), 96);
        ASSERT_EQ(pw.data.size(), 96u);
        Bytes q(12, 0);
        for (int bit = 0; bit < 96; ++bit)
            if (pw.data[size_t(bit)] & 0x40)
                q[size_t(bit / 8)] |= uint8_t(0x80 >> (bit % 8));
        EXPECT_EQ(q, c.q);
        int pBits = 0;
        for (uint8_t b : pw.data)
            pBits += (b >> 7) & 1;
        EXPECT_EQ(pBits > 48, c.p);
        Result both = Send(*drive, ReadCd(c.lba, 1, 0xF8, 0x02), 2352 + 16);
        EXPECT_EQ(both.data.size(), 2352u + 16u);
    }
}

TEST_F(RawSectors, AudioPregapCarriesIndexZeroCountingDown)
{
    Load(Profile::CdR);
    WriteParams audio;
    audio.trackMode = 0;
    audio.blockType = 0;
    ASSERT_TRUE(SetWriteParams(*drive, audio).good());
    ASSERT_TRUE(SendOut(*drive, Write10(0, 1), Bytes(2352, 0)).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    Result q16 = Send(*drive, ReadCd(-149, 1, 0x00, 0x02), 16);
    ASSERT_TRUE(q16.good()) << q16.sense();
    EXPECT_EQ(
        Bytes(q16.data.begin(), q16.data.begin() + 12), (Bytes { 0x01, 0x01, 0x00, 0x00, 0x01, 0x74, 0x00, 0x00, 0x00, 0x01, 0xBA, 0x98 }));
    Result audioRaw = Send(*drive, ReadCd(0, 1, 0xF8, 0, 1), 2352);
    EXPECT_EQ(audioRaw.data, Bytes(2352, 0));
    EXPECT_EQ(Send(*drive, ReadCd(0, 1, 0xF8, 0, 2), 2352).sense(), "5/64/00");
}

TEST_F(RawSectors, InvalidSelectionsAreRefused)
{
    // The second sector is a run-out block: readable here, so that only the
    // room for it is judged.
    sorvanvr::DriveKnobs friendly;
    friendly.readableRunOut = true;
    Load(Profile::CdR, 0, friendly);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    ASSERT_TRUE(SendOut(*drive, Write10(0, 1), Bytes(2048, 0)).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    struct Case {
        Bytes cdb;
        const char* sense;
    };
    const Case cases[] = {
        { ReadCd(0, 1, 0xF8, 0, 6), "5/24/00" },  // reserved sector type
        { ReadCd(0, 1, 0xF8 | 0x06), "5/24/00" }, // reserved error field
        { ReadCd(0, 1, 0xF8, 0x03), "5/24/00" },  // reserved sub-channel
        { ReadCd(0, 1, 0x90), "5/24/00" },        // sync without header
        { ReadCd(500, 1, 0xF8), "5/21/00" },      // nothing recorded there
        { ReadCd(0, 2, 0xF8), "5/24/00" },        // two sectors into room for one
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(*drive, c.cdb, 4096).sense(), c.sense);
    EXPECT_EQ(Send(*drive, ReadCd(0, 1, 0xFA), 4096).data.size(), 2352u + 294u) << "C2 error pointers";
}

// A pressed disc stores each Mode 1 sector whole, encoded once when it was
// pressed, and raw reads hand the slots out as they are: they must be the
// reference sectors. A slot that changes afterwards (written whole with the
// old parity still in it, its user bytes alone written, or discarded) is
// encoded again from what it holds: never the stale parity.
TEST_F(RawSectors, ParityStoredAtPressingIsNeverHandedOutForChangedBytes)
{
    auto vectors = LoadVectors();
    auto find = [&](const std::string& name) -> const Vector& {
        for (const auto& v : vectors)
            if (v.file == name)
                return v;
        static Vector none;
        ADD_FAILURE() << name;
        return none;
    };
    auto userOf = [](const Vector& v) { return Bytes(v.raw.begin() + 16, v.raw.begin() + 16 + 2048); };
    const Vector& ff0 = find("mode1_01_00-02-00_ff.bin");
    const Vector& random1 = find("mode1_03_00-02-01_random_seed2.bin");
    const Vector& random75 = find("mode1_06_00-03-00_random_seed3.bin");
    const Vector& incr4349 = find("mode1_07_00-59-74_incr.bin");
    const int32_t blocks = 4351;

    enum class Change { WholeSlot, UserBytes, Discard };
    struct Case {
        const char* name;
        Change change;
        const Vector& after; // what the changed slot must read as
        uint8_t pressed;     // the byte its user data is pressed with
    };
    const Case cases[] = {
        { "written whole over its old parity", Change::WholeSlot, find("mode1_05_00-02-74_ff.bin"), 0x00 },
        { "its user bytes written", Change::UserBytes, find("mode1_08_01-00-00_zeros.bin"), 0x33 },
        { "discarded", Change::Discard, find("mode1_04_00-02-16_zeros.bin"), 0x77 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes iso(size_t(blocks) * 2048);
        for (size_t i = 0; i < iso.size(); ++i)
            iso[i] = uint8_t(i * 7 + i / 2048);
        for (const Vector* v : { &ff0, &random1, &random75, &incr4349 }) {
            const Bytes user = userOf(*v);
            std::copy(user.begin(), user.end(), iso.begin() + long(v->lba) * 2048);
        }
        const int32_t lba = c.after.lba;
        std::fill(iso.begin() + long(lba) * 2048, iso.begin() + long(lba + 1) * 2048, c.pressed);
        const std::string name = "pressed-" + std::to_string(int(c.change));
        std::ofstream(Path(name + ".iso"), std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), long(iso.size()));
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportIso(Path(name + ".iso"), Profile::CdRom, Path(name + ".svd"), &err)) << err;

        auto readRaw = [&](int32_t at) {
            sorvanvr::VirtualDrive d;
            EXPECT_TRUE(d.InsertDisc(Path(name + ".svd"), &err, sorvanvr::DiscFile::Access::ReadOnly)) << err;
            Send(d, TestUnitReady());
            Result r = Send(d, ReadCd(at, 1, 0xF8), 2352);
            EXPECT_TRUE(r.good()) << r.sense();
            return r.data;
        };
        for (const Vector* v : { &ff0, &random1, &random75, &incr4349 })
            EXPECT_EQ(readRaw(v->lba), v->raw) << v->file;
        const Bytes before = readRaw(lba);
        EXPECT_TRUE(sorvanvr::cd::CheckMode1(before.data()));
        EXPECT_NE(before, c.after.raw);

        {
            auto f = sorvanvr::DiscFile::Open(Path(name + ".svd"), &err, sorvanvr::DiscFile::Access::ReadWrite);
            ASSERT_TRUE(f) << err;
            EXPECT_TRUE(f->parityStored());
            const Bytes user = userOf(c.after);
            switch (c.change) {
            case Change::WholeSlot: {
                Bytes slot(2352);
                ASSERT_TRUE(f->readSlots(lba, 1, slot.data()));
                std::copy(user.begin(), user.end(), slot.begin() + 16); // the parity of the old bytes stays
                ASSERT_TRUE(f->writeSlots(lba, 1, slot.data()));
                break;
            }
            case Change::UserBytes:
                ASSERT_TRUE(f->writeUserBytes(lba, 1, user.data()));
                break;
            case Change::Discard:
                f->discard(lba, 1);
                break;
            }
            EXPECT_FALSE(f->parityStored());
            // A later commit of the layout as the drive holds it does not
            // bring the stored parity back.
            sorvanvr::DiscLayout layout = f->layout();
            layout.parityStored = true;
            ASSERT_TRUE(f->commit(layout));
            EXPECT_FALSE(f->parityStored());
        }
        auto reopened = sorvanvr::DiscFile::Open(Path(name + ".svd"), &err, sorvanvr::DiscFile::Access::ReadOnly);
        ASSERT_TRUE(reopened) << err;
        EXPECT_FALSE(reopened->parityStored());
        reopened.reset();
        EXPECT_EQ(readRaw(lba), c.after.raw);
        EXPECT_EQ(readRaw(random75.lba), random75.raw) << "the slots that did not change";
    }
}

// A pressed disc's raw reads, many sectors at once and across the start of
// its track, are the sectors the encoder makes from its data (the pre-gap's
// zero data included, which pressing does not store); the fault knobs act
// on them as on any other disc.
TEST_F(RawSectors, APressedDiscReadsManySectorsAsTheEncoderMakesThem)
{
    const int32_t blocks = 1000;
    Bytes iso(size_t(blocks) * 2048);
    for (size_t i = 0; i < iso.size(); ++i)
        iso[i] = uint8_t(i * 13 + i / 2048);
    std::ofstream(Path("p.iso"), std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), long(iso.size()));
    std::string err;
    ASSERT_TRUE(sorvanvr::ImportIso(Path("p.iso"), Profile::CdRom, Path("p.svd"), &err)) << err;
    auto expected = [&](int32_t lba) {
        Bytes user(2048, 0), raw(2352);
        if (lba >= 0)
            std::copy(iso.begin() + long(lba) * 2048, iso.begin() + long(lba + 1) * 2048, user.begin());
        sorvanvr::cd::EncodeMode1(lba, user.data(), raw.data());
        return raw;
    };
    sorvanvr::DriveKnobs knobs;
    knobs.corrupted = { 500 };
    knobs.unreadable = { 900 };
    sorvanvr::VirtualDrive d(knobs);
    ASSERT_TRUE(d.InsertDisc(Path("p.svd"), &err, sorvanvr::DiscFile::Access::ReadOnly)) << err;
    Send(d, TestUnitReady());
    struct Read {
        int32_t lba;
        uint32_t count;
    };
    for (const Read r : { Read { -150, 448 }, Read { 0, 448 }, Read { 448, 400 }, Read { 999, 1 } }) {
        SCOPED_TRACE(r.lba);
        const Result got = Send(d, ReadCd(r.lba, r.count, 0xF8), r.count * 2352);
        ASSERT_TRUE(got.good()) << got.sense();
        ASSERT_EQ(got.data.size(), size_t(r.count) * 2352);
        for (uint32_t i = 0; i < r.count; ++i) {
            const int32_t lba = r.lba + int32_t(i);
            const Bytes one(got.data.begin() + long(i) * 2352, got.data.begin() + long(i + 1) * 2352);
            if (lba == 500) {
                EXPECT_FALSE(sorvanvr::cd::CheckMode1(one.data())) << "the corrupted sector";
                continue;
            }
            ASSERT_EQ(one, expected(lba)) << "sector " << lba;
        }
    }
    const Result failed = Send(d, ReadCd(850, 100, 0xF8), 100 * 2352);
    EXPECT_EQ(failed.sense(), "3/11/00");
    EXPECT_EQ(failed.data.size(), 50u * 2352u) << "the sectors before the unreadable one";
    EXPECT_EQ(Send(d, ReadCd(0, 2, 0xF8, 0, 4), 2 * 2352).sense(), "5/64/00") << "not Mode 2 Form 1";
}

// User data alone (READ CD byte 9 10h) of many Mode 1 sectors at once comes
// from the disc file in one read: the same bytes the whole raw sectors hold,
// the pre-gap's zeros included, and a run-out still fails to read.
TEST_F(RawSectors, UserDataOfManyMode1SectorsIsWhatTheirRawSectorsHold)
{
    Load(Profile::CdR);
    ASSERT_TRUE(SetWriteParams(*drive, {}).good());
    for (int32_t lba = 0; lba < 600; lba += 30)
        ASSERT_TRUE(WriteBlocks(lba, 30, 2048).good());
    ASSERT_TRUE(Send(*drive, SyncCache()).good());
    struct Read {
        int32_t lba;
        uint32_t count;
    };
    for (const Read r : { Read { -150, 300 }, Read { 0, 448 }, Read { 599, 1 } }) {
        SCOPED_TRACE(r.lba);
        const Result user = Send(*drive, ReadCd(r.lba, r.count, 0x10), r.count * 2352);
        const Result raw = Send(*drive, ReadCd(r.lba, r.count, 0xF8), r.count * 2352);
        ASSERT_TRUE(user.good() && raw.good()) << user.sense() << raw.sense();
        ASSERT_EQ(user.data.size(), size_t(r.count) * 2048);
        for (uint32_t i = 0; i < r.count; ++i)
            ASSERT_TRUE(std::equal(
                user.data.begin() + long(i) * 2048, user.data.begin() + long(i + 1) * 2048, raw.data.begin() + long(i) * 2352 + 16))
                << "sector " << r.lba + int32_t(i);
    }
    EXPECT_EQ(Send(*drive, ReadCd(0, 100, 0x10), 100 * 2352).data, Pattern(0, 100, 2048));
    const Result runOut = Send(*drive, ReadCd(590, 12, 0x10), 12 * 2352);
    EXPECT_EQ(runOut.sense(), "3/11/00") << "the run-out of a track-at-once data track";
    EXPECT_EQ(runOut.data.size(), 10u * 2048u);
}

} // namespace
