// The TOC information record from full-TOC answers, the DVD record and the
// minute/second/frame conversions.

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FullTocBuilder.h"
#include "core/CSorvan_Exception.h"
#include "scsi/MsfAddress.h"
#include "scsi/TocInformation.h"

namespace {

using namespace fulltoc;

// The first sector of every data track: the mode byte and the submode.
struct SectorScript {
    uint8_t mode = 1;
    uint8_t submode = 0;
    std::vector<LONG> reads;
    bool fails = false;
};

sorvan::SectorHeaderReader ReaderFor(SectorScript& script)
{
    return [&script](LONG lba, PUCHAR buffer) {
        script.reads.push_back(lba);
        if (script.fails)
            CSorvan_Exception::Throw(EN_SCSI_COMMAND_FAILED, 0, "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!");
        buffer[15] = script.mode;
        buffer[18] = script.submode;
    };
}

struct Parsed {
    std::unique_ptr<TOC_INFORMATION> record = std::make_unique<TOC_INFORMATION>();
    LONG status = EN_SUCCESS;
    std::string text;
};

Parsed Parse(std::vector<uint8_t> answer, SectorScript& script, size_t bufferLength = sorvan::FullTocBufferLength)
{
    Parsed p;
    memset(p.record.get(), 0xEE, sizeof(TOC_INFORMATION));
    memset(p.record.get(), 0, sizeof(TOC_INFORMATION));
    answer.resize(bufferLength, 0);
    try {
        sorvan::ParseFullToc(answer.data(), static_cast<ULONG>(answer.size()), p.record.get(), ReaderFor(script));
    } catch (CSorvan_Exception* e) {
        p.status = e->GetStatus();
        p.text = e->GetText();
        CSorvan_Exception::Discard(e);
    }
    return p;
}

const std::vector<FULL_TOC_DESCRIPTOR> kThreeTrackAudioCd = {
    Descriptor(1, 0x10, 0xA0, 1, 0, 0),
    Descriptor(1, 0x10, 0xA1, 3, 0, 0),
    LeadOut(1, 20, 0, 0),
    Audio(1, 1, 0, 2, 0),
    Audio(1, 2, 5, 0, 0),
    Audio(1, 3, 10, 0, 0),
};

TEST(FullToc, SingleSessionAudioCd)
{
    SectorScript script;
    Parsed p = Parse(Answer(kThreeTrackAudioCd), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    const TOC_INFORMATION& r = *p.record;
    EXPECT_EQ(r.isValid, 1);
    EXPECT_EQ(r.medium, 0);
    EXPECT_EQ(r.numberOfSessions, 1);
    EXPECT_EQ(r.numberOfTracks, 3);
    EXPECT_EQ(r.numberOfDescriptors, 6);
    struct Expected {
        LONG first, last;
        uint8_t lastMsf[3];
    } const expected[] = { { 0, 22349, { 4, 59, 74 } }, { 22350, 44849, { 9, 59, 74 } }, { 44850, 89849, { 19, 59, 74 } } };
    for (int n = 0; n < 3; ++n) {
        const TOC_TRACK_ENTRY& t = r.tracks[n];
        EXPECT_EQ(t.isValid, 1);
        EXPECT_EQ(t.trackNumber, n + 1);
        EXPECT_EQ(t.sessionNumber, 1);
        EXPECT_EQ(t.firstLBA, expected[n].first) << n;
        EXPECT_EQ(t.lastLBA, expected[n].last) << n;
        EXPECT_EQ(0, memcmp(t.lastMSF, expected[n].lastMsf, 3)) << n;
        EXPECT_EQ(t.isAudio, 1);
        EXPECT_EQ(t.isData, 0);
        EXPECT_EQ(t.dataMode, 0);
        EXPECT_EQ(t.mode2Form, 0);
        EXPECT_EQ(t.blockSize, 2352);
        EXPECT_EQ(0, memcmp(&r.trackDescriptors[n], &kThreeTrackAudioCd[3 + n], 11));
    }
    EXPECT_EQ(0, memcmp(r.tracks[1].firstMSF, "\x05\x00\x00", 3));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(0, memcmp(&r.descriptors[k], &kThreeTrackAudioCd[k], 11)) << k;
    EXPECT_TRUE(script.reads.empty()) << "audio tracks need no sector read";
    // Nothing beyond the used entries is touched.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 12 + 30 * 3; i < 3012; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

struct DataModeCase {
    const char* what;
    uint8_t mode;
    uint8_t submode;
    uint8_t expectedMode;
    uint8_t expectedForm;
    int32_t expectedBlockSize;
};

void PrintTo(const DataModeCase& c, std::ostream* os) { *os << c.what; }

class DataTrack : public ::testing::TestWithParam<DataModeCase> { };

TEST_P(DataTrack, ModeFormAndBlockSizeComeFromTheFirstSector)
{
    const DataModeCase& c = GetParam();
    SectorScript script;
    script.mode = c.mode;
    script.submode = c.submode;
    Parsed p = Parse(Answer({ LeadOut(1, 10, 0, 0), Data(1, 1, 0, 2, 0) }), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    const TOC_TRACK_ENTRY& t = p.record->tracks[0];
    EXPECT_EQ(t.isData, 1);
    EXPECT_EQ(t.isAudio, 0);
    EXPECT_EQ(t.dataMode, c.expectedMode);
    EXPECT_EQ(t.mode2Form, c.expectedForm);
    EXPECT_EQ(t.blockSize, c.expectedBlockSize);
    EXPECT_EQ(script.reads, std::vector<LONG> { 0 });
}

INSTANTIATE_TEST_SUITE_P(Modes, DataTrack,
    ::testing::Values(DataModeCase { "Mode 1", 1, 0, 1, 0, 2048 }, DataModeCase { "Mode 2 Form 1", 2, 0x08, 2, 1, 2048 },
        DataModeCase { "Mode 2 Form 2", 2, 0x20, 2, 2, 2324 }, DataModeCase { "mode 3", 3, 0x20, 3, 0, 0 },
        DataModeCase { "mode byte high bits ignored", 0x81, 0, 1, 0, 2048 }, DataModeCase { "mode 0 data track", 0, 0, 0, 0, 2352 }));

TEST(FullToc, ControlBitsBecomeFlags)
{
    SectorScript script;
    // ADR 2, four-channel + pre-emphasis + copy permitted audio; ADR 3 data
    // with copy permitted (four-channel and pre-emphasis never on data).
    Parsed p = Parse(Answer({ LeadOut(1, 10, 0, 0), Descriptor(1, 0x2B, 1, 0, 2, 0), Descriptor(1, 0x3F, 2, 5, 0, 0) }), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    const TOC_TRACK_ENTRY& a = p.record->tracks[0];
    EXPECT_EQ(a.isADR2, 1);
    EXPECT_EQ(a.isADR3, 0);
    EXPECT_EQ(a.isFourChannel, 1);
    EXPECT_EQ(a.isPreEmphasis, 1);
    EXPECT_EQ(a.isDigitalCopyPermitted, 1);
    const TOC_TRACK_ENTRY& d = p.record->tracks[1];
    EXPECT_EQ(d.isADR2, 0);
    EXPECT_EQ(d.isADR3, 1);
    EXPECT_EQ(d.isFourChannel, 0);
    EXPECT_EQ(d.isPreEmphasis, 0);
    EXPECT_EQ(d.isData, 1);
    EXPECT_EQ(d.isDigitalCopyPermitted, 1);
}

TEST(FullToc, TracksEndAtTheirSessionsLeadOut)
{
    SectorScript script;
    Parsed p = Parse(Answer({
                         Descriptor(1, 0x10, 0xA0, 1, 0, 0),
                         LeadOut(1, 10, 0, 0),
                         Audio(1, 1, 0, 2, 0),
                         Audio(1, 2, 5, 0, 0),
                         Descriptor(1, 0x50, 0xB0, 12, 30, 0),
                         Descriptor(2, 0x10, 0xA0, 3, 0, 0),
                         LeadOut(2, 20, 0, 0),
                         Audio(2, 3, 12, 32, 0),
                     }),
        script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    const TOC_INFORMATION& r = *p.record;
    EXPECT_EQ(r.numberOfSessions, 2);
    EXPECT_EQ(r.numberOfTracks, 3);
    EXPECT_EQ(r.numberOfDescriptors, 8);
    EXPECT_EQ(r.tracks[0].lastLBA, 22349);
    EXPECT_EQ(r.tracks[1].lastLBA, 44849) << "track 2 is followed by B0h: the first session's lead-out";
    EXPECT_EQ(r.tracks[2].sessionNumber, 2);
    EXPECT_EQ(r.tracks[2].lastLBA, 89849);
}

TEST(FullToc, ATrackBeforeAnyLeadOutEndsAtMinusOne)
{
    SectorScript script;
    Parsed p = Parse(Answer({ Audio(1, 1, 0, 2, 0), LeadOut(1, 10, 0, 0) }), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    EXPECT_EQ(p.record->tracks[0].lastLBA, -1);
    EXPECT_EQ(0, memcmp(p.record->tracks[0].lastMSF, "\x00\x01\x4A", 3));
}

// The addresses of a full TOC are the drive's word: a track must lie on a
// CD (from LBA -150, ending at 100:00:00 at the latest) before its first
// sector is read or a grab sets out to read it.
struct BoundCase {
    const char* what;
    std::vector<FULL_TOC_DESCRIPTOR> descriptors;
    bool refused;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.what; }

class TrackBounds : public ::testing::TestWithParam<BoundCase> { };

TEST_P(TrackBounds, TracksOutsideACdAreRefusedBeforeAnythingIsRead)
{
    const BoundCase& c = GetParam();
    SectorScript script;
    Parsed p = Parse(Answer(c.descriptors), script);
    if (!c.refused) {
        EXPECT_EQ(p.status, EN_SUCCESS) << p.text;
        return;
    }
    EXPECT_EQ(p.status, EN_UNEXPECTED_RESULT);
    EXPECT_NE(p.text.find("does not fit a CD of 449850 blocks!!!"), std::string::npos) << p.text;
    EXPECT_TRUE(script.reads.empty()) << "no sector was read at a hostile address";
    EXPECT_EQ(p.record->numberOfTracks, 0);
}

// Minutes of 90 and more stand for the lead-in (negative addresses).
INSTANTIATE_TEST_SUITE_P(Addresses, TrackBounds,
    ::testing::Values(BoundCase { "a track up to 89:59:74", { LeadOut(1, 89, 59, 74), Data(1, 1, 89, 0, 0) }, false },
        BoundCase { "a track at 00:00:00, the start of the pre-gap", { LeadOut(1, 10, 0, 0), Audio(1, 1, 0, 0, 0) }, false },
        BoundCase { "a lead-out in the lead-in", { LeadOut(1, 95, 0, 0), Data(1, 1, 0, 2, 0) }, true },
        BoundCase { "a lead-out at 255 minutes", { LeadOut(1, 255, 59, 74), Data(1, 1, 0, 2, 0) }, true },
        BoundCase { "a track starting in the lead-in", { LeadOut(1, 10, 0, 0), Data(1, 1, 95, 0, 0) }, true },
        BoundCase { "a lead-out before the track", { LeadOut(1, 0, 30, 0), Data(1, 1, 5, 0, 0) }, true },
        BoundCase {
            "the next track starting before this one", { LeadOut(1, 10, 0, 0), Audio(1, 1, 0, 10, 0), Audio(1, 2, 0, 5, 0) }, true }));

struct LengthCase {
    uint32_t dataLength;
    LONG status;
    uint8_t descriptors;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << "data length " << c.dataLength; }

class TocDataLength : public ::testing::TestWithParam<LengthCase> { };

TEST_P(TocDataLength, ShortLengthsFailAndSmallOnesHoldNoTracks)
{
    const LengthCase& c = GetParam();
    SectorScript script;
    Parsed p = Parse(Answer({ Audio(1, 1, 0, 2, 0) }, static_cast<int>(c.dataLength)), script);
    EXPECT_EQ(p.status, c.status);
    if (c.status != EN_SUCCESS) {
        EXPECT_EQ(p.text,
            "CSorvan_CdvdBurnerGrabber::ReadTOCForCD(): TOC size " + std::to_string(c.dataLength)
                + " UCHARs, expected at least 6 UCHARs!!!");
        EXPECT_EQ(p.record->isValid, 0);
        return;
    }
    EXPECT_EQ(p.record->isValid, 1);
    EXPECT_EQ(p.record->numberOfDescriptors, c.descriptors);
    EXPECT_EQ(p.record->numberOfTracks, c.descriptors);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TocDataLength,
    ::testing::Values(LengthCase { 0, EN_UNEXPECTED_RESULT, 0 }, LengthCase { 2, EN_UNEXPECTED_RESULT, 0 },
        LengthCase { 5, EN_UNEXPECTED_RESULT, 0 }, LengthCase { 6, EN_SUCCESS, 0 }, LengthCase { 12, EN_SUCCESS, 0 },
        LengthCase { 13, EN_SUCCESS, 1 }));

TEST(FullToc, ALengthBeyondTheBufferReadsOnlyWhatTheBufferHolds)
{
    SectorScript script;
    // Claims 65535 bytes, but the buffer holds one descriptor and zeros.
    Parsed p = Parse(Answer({ LeadOut(1, 10, 0, 0) }, 0xFFFF), script, 64);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    EXPECT_EQ(p.record->numberOfDescriptors, (64 - 4) / 11);
    EXPECT_EQ(p.record->numberOfTracks, 0) << "zero descriptors are POINT 0: not tracks";
}

TEST(FullToc, A99TrackDiscKeepsEveryTrackAndItsLeadOut)
{
    std::vector<FULL_TOC_DESCRIPTOR> d = { Descriptor(1, 0x10, 0xA0, 1, 0, 0), Descriptor(1, 0x10, 0xA1, 99, 0, 0), LeadOut(1, 70, 0, 0) };
    for (int t = 1; t <= 99; ++t)
        d.push_back(Audio(1, static_cast<uint8_t>(t), static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2 * 30), 0));
    SectorScript script;
    Parsed p = Parse(Answer(d), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    const TOC_INFORMATION& r = *p.record;
    EXPECT_EQ(r.numberOfDescriptors, 100);
    EXPECT_EQ(r.numberOfTracks, 99);
    EXPECT_EQ(r.descriptors[0].point, 0xA2) << "A0h and A1h make room; the lead-out stays";
    EXPECT_EQ(r.descriptors[1].point, 1);
    EXPECT_EQ(r.descriptors[99].point, 99);
    EXPECT_EQ(r.tracks[98].trackNumber, 99);
    EXPECT_EQ(r.tracks[98].lastLBA, sorvan::LbaOfMsf(70, 0, 0) - 1);
    EXPECT_EQ(r.tracks[0].lastLBA, sorvan::LbaOfMsf(1, 0, 0) - 1);
}

TEST(FullToc, TwoHundredFiftyFiveTrackDescriptorsFillAtMostTheRecord)
{
    std::vector<FULL_TOC_DESCRIPTOR> d;
    for (int k = 0; k < 255; ++k)
        d.push_back(Data(static_cast<uint8_t>(k), static_cast<uint8_t>(k % 100 + 1), 0, 2, 0));
    SectorScript script;
    Parsed p = Parse(Answer(d), script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    EXPECT_EQ(p.record->numberOfDescriptors, 100);
    EXPECT_EQ(p.record->numberOfTracks, 100);
    EXPECT_EQ(p.record->numberOfSessions, 99);
    EXPECT_EQ(script.reads.size(), 100u) << "no sector read for a track that is not stored";
}

TEST(FullToc, PointsBeyondTheTrackRangeAreNotTracks)
{
    SectorScript script;
    Parsed p = Parse(Answer({ LeadOut(1, 10, 0, 0), Audio(1, 0, 0, 2, 0), Audio(1, 100, 0, 2, 0), Audio(1, 101, 0, 2, 0),
                         Audio(1, 0x9F, 0, 2, 0), Audio(1, 0xFF, 0, 2, 0) }),
        script);
    ASSERT_EQ(p.status, EN_SUCCESS) << p.text;
    EXPECT_EQ(p.record->numberOfDescriptors, 6);
    ASSERT_EQ(p.record->numberOfTracks, 1);
    EXPECT_EQ(p.record->tracks[0].trackNumber, 100);
}

TEST(FullToc, AFailedDataModeReadEndsTheWholeRead)
{
    SectorScript script;
    script.fails = true;
    Parsed p = Parse(Answer({ LeadOut(1, 10, 0, 0), Data(1, 1, 0, 2, 0) }), script);
    EXPECT_EQ(p.status, EN_SCSI_COMMAND_FAILED);
}

TEST(DvdToc, OneDataTrackCoveringTheDisc)
{
    struct Case {
        LONG lastLba;
        uint8_t msf[3];
    } const cases[] = { { 999999, { 0xFF, 0xFF, 0xFF } }, { 2047, { 0, 29, 22 } } };
    for (const Case& c : cases) {
        auto r = std::make_unique<TOC_INFORMATION>();
        memset(r.get(), 0, sizeof(*r));
        sorvan::FillDvdToc(c.lastLba, r.get());
        EXPECT_EQ(r->isValid, 1);
        EXPECT_EQ(r->medium, 1);
        EXPECT_EQ(r->numberOfSessions, 1);
        EXPECT_EQ(r->numberOfTracks, 1);
        EXPECT_EQ(r->numberOfDescriptors, 1);
        const TOC_TRACK_ENTRY& t = r->tracks[0];
        EXPECT_EQ(t.trackNumber, 1);
        EXPECT_EQ(t.firstLBA, 0);
        EXPECT_EQ(0, memcmp(t.firstMSF, "\x00\x02\x00", 3));
        EXPECT_EQ(t.lastLBA, c.lastLba);
        EXPECT_EQ(0, memcmp(t.lastMSF, c.msf, 3));
        EXPECT_EQ(t.isData, 1);
        EXPECT_EQ(t.isAudio, 0);
        EXPECT_EQ(t.isDigitalCopyPermitted, 1);
        EXPECT_EQ(t.dataMode, 1);
        EXPECT_EQ(t.mode2Form, 0);
        EXPECT_EQ(t.blockSize, 2048);
        const uint8_t descriptor[11] = { 1, 0x14, 0, 1, 0, 2, 0, 0, c.msf[0], c.msf[1], c.msf[2] };
        EXPECT_EQ(0, memcmp(&r->trackDescriptors[0], descriptor, 11));
        EXPECT_EQ(0, memcmp(&r->descriptors[0], descriptor, 11));
    }
}

// READ CAPACITY of a DVD names its last block; the ISO 9660 volume space
// of sector 16 shortens it when it lies on the disc. Beyond a double-layer
// DVD the answer is refused.
TEST(DvdToc, TheLastBlockIsTheCapacityOrTheVolumeSpaceOnIt)
{
    struct Case {
        uint32_t capacityLast;
        int64_t volumeBlocks; // -1: no ISO 9660 volume
        LONG last;            // -1: refused
    } const cases[] = { { 2047, -1, 2047 }, { 2047, 1000, 999 }, { 2047, 2048, 2047 }, { 2047, 2049, 2047 }, { 2047, 0, 2047 },
        { 2047, 0xFFFFFFFFll, 2047 }, { 4173823, -1, 4173823 }, { 4173824, -1, -1 }, { 0xFFFFFFFFu, 100, -1 }, { 0x7FFFFFFFu, -1, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacityLast << " " << c.volumeBlocks);
        uint8_t capacity[8] = { uint8_t(c.capacityLast >> 24), uint8_t(c.capacityLast >> 16), uint8_t(c.capacityLast >> 8),
            uint8_t(c.capacityLast), 0, 0, 8, 0 };
        std::vector<uint8_t> sector(2048, 0);
        if (c.volumeBlocks >= 0) {
            sector[0] = 1;
            memcpy(sector.data() + 1, "CD001", 5);
            for (int i = 0; i < 4; ++i)
                sector[80 + size_t(i)] = uint8_t(uint64_t(c.volumeBlocks) >> (8 * i));
        }
        LONG last = -1;
        std::string text;
        try {
            last = sorvan::DvdLastLba(capacity, sector.data());
        } catch (CSorvan_Exception* e) {
            text = e->GetText();
            CSorvan_Exception::Discard(e);
        }
        EXPECT_EQ(last, c.last) << text;
        if (c.last < 0) {
            EXPECT_NE(text.find("does not fit a DVD of 4173824 blocks!!!"), std::string::npos) << text;
        }
    }
}

struct MsfCase {
    LONG lba;
    uint8_t m, s, f;
};

TEST(MsfAddress, ConvertsBothWaysInsideTheExpressibleRanges)
{
    const MsfCase cases[] = { { 0, 0, 2, 0 }, { -150, 0, 0, 0 }, { 89849, 19, 59, 74 }, { 22350, 5, 0, 0 }, { -151, 99, 59, 74 },
        { -45150, 90, 0, 0 }, { 404849, 89, 59, 74 } };
    for (const MsfCase& c : cases) {
        const sorvan::MsfAddress a = sorvan::MsfOfLba(c.lba);
        EXPECT_EQ(a.m__UCHAR__Minute, c.m) << c.lba;
        EXPECT_EQ(a.m__UCHAR__Second, c.s) << c.lba;
        EXPECT_EQ(a.m__UCHAR__Frame, c.f) << c.lba;
        EXPECT_EQ(sorvan::LbaOfMsf(c.m, c.s, c.f), c.lba);
    }
    for (LONG lba : { 450000, -45151, 1000000, -1000000 }) {
        const sorvan::MsfAddress a = sorvan::MsfOfLba(lba);
        EXPECT_EQ(a.m__UCHAR__Minute, 0xFF) << lba;
        EXPECT_EQ(a.m__UCHAR__Second, 0xFF) << lba;
        EXPECT_EQ(a.m__UCHAR__Frame, 0xFF) << lba;
    }
}

} // namespace
