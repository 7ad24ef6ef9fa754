// The drive control exports against the scripted drive: simple commands, eject, load, close session and blanking.

#include "DriveExportsTestSupport.h"

namespace {

using namespace driveexports;
using namespace driveapi;
using fakedrive::Command;

// Calls the control exports through a handle on the scripted drive and checks the command blocks
// sent, their order, the result code and the failure details. Open creates the handle and then
// clears the log, so what the log holds afterwards comes from the export under test. The medium
// profile and the identification are therefore set before Open, while refusals aimed at the export
// are scripted after it. The cases run from single fixed commands to sequences that depend on the
// medium, such as closing a session and blanking, where waiting steps and raised events count as
// well.
struct SimpleCase {
    const char* what;
    int32_t (*call)(void*, char*, int32_t, int32_t*, ScsiFailureInfo*);
    Bytes cdb;
};

void PrintTo(const SimpleCase& c, std::ostream* os) { *os << c.what; }

class SimpleExport : public DriveApi, public ::testing::WithParamInterface<SimpleCase> { };

// Calls the export twice on one handle: first against a willing drive, then with its opcode
// refused, when the failure details must hold the very command block that was sent.
TEST_P(SimpleExport, SendsItsCommandAndReportsItsFailure)
{
    const SimpleCase& c = GetParam();
    // Eject sends extra commands on the MITSUMI drive tested below; another vendor name gets the
    // single plain command.
    drive->vendor = "PLEXTOR ";
    Open();
    EXPECT_EQ(Call(c.call, handle, out), EN_SUCCESS) << c.what;
    // Comparing the whole list also proves that no other command was sent.
    EXPECT_EQ(Cdbs(), std::vector<Bytes> { c.cdb }) << c.what;
    drive->Refuse(c.cdb[0]);
    EXPECT_EQ(Call(c.call, handle, out), EN_SCSI_COMMAND_FAILED) << c.what;
    EXPECT_EQ(out.failure.isPresent, 1);
    EXPECT_EQ(0, memcmp(out.failure.cdb, c.cdb.data(), c.cdb.size())) << c.what;
}

// Lock and release share opcode 0x1E and differ only in bit 0 of byte 4.
INSTANTIATE_TEST_SUITE_P(Commands, SimpleExport,
    ::testing::Values(SimpleCase { "power calibration", &Sorvan_CdvdBurnerGrabber_SendOPC, { 0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0 } },
        SimpleCase { "eject", &Sorvan_CdvdBurnerGrabber_Eject, { 0x1B, 0, 0, 0, 0x02, 0 } },
        SimpleCase { "lock", &Sorvan_CdvdBurnerGrabber_Lock, { 0x1E, 0, 0, 0, 0x01, 0 } },
        SimpleCase { "release", &Sorvan_CdvdBurnerGrabber_Release, { 0x1E, 0, 0, 0, 0x00, 0 } }));

TEST_F(DriveApi, EjectOnTheMitsumi4802SetsTrackAtOnceFirst)
{
    // Identification fields have fixed widths, 8 characters for the vendor and 16 for the product,
    // so both are padded with spaces.
    drive->vendor = "MITSUMI ";
    drive->product = "CR-4802TE       ";
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Eject, handle, out), EN_SUCCESS) << out.Text();
    // The write parameters are read, sent back changed and read again before the tray command goes
    // out.
    EXPECT_EQ(drive->Opcodes(), (std::vector<uint8_t> { 0x5A, 0x55, 0x5A, 0x1B }));
    auto select = drive->Log(0x55);
    // The page starts at byte 8 of the data, after the mode parameter header. The mask keeps the
    // low four bits, since the upper ones hold separate flags.
    EXPECT_EQ(select[0].dataOut[8 + 2] & 0x0F, 1) << "track-at-once";
    EXPECT_EQ(select[0].dataOut[8 + 3] & 0x0F, 4);
    EXPECT_EQ(select[0].dataOut[8 + 4] & 0x0F, 8);
    // Byte 1 is 0x01 here, while the plain eject in the table above sends 0.
    EXPECT_EQ(drive->Log(0x1B)[0].cdb, (Bytes { 0x1B, 0x01, 0, 0, 0x02, 0 }));
}

struct LoadCase {
    uint16_t profile;
    size_t discInformationPolls;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << "profile " << std::hex << c.profile; }

class LoadExport : public DriveApi, public ::testing::WithParamInterface<LoadCase> { };

// The drive answers ready at once, so one round of polling is enough and the counts show which
// commands the wait uses.
TEST_P(LoadExport, LoadsAndWaitsUntilReady)
{
    drive->profile = GetParam().profile;
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Load, handle, out), EN_SUCCESS);
    auto log = drive->Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].opcode(), 0x46) << "the disc type is taken first";
    EXPECT_EQ(log[1].cdb, (Bytes { 0x1B, 0x01, 0, 0, 0x03, 0 }));
    EXPECT_EQ(drive->Log(0x51).size(), GetParam().discInformationPolls);
    EXPECT_EQ(drive->Log(0x00).size(), 1u);
}

// DVD-RAM is never polled with 0x51, so its readiness rests on 0x00 alone; an empty drive is
// treated like a CD.
INSTANTIATE_TEST_SUITE_P(Media, LoadExport, ::testing::Values(LoadCase { kCdR, 1 }, LoadCase { kDvdRam, 0 }, LoadCase { kNoDisc, 1 }));

// An empty list of closes means that the export must succeed without sending 0x5B.
struct CloseCase {
    const char* what;
    uint16_t profile;
    uint8_t writeMode;
    std::vector<Bytes> closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class CloseSessionExport : public DriveApi, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(CloseSessionExport, ClosesByMedium)
{
    const CloseCase& c = GetParam();
    drive->profile = c.profile;
    Open();
    // Set directly on the object, which exists only after Open.
    Object()->m__UCHAR__WriteMode = c.writeMode;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();
    std::vector<Bytes> closes;
    for (const Command& command : drive->Log(0x5B))
        closes.push_back(command.cdb);
    EXPECT_EQ(closes, c.closes) << c.what;
    // The loop also passes when nothing at all was sent, so a case may return before it asks for
    // the disc type.
    if (c.closes.empty()) {
        for (uint8_t code : drive->Opcodes())
            EXPECT_EQ(code, 0x46) << c.what << ": only the disc type may be asked";
    } else {
        EXPECT_FALSE(drive->Log(0x00).empty()) << c.what << ": waits until ready";
    }
}

// The two differ in bit 0 of byte 1, the Immed bit: when set, the drive answers before the closing
// is finished.
const Bytes kCloseSessionImmed = { 0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0 };
const Bytes kCloseSessionWait = { 0x5B, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0 };

// DVD+R needs two closes, first track 1 (byte 2 is 1, byte 5 the track), then the session. The
// last row uses the same CD-R as the first and differs only in the write mode, which alone
// suppresses the close.
INSTANTIATE_TEST_SUITE_P(Media, CloseSessionExport,
    ::testing::Values(CloseCase { "CD-R", kCdR, 1, { kCloseSessionImmed } }, CloseCase { "CD-RW", kCdRw, 1, { kCloseSessionImmed } },
        CloseCase { "no disc", kNoDisc, 1, { kCloseSessionImmed } }, CloseCase { "DVD+RW", kDvdPlusRw, 1, { kCloseSessionWait } },
        CloseCase { "DVD+R", kDvdPlusR, 1, { { 0x5B, 0x01, 0x01, 0, 0, 1, 0, 0, 0, 0 }, { 0x5B, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0 } } },
        CloseCase { "DVD-ROM", kDvdRom, 1, {} }, CloseCase { "DVD-R", kDvdR, 1, {} }, CloseCase { "DVD-RAM", kDvdRam, 1, {} },
        CloseCase { "DVD-RW restricted overwrite", kDvdRwRo, 1, {} }, CloseCase { "DVD-RW sequential", kDvdRwSeq, 1, {} },
        CloseCase { "after session-at-once", kCdR, 2, {} }));

TEST_F(DriveApi, CloseSessionRetriesWithoutImmedWhenRefused)
{
    Open();
    // Refuses only commands with the Immed bit, so the first attempt fails and the retry succeeds.
    drive->On(0x5B, [](const Command& c, uint8_t*, uint32_t) { return (c.cdb[1] & 1) ? fakedrive::Refused() : fakedrive::Good(); });
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS);
    auto closes = drive->Log(0x5B);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].cdb, kCloseSessionImmed);
    EXPECT_EQ(closes[1].cdb, kCloseSessionWait);

    // From here both forms are refused; byte 1 of the reported command block tells which attempt
    // the failure came from.
    drive->Refuse(0x5B);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(out.failure.cdb[1], 0x00) << "the second attempt's failure is reported";
}

TEST_F(DriveApi, ClosingADvdPlusRWaitsAfterEachOfItsTwoSteps)
{
    drive->profile = kDvdPlusR;
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, out), EN_SUCCESS) << out.Text();
    // The disc type, then close track and wait, then close the session and wait.
    EXPECT_EQ(drive->Opcodes(), (std::vector<uint8_t> { 0x46, 0x5B, 0x51, 0x00, 0x5B, 0x51, 0x00 }));
}

TEST_F(DriveApi, BlankingACdRestoresTheDefaultsAndBlanks)
{
    drive->profile = kCdRw;
    Open();
    // The last argument is the blanking type. It ends up in the low bits of byte 1 of the blank
    // command: 0x10 (Immed) | 1 = 0x11.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 1), EN_SUCCESS) << out.Text();
    auto log = drive->Log();
    ASSERT_GE(log.size(), 6u);
    // 0x85 is 0x80, which selects the default values, combined with page 0x05. The later read with
    // plain 0x05 asks for the current values.
    EXPECT_EQ(log[0].cdb, (Bytes { 0x5A, 0x08, 0x85, 0, 0, 0, 0, 0x10, 0, 0 })) << "default values of page 5";
    EXPECT_EQ(log[1].opcode(), 0x55);
    // 60 bytes are the 8-byte header, the 2 leading page bytes and a page length of 50.
    EXPECT_EQ(log[1].cdb[8], 60);
    EXPECT_EQ(log[1].dataOut[8], 0x05) << "PS cleared before sending the page back";
    EXPECT_EQ(log[1].dataOut[8 + 9], 0x00) << "the default values";
    EXPECT_EQ(log[2].cdb, (Bytes { 0x5A, 0x08, 0x05, 0, 0, 0, 0, 0x10, 0, 0 }));
    EXPECT_EQ(log[3].opcode(), 0x46);
    EXPECT_EQ(log[4].cdb, (Bytes { 0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(log[5].opcode(), 0x51) << "then waits until ready";
}

TEST_F(DriveApi, BlankingFailsWhenTheDefaultsCannotBeRestored)
{
    drive->profile = kCdRw;
    Open();
    // With mode select refused, the restore step fails and the blank command must not be reached.
    drive->Refuse(0x55);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 0), EN_SCSI_COMMAND_FAILED);
    EXPECT_TRUE(drive->Log(0xA1).empty());
}

TEST_F(DriveApi, BlankingADvdPlusRwFormatsItAndClosesTheSession)
{
    drive->profile = kDvdPlusRw;
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 1), EN_SUCCESS) << out.Text();
    auto format = drive->Log(0x04);
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0].cdb, (Bytes { 0x04, 0x11, 0, 0, 0, 0 }));
    // A 4-byte header whose last byte gives the descriptor length, 8, then the descriptor: block
    // count 0xFFFFFFFF and 0x98, which is format type 0x26 shifted left by two.
    EXPECT_EQ(format[0].dataOut, (Bytes { 0, 0x82, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x98, 0, 0, 0 }));
    EXPECT_TRUE(drive->Log(0xA1).empty());
    EXPECT_EQ(drive->Log(0x5B).size(), 1u);
    // The two events frame the formatting and arrive with the context given at creation.
    EXPECT_EQ(events.codes, (std::vector<int32_t> { 19, 20 }));
    EXPECT_EQ(events.contexts, (std::vector<uint32_t> { kContext, kContext }));
}

TEST_F(DriveApi, BlankingADvdRamFormatsItWithItsCapacity)
{
    drive->profile = kDvdRam;
    // The answer holds one 8-byte capacity descriptor: 0x00223A70 = 2243184 blocks of 0x000800 =
    // 2048 bytes.
    drive->Answer(0x23, { 0, 0, 0, 8, 0x00, 0x22, 0x3A, 0x70, 0x02, 0x00, 0x08, 0x00 });
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, out, 1), EN_SUCCESS) << out.Text();
    auto format = drive->Log(0x04);
    ASSERT_EQ(format.size(), 1u);
    // Block count and block length are copied from the capacity answer, but its byte 8, 0x02, must
    // become 0, because that byte holds the format type here.
    EXPECT_EQ(format[0].dataOut, (Bytes { 0, 0x82, 0, 8, 0x00, 0x22, 0x3A, 0x70, 0x00, 0x00, 0x08, 0x00 }));
    EXPECT_TRUE(drive->Log(0x51).empty()) << "no disc information polled on DVD-RAM";
    EXPECT_TRUE(drive->Log(0x5B).empty());
    EXPECT_EQ(events.codes, (std::vector<int32_t> { 21, 22 }));
}

} // namespace
