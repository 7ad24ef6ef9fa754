// The drive query exports against the scripted drive: identification, media formats, readiness, buffer-underrun protection and speeds.

#include "DriveExportsTestSupport.h"

namespace {

using namespace driveexports;
using namespace driveapi;
using fakedrive::Command;

// Checks what the query exports return and which commands they send to get it. Identification and
// media formats come from data read at creation and must cost no command, so a test changes the
// drive's identification or pages before Open. Readiness, DVD+ features, buffer-underrun
// protection and speeds are asked for through the handle, and the log cleared by Open shows the
// order. Protection has two routes, vendor page 0x30 first and the write parameters page 0x05 as
// fallback, and the tests cover both for reading and for setting. Output variables start with
// values that no correct answer has, so an unwritten one shows.
TEST_F(DriveApi, DeviceInformationIsTheIdentificationAsSent)
{
    drive->vendor = "HL-DT-  ";
    drive->product = "DVD+-RW GSA-4082";
    drive->revision = "A201";
    Open();
    // Each buffer has the field width plus one byte for the terminator: 8, 16 and 4 characters.
    // The comparisons below include that last byte.
    char vendor[9], product[17], revision[5];
    memset(vendor, 'x', sizeof(vendor));
    memset(product, 'x', sizeof(product));
    memset(revision, 'x', sizeof(revision));
    int32_t buffer = -1;
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle, vendor, product, revision, &buffer);
    EXPECT_EQ(0, memcmp(vendor, "HL-DT-  ", 9)) << "8 characters with the trailing spaces, then the NUL";
    EXPECT_EQ(0, memcmp(product, "DVD+-RW GSA-4082", 17));
    EXPECT_EQ(0, memcmp(revision, "A201", 5));
    // The result is in bytes: 2048 KiB times 1024.
    EXPECT_EQ(buffer, 2048 * 1024);
    EXPECT_TRUE(drive->Log().empty()) << "no command";
}

TEST_F(DriveApi, MediaFormatsAreTheCapabilitiesReadAtCreation)
{
    // Must precede Open, because the capabilities page is read while the handle is created and a
    // later change would not be seen.
    drive->pages[0x2A][2] = 0x19; // CD-R, DVD-ROM, DVD-R read
    drive->pages[0x2A][3] = 0x06; // CD-RW write, test write
    Open();
    uint8_t f[10];
    // 0xEE is neither 0 nor 1, so a flag that was not written fails the comparison. The two bytes
    // set above have three and two bits on, which gives five ones among the ten flags.
    memset(f, 0xEE, sizeof(f));
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(handle, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
    const uint8_t expected[10] = { 1, 0, 1, 1, 0, 1, 0, 1, 0, 0 };
    EXPECT_EQ(0, memcmp(f, expected, 10));
    EXPECT_TRUE(drive->Log().empty());
}

TEST_F(DriveApi, MediaFormatsExAsksForTheDvdPlusFeatures)
{
    Open();
    // Installed after Open, so it answers just the requests of the export under test.
    drive->On(0x46, [](const Command& c, uint8_t* data, uint32_t length) {
        const uint16_t feature = static_cast<uint16_t>(c.cdb[2] << 8 | c.cdb[3]);
        // A refused feature must come out as unsupported, with both of its flags 0.
        if (feature == 0x002B)
            return fakedrive::Refused();
        Bytes answer(16, 0);
        // The length field doesn't count its own 4 bytes: 16 - 4 = 12, the other half of the
        // header and the descriptor.
        answer[3] = 12;    // header and one 8-byte descriptor
        answer[9] = 0x2A;  // feature 002Ah
        answer[12] = 0x01; // write
        return fakedrive::Reply(answer, data, length);
    });
    uint8_t rwFeature = 9, rFeature = 9, rwWrite = 9, rWrite = 9;
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(handle, &rwFeature, &rFeature, &rwWrite, &rWrite);
    EXPECT_EQ(rwFeature, 1);
    EXPECT_EQ(rwWrite, 1);
    EXPECT_EQ(rFeature, 0);
    EXPECT_EQ(rWrite, 0);
    // One request per feature; byte 1 is 0x02, which limits the answer to the feature named in
    // bytes 2 and 3.
    auto sent = drive->Log(0x46);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cdb, (Bytes { 0x46, 0x02, 0x00, 0x2A, 0, 0, 0, 0x10, 0, 0 }));
    EXPECT_EQ(sent[1].cdb, (Bytes { 0x46, 0x02, 0x00, 0x2B, 0, 0, 0, 0x10, 0, 0 }));
}

TEST_F(DriveApi, MediaFormatsExNeedsAFeatureDescriptor)
{
    Open();
    uint8_t f[4] = { 9, 9, 9, 9 };
    // The default answer is a bare header (data length 4).
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(handle, &f[0], &f[1], &f[2], &f[3]);
    // The flags are unsigned, so a sum of 0 means that all four were written as 0.
    EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 0);
}

struct ReadyCase {
    uint16_t profile;
    bool ready;
    size_t discInformationPolls;
    int32_t status;
    bool noMedium = false; // the drive says so: nothing to wait for
};

void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << "profile " << std::hex << c.profile << (c.ready ? ", ready" : c.noMedium ? ", no medium" : ", never ready");
}

class TestUnitReadyExport : public DriveApi, public ::testing::WithParamInterface<ReadyCase> { };

// The export first waits, then makes one more try whose result it reports. A missing medium ends
// the wait at once, as waiting can't help.
TEST_P(TestUnitReadyExport, WaitsTenSecondsThenReportsTheLastTry)
{
    const ReadyCase& c = GetParam();
    drive->profile = c.profile;
    Open();
    if (!c.ready) {
        const auto& sense = c.noMedium ? fakedrive::sense::kMediumNotPresent : fakedrive::sense::kBecomingReady;
        // Both polling commands give the same sense, so neither can end the wait as ready.
        const auto notReady = [sense](const Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(sense); };
        drive->On(0x00, notReady);
        drive->On(0x51, notReady);
    }
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TestUnitReady, handle, out), c.status);
    EXPECT_EQ(drive->Log(0x51).size(), c.discInformationPolls);
    // Ready or without a medium: one try in the wait and the final one. Never ready: ten tries in
    // the wait, one second apart, and the final one make 11.
    EXPECT_EQ(drive->Log(0x00).size(), c.ready || c.noMedium ? 2u : 11u);
    if (!c.ready) {
        // Each unsuccessful 0x51 poll costs a second too: a CD-R sleeps (10 + 10) * 1000 = 20000
        // ms, DVD-RAM (10 + 0) * 1000 = 10000 ms.
        EXPECT_EQ(clock.GetSleptMilliseconds(), c.noMedium ? 0ull : (10 + c.discInformationPolls) * 1000ull);
        // Byte 12 is the additional sense code: 0x3A for no medium, 0x04 for a drive that is not
        // ready yet.
        EXPECT_EQ(out.failure.sense[12], c.noMedium ? 0x3A : 0x04) << "the last try's sense is reported";
    }
}

INSTANTIATE_TEST_SUITE_P(Media, TestUnitReadyExport,
    ::testing::Values(ReadyCase { kCdR, true, 1, EN_SUCCESS }, ReadyCase { kDvdRam, true, 0, EN_SUCCESS },
        ReadyCase { kCdR, false, 10, EN_SCSI_COMMAND_FAILED }, ReadyCase { kDvdRam, false, 0, EN_SCSI_COMMAND_FAILED },
        ReadyCase { kCdR, false, 1, EN_SCSI_COMMAND_FAILED, true }, ReadyCase { kDvdRam, false, 0, EN_SCSI_COMMAND_FAILED, true }));

TEST_F(DriveApi, GetBupReadsTheVendorPageWhenThereIsOne)
{
    Bytes page30(16, 0);
    page30[0] = 0x30;
    // The page length leaves out the first two bytes: 16 - 2 = 14.
    page30[1] = 14;
    page30[2] = 0x01; // supported
    page30[3] = 0x01; // enabled
    drive->pages[0x30] = page30;
    Open();
    uint8_t enabled = 9, supported = 9;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, out, &enabled, &supported), EN_SUCCESS);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(supported, 1);
    // A single mode sense shows that pages 0x2A and 0x05 are not consulted once page 0x30 has
    // answered.
    EXPECT_EQ(drive->Log(0x5A).size(), 1u);
}

TEST_F(DriveApi, GetBupFallsBackToBufAndBufe)
{
    drive->pages[0x05][2] |= 0x40; // BUFE
    Open();
    uint8_t enabled = 9, supported = 9;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, out, &enabled, &supported), EN_SUCCESS) << out.Text();
    EXPECT_EQ(supported, 1) << "BUF of page 2Ah";
    EXPECT_EQ(enabled, 1);
    auto sense = drive->Log(0x5A);
    // Page 0x30 is tried first and is absent here; then page 0x2A tells whether protection is
    // supported and page 0x05 whether it is enabled.
    ASSERT_EQ(sense.size(), 3u);
    EXPECT_EQ(sense[0].cdb[2], 0x30);
    EXPECT_EQ(sense[1].cdb[2], 0x2A);
    EXPECT_EQ(sense[2].cdb[2], 0x05);
}

TEST_F(DriveApi, GetBupWithoutPage30OrPage5FailsWithThePage5Failure)
{
    // Erased before Open, so creating the handle must also succeed without this page.
    drive->pages.erase(0x05);
    Open();
    uint8_t enabled = 9, supported = 9;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, out, &enabled, &supported), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(out.failure.cdb[0], 0x5A);
    // Page 0x30 fails as well, but that only starts the fallback; the caller gets the failure of
    // the page that ended the query.
    EXPECT_EQ(out.failure.cdb[2], 0x05);
    EXPECT_EQ(out.Text(), "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!");
}

TEST_F(DriveApi, SetBupWithPage30LeavesTheWriteParametersAlone)
{
    Bytes page30(16, 0);
    page30[0] = 0xB0; // PS set as sent by the drive
    page30[1] = 14;
    // A bit other than bit 0 is already set, to show that the page is modified and not rebuilt:
    // 0x02 becomes 0x03.
    page30[3] = 0x02;
    drive->pages[0x30] = page30;
    Open();
    // 0xFF has every bit set, yet only bit 0 may reach the page.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, 0xFF), EN_SUCCESS) << out.Text();
    auto select = drive->Log(0x55);
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0].cdb, (Bytes { 0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0 })) << "8 + 2 + page length 14";
    EXPECT_EQ(Bytes(select[0].dataOut.begin(), select[0].dataOut.begin() + 8), Bytes(8, 0)) << "header zeroed";
    EXPECT_EQ(select[0].dataOut[8], 0x30);
    EXPECT_EQ(select[0].dataOut[11], 0x03) << "bit 0 set, the other bits kept";
    // Once page 0x30 has taken the setting, nothing is left for the write parameters to carry.
    EXPECT_EQ(Object()->m__BOOLEAN__IsBUFE, 0);
}

TEST_F(DriveApi, SetBupWithoutPage30CarriesBufeIntoTheNextWriteParameters)
{
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, 1), EN_SUCCESS) << out.Text();
    auto select = drive->Log(0x55);
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0].dataOut[8], 0x05);
    EXPECT_EQ(select[0].dataOut[10] & 0x40, 0x40);
    // The handle remembers the setting, because later commands send a write parameters page of
    // their own and would otherwise switch protection off.
    EXPECT_EQ(Object()->m__BOOLEAN__IsBUFE, 1);

    // The next write parameters page (track information sets one) keeps
    // it; the query then puts back the page as it found it.
    drive->pages[0x05][2] &= ~0x40;
    drive->ClearLog();
    TRACK_INFORMATION track;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &track), EN_SUCCESS) << out.Text();
    select = drive->Log(0x55);
    // The first select is the page the query needs, the second restores the old one. The drive's
    // page had the bit cleared above, so a set bit in the first can come only from the handle.
    ASSERT_EQ(select.size(), 2u);
    EXPECT_EQ(select[0].dataOut[10] & 0x40, 0x40);
    EXPECT_EQ(select[1].dataOut[10] & 0x40, 0) << "the page as the query found it";

    // And switching it off clears it again.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, 2), EN_SUCCESS) << "bit 0 only";
    EXPECT_EQ(Object()->m__BOOLEAN__IsBUFE, 0);
}

TEST_F(DriveApi, SetBupFallsBackToBufeWhenPage30CannotBeSelected)
{
    Bytes page30(16, 0);
    page30[0] = 0x30;
    page30[1] = 14;
    drive->pages[0x30] = page30;
    drive->On(0x55, [](const Command& c, uint8_t*, uint32_t) {
        // Refuses page 0x30 alone. Reading byte 8 needs more than 8 bytes of data, hence the size
        // check before it.
        return c.dataOut.size() > 8 && c.dataOut[8] == 0x30 ? fakedrive::Refused() : fakedrive::Good();
    });
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, out, 1), EN_SUCCESS) << out.Text();
    auto select = drive->Log(0x55);
    // Page 0x30 could be read but not written, so the export goes on to page 0x05 and succeeds;
    // the refused select stays in the log.
    ASSERT_EQ(select.size(), 2u);
    EXPECT_EQ(select[0].dataOut[8], 0x30);
    EXPECT_EQ(select[1].dataOut[8], 0x05);
    EXPECT_EQ(select[1].dataOut[10] & 0x40, 0x40);
    EXPECT_EQ(Object()->m__BOOLEAN__IsBUFE, 1);
}

TEST_F(DriveApi, SpeedsComeFromTheCapabilitiesPage)
{
    Open();
    int32_t currentRead = -1, maximumRead = -1, currentWrite = -1, maximumWrite = -1;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetSpeeds, handle, out, &currentRead, &maximumRead, &currentWrite, &maximumWrite), EN_SUCCESS);
    EXPECT_EQ(currentRead, 1764);
    EXPECT_EQ(maximumRead, 7056);
    EXPECT_EQ(currentWrite, 2822);
    EXPECT_EQ(maximumWrite, 7056);
}

TEST_F(DriveApi, SetSpeedsSendsTheLow16Bits)
{
    Open();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetSpeeds, handle, out, 0x12345, 0xFFFF), EN_SUCCESS);
    // 0x12345 is cut to 0x2345 and sent high byte first in bytes 2 and 3; the write speed follows
    // in bytes 4 and 5.
    EXPECT_EQ(Cdbs(), (std::vector<Bytes> { { 0xBB, 0, 0x23, 0x45, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 } }));
    drive->Refuse(0xBB);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetSpeeds, handle, out, 1, 1), EN_SCSI_COMMAND_FAILED);
}

// Exports that send one fixed command.

} // namespace
