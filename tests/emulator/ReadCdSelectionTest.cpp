// READ CD field selections and READ(10) against the whole raw sector: every
// part a selection returns is the same bytes, at the same place, as in the
// full 2352-byte read of that sector, for every kind of sector a CD holds.
#include "DriveHarness.h"

#include "sorvanvr/DiscFile.h"

using namespace vrtest;
using sorvanvr::Profile;
using sorvanvr::TrackMode;

namespace {

enum class Kind { Audio, Mode1, Form1, Form2, Formless };

struct Piece {
    TrackMode mode;
    int32_t start, end;
};

// Mode 1, Mode 2 (Form 1 and Form 2 sectors mixed), audio, Mode 2 formless.
const Piece kPieces[] = {
    { TrackMode::Mode1, 0, 8 },
    { TrackMode::Mode2, 8, 20 },
    { TrackMode::Audio, 20, 28 },
    { TrackMode::Mode2Formless, 28, 36 },
};
constexpr int32_t kBlocks = 36;

Kind KindAt(int32_t lba)
{
    for (const auto& p : kPieces)
        if (lba >= p.start && lba < p.end) {
            switch (p.mode) {
            case TrackMode::Audio:
                return Kind::Audio;
            case TrackMode::Mode1:
                return Kind::Mode1;
            case TrackMode::Mode2Formless:
                return Kind::Formless;
            case TrackMode::Mode2:
                return (lba % 2) ? Kind::Form2 : Kind::Form1;
            }
        }
    return Kind::Mode1;
}

// The byte ranges of the raw sector each field is, by kind: sync, header,
// sub-header, user data, EDC/ECC.
struct Fields {
    size_t sync[2], header[2], subheader[2], user[2], edc[2];
};

Fields FieldsOf(Kind k)
{
    switch (k) {
    case Kind::Audio:
        return { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 2352 }, { 0, 0 } };
    case Kind::Mode1:
        return { { 0, 12 }, { 12, 16 }, { 0, 0 }, { 16, 2064 }, { 2064, 2352 } };
    case Kind::Form1:
        return { { 0, 12 }, { 12, 16 }, { 16, 24 }, { 24, 2072 }, { 2072, 2352 } };
    case Kind::Form2:
        return { { 0, 12 }, { 12, 16 }, { 16, 24 }, { 24, 2348 }, { 2348, 2352 } };
    case Kind::Formless:
        return { { 0, 12 }, { 12, 16 }, { 0, 0 }, { 16, 2352 }, { 0, 0 } };
    }
    return {};
}

class ReadCdSelection : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        sorvanvr::DiscLayout d;
        d.profile = Profile::CdRom;
        d.capacity = kBlocks;
        d.status = sorvanvr::DiscStatus::Complete;
        sorvanvr::SessionRecord s;
        s.closed = true;
        s.leadOut = kBlocks;
        s.format = 0x20;
        d.sessions.push_back(s);
        uint8_t number = 1;
        for (const auto& p : kPieces) {
            sorvanvr::TrackRecord t;
            t.number = number++;
            t.mode = p.mode;
            t.control = p.mode == TrackMode::Audio ? 0 : 4;
            t.modeFixed = true;
            t.pregapStart = p.start == 0 ? -150 : p.start;
            t.start = p.start;
            t.end = t.fixedEnd = p.end;
            t.status = sorvanvr::TrackStatus::Complete;
            d.tracks.push_back(t);
        }
        std::string err;
        const std::string path = Path("kinds.svd");
        auto f = sorvanvr::DiscFile::Create(path, d, &err);
        ASSERT_TRUE(f) << err;
        // Stored slots hold data only where the drive takes it from; the
        // sync, header and EDC/ECC bytes are left as noise the drive must
        // not pass on. One Form 1 sector's second sub-header copy differs
        // from its first.
        for (int32_t lba = 0; lba < kBlocks; ++lba) {
            Bytes slot = Pattern(lba, 1, 2352);
            Kind k = KindAt(lba);
            if (k == Kind::Form1 || k == Kind::Form2) {
                const uint8_t sub[4] = { 0, 0, uint8_t(k == Kind::Form2 ? 0x20 : 0x08), 0 };
                std::copy(sub, sub + 4, slot.begin() + 16);
                std::copy(sub, sub + 4, slot.begin() + 20);
                if (lba == 10)
                    slot[21] = 0x55;
            }
            ASSERT_TRUE(f->writeSlots(lba, 1, slot.data()));
        }
        ASSERT_TRUE(f->commit(d));
        f.reset();
        drive = std::make_unique<sorvanvr::VirtualDrive>();
        ASSERT_TRUE(drive->InsertDisc(path, &err)) << err;
        Send(*drive, TestUnitReady());
    }

    Bytes Raw(int32_t lba)
    {
        Result r = Send(*drive, ReadCd(lba, 1, 0xF8), 2352);
        EXPECT_TRUE(r.good()) << r.sense();
        return r.data;
    }

    // What selection byte9 of a sector must give, cut from its raw read;
    // empty when the selection is refused for that kind.
    static Bytes Select(const Bytes& raw, Kind k, uint8_t byte9, bool* refused)
    {
        Fields f = FieldsOf(k);
        Bytes out;
        auto take = [&](const size_t(&range)[2]) { out.insert(out.end(), raw.begin() + long(range[0]), raw.begin() + long(range[1])); };
        const bool sync = byte9 & 0x80, header = byte9 & 0x20, subheader = byte9 & 0x40;
        *refused = k != Kind::Audio && sync && !header && !subheader;
        if (sync)
            take(f.sync);
        if (header)
            take(f.header);
        if (subheader)
            take(f.subheader);
        if (byte9 & 0x10)
            take(f.user);
        if (byte9 & 0x08)
            take(f.edc);
        return out;
    }
};

TEST_F(ReadCdSelection, EverySelectionIsItsPartOfTheRawSector)
{
    for (int32_t lba = 0; lba < kBlocks; ++lba) {
        SCOPED_TRACE("lba " + std::to_string(lba));
        const Kind k = KindAt(lba);
        const Bytes raw = Raw(lba);
        ASSERT_EQ(raw.size(), 2352u);
        if (k == Kind::Form1 || k == Kind::Form2) {
            EXPECT_TRUE(std::equal(raw.begin() + 16, raw.begin() + 20, raw.begin() + 20)) << "sub-header twice";
        }
        for (unsigned byte9 = 0x08; byte9 <= 0xF8; byte9 += 0x08) {
            SCOPED_TRACE("byte 9 " + std::to_string(byte9));
            bool refused = false;
            Bytes expected = Select(raw, k, uint8_t(byte9), &refused);
            Result r = Send(*drive, ReadCd(lba, 1, uint8_t(byte9)), 2352);
            if (refused) {
                EXPECT_EQ(r.sense(), "5/24/00");
                continue;
            }
            ASSERT_TRUE(r.good()) << r.sense();
            EXPECT_EQ(r.data, expected);
        }
        Result cooked = Send(*drive, Read10(lba, 1), 2048);
        if (k == Kind::Mode1 || k == Kind::Form1) {
            ASSERT_TRUE(cooked.good()) << cooked.sense();
            EXPECT_EQ(cooked.data, Bytes(raw.begin() + long(FieldsOf(k).user[0]), raw.begin() + long(FieldsOf(k).user[0]) + 2048));
        } else {
            EXPECT_EQ(cooked.sense(), "5/64/00");
        }
    }
}

TEST_F(ReadCdSelection, ManySectorsInOneCommandEqualTheSectorsOneByOne)
{
    Bytes whole, users, withQ;
    for (const auto& p : kPieces) {
        for (int32_t lba = p.start; lba < p.end; ++lba) {
            Bytes raw = Raw(lba);
            whole.insert(whole.end(), raw.begin(), raw.end());
            bool refused = false;
            Bytes user = Select(raw, KindAt(lba), 0x10, &refused);
            users.insert(users.end(), user.begin(), user.end());
            Result q = Send(*drive, ReadCd(lba, 1, 0xF8, 0x02), 2352 + 16);
            ASSERT_TRUE(q.good()) << q.sense();
            withQ.insert(withQ.end(), q.data.begin(), q.data.end());
        }
    }
    Result all = Send(*drive, ReadCd(0, kBlocks, 0xF8), kBlocks * 2352);
    ASSERT_TRUE(all.good()) << all.sense();
    EXPECT_EQ(all.data, whole);
    Result allUser = Send(*drive, ReadCd(0, kBlocks, 0x10), kBlocks * 2352);
    ASSERT_TRUE(allUser.good()) << allUser.sense();
    EXPECT_EQ(allUser.data, users);
    Result allQ = Send(*drive, ReadCd(0, kBlocks, 0xF8, 0x02), kBlocks * (2352 + 16));
    ASSERT_TRUE(allQ.good()) << allQ.sense();
    EXPECT_EQ(allQ.data, withQ);
    // Room for less than the whole answer is refused, as before.
    EXPECT_EQ(Send(*drive, ReadCd(0, 2, 0xF8), 2352 + 100).sense(), "5/24/00");
}

} // namespace
