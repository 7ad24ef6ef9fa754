// REQUEST SENSE while the drive is busy: a host that polls it (rather than
// TEST UNIT READY) sees the not-ready condition, the progress of a format or
// blank, and its end.
#include "DriveHarness.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

Bytes RequestSense() { return { 0x03, 0, 0, 0, 18, 0 }; }

struct Poll {
    std::string sense; // key/ASC/ASCQ of the sense data returned
    bool sksv;         // progress indication valid
    uint16_t progress; // in 65536ths
};

Poll PollSense(sorvanvr::Device& d)
{
    Result r = Send(d, RequestSense(), 18);
    EXPECT_TRUE(r.good()) << "REQUEST SENSE itself succeeds";
    EXPECT_EQ(r.data.size(), 18u);
    if (r.data.size() < 18)
        return {};
    char b[16];
    std::snprintf(b, sizeof b, "%X/%02X/%02X", r.data[2] & 0x0F, r.data[12], r.data[13]);
    return { b, (r.data[15] & 0x80) != 0, uint16_t(Be(r.data, 16, 2)) };
}

class RequestSenseWhileBusy : public DriveTest { };

TEST_F(RequestSenseWhileBusy, AnImmediateFormatReportsItsProgressAndEnds)
{
    sorvanvr::DriveKnobs knobs;
    knobs.immediateBusyCommands = 4;
    Load(Profile::DvdPlusRw, 0, knobs);
    Bytes list = { 0x00, 0x82, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x26 << 2, 0, 0, 0 };
    ASSERT_TRUE(SendOut(*drive, { 0x04, 0x11, 0, 0, 0, 0 }, list).good());

    const Poll expected[] = {
        { "2/04/04", true, 0x0000 },
        { "2/04/04", true, 0x4000 },
        { "2/04/04", true, 0x8000 },
        { "2/04/04", true, 0xC000 },
        { "0/00/00", false, 0 },
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        Poll p = PollSense(*drive);
        EXPECT_EQ(p.sense, expected[i].sense) << "poll " << i;
        EXPECT_EQ(p.sksv, expected[i].sksv) << "poll " << i;
        EXPECT_EQ(p.progress, expected[i].progress) << "poll " << i;
    }
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good()) << "the format is over";
}

TEST_F(RequestSenseWhileBusy, PollsOfEitherCommandCountTowardsTheSameEnd)
{
    sorvanvr::DriveKnobs knobs;
    knobs.immediateBusyCommands = 2;
    Load(Profile::CdRw, 0, knobs);
    ASSERT_TRUE(Send(*drive, { 0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).good()); // minimal blank, IMMED
    Poll first = PollSense(*drive);
    EXPECT_EQ(first.sense, "2/04/07");
    EXPECT_TRUE(first.sksv);
    EXPECT_EQ(first.progress, 0);
    EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "2/04/07");
    Poll after = PollSense(*drive);
    EXPECT_EQ(after.sense, "0/00/00");
    EXPECT_FALSE(after.sksv);
}

TEST_F(RequestSenseWhileBusy, ABecomingReadyMediumIsNotReadyWithoutProgress)
{
    sorvanvr::DriveKnobs knobs;
    knobs.notReadyAfterLoad = 2;
    Load(Profile::CdR, 0, knobs); // the load's unit attention is taken here
    Poll p = PollSense(*drive);
    EXPECT_EQ(p.sense, "2/04/01");
    EXPECT_FALSE(p.sksv);
    EXPECT_EQ(Send(*drive, TestUnitReady()).sense(), "2/04/01");
    EXPECT_EQ(PollSense(*drive).sense, "0/00/00");
    EXPECT_TRUE(Send(*drive, TestUnitReady()).good());
}

TEST_F(RequestSenseWhileBusy, AReadyDriveAndAnOpenTrayAnswerAsBefore)
{
    Load(Profile::CdR);
    EXPECT_EQ(PollSense(*drive).sense, "0/00/00");
    ASSERT_TRUE(Send(*drive, { 0x1B, 0, 0, 0, 0x02, 0 }).good()); // eject
    EXPECT_EQ(PollSense(*drive).sense, "2/3A/02");
}

} // namespace
