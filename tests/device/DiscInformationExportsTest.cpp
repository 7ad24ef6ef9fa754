// The disc information exports against the scripted drive: track, disc and TOC information, and the read and write mode probes.

#include "DriveExportsTestSupport.h"

namespace {

using namespace driveexports;
using namespace driveapi;
using fakedrive::Command;

struct TrackCase {
    const char* what;
    uint16_t profile;
    int32_t requested;
    uint32_t asked; // the track number sent; 0: no READ TRACK INFORMATION
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.what; }

class TrackInformationExport : public DriveApi, public ::testing::WithParamInterface<TrackCase> { };

TEST_P(TrackInformationExport, AsksForTheRightTrack)
{
    const TrackCase& c = GetParam();
    drive->profile = c.profile;
    Open();
    TRACK_INFORMATION t;
    memset(&t, 0xEE, sizeof(t));
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, c.requested, &t), EN_SUCCESS) << out.Text();
    EXPECT_EQ(t.isValid, 1);
    auto asked = drive->Log(0x52);
    if (!c.asked) {
        EXPECT_TRUE(asked.empty()) << c.what;
        EXPECT_FALSE(drive->Log(0x25).empty()) << c.what;
        return;
    }
    ASSERT_EQ(asked.size(), 1u) << c.what;
    EXPECT_EQ(asked[0].cdb,
        (Bytes { 0x52, 0x01, static_cast<uint8_t>(c.asked >> 24), static_cast<uint8_t>(c.asked >> 16), static_cast<uint8_t>(c.asked >> 8),
            static_cast<uint8_t>(c.asked), 0, 0x10, 0x00, 0 }))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(Media, TrackInformationExport,
    ::testing::Values(TrackCase { "CD-R", kCdR, 5, 5 }, TrackCase { "CD-RW, track FFh", kCdRw, 0xFF, 0xFF },
        TrackCase { "DVD-R", kDvdR, 5, 1 }, TrackCase { "DVD-ROM", kDvdRom, 2, 1 }, TrackCase { "DVD-RW RO", kDvdRwRo, 3, 1 },
        TrackCase { "DVD-RW sequential", kDvdRwSeq, 9, 1 }, TrackCase { "DVD+R", kDvdPlusR, 2, 2 },
        TrackCase { "DVD+RW", kDvdPlusRw, 2, 0 }, TrackCase { "DVD-RAM", kDvdRam, 2, 0 }));

TEST_F(DriveApi, TrackInformationFieldsAreConverted)
{
    Open();
    Bytes answer(36, 0);
    answer[1] = 34;
    answer[2] = 3;
    answer[3] = 2;
    answer[5] = 0x34; // damage, copy, track mode 4
    answer[6] = 0xE1; // reserved, blank, packet, data mode 1
    answer[7] = 0x01; // NWA valid
    answer[8] = 0x00, answer[9] = 0x01, answer[10] = 0x02, answer[11] = 0x03;
    answer[12] = 0x00, answer[13] = 0x01, answer[14] = 0x02, answer[15] = 0x13;
    answer[16] = 0x00, answer[17] = 0x04, answer[18] = 0x00, answer[19] = 0x00;
    answer[20] = 0x00, answer[21] = 0x00, answer[22] = 0x00, answer[23] = 0x10;
    drive->Answer(0x52, answer);
    TRACK_INFORMATION t;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 3, &t), EN_SUCCESS);
    EXPECT_EQ(t.isValid, 1);
    EXPECT_EQ(t.trackNumber, 3);
    EXPECT_EQ(t.sessionNumber, 2);
    EXPECT_EQ(t.trackMode, 4);
    EXPECT_EQ(t.isCopy, 1);
    EXPECT_EQ(t.isDamage, 1);
    EXPECT_EQ(t.dataMode, 1);
    EXPECT_EQ(t.isFixedPacket, 0);
    EXPECT_EQ(t.isPacket, 1);
    EXPECT_EQ(t.isBlank, 1);
    EXPECT_EQ(t.isReservedTrack, 1);
    EXPECT_EQ(t.isNextWritableAddressValid, 1);
    EXPECT_EQ(t.trackStartAddress, 0x00010203);
    EXPECT_EQ(t.nextWritableAddress, 0x00010213);
    EXPECT_EQ(t.freeBlocks, 0x00040000);
    EXPECT_EQ(t.fixedPacketSize, 16);
}

TEST_F(DriveApi, AnUnformattedDvdPlusRwHasNoFreeBlocks)
{
    drive->profile = kDvdPlusRw;
    drive->Answer(0x25, { 0, 0, 0, 0, 0, 0, 0x08, 0 });
    Open();
    TRACK_INFORMATION t;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &t), EN_SUCCESS);
    EXPECT_EQ(t.isValid, 1);
    EXPECT_EQ(t.trackNumber, 1);
    EXPECT_EQ(t.sessionNumber, 1);
    EXPECT_EQ(t.isBlank, 1);
    EXPECT_EQ(t.dataMode, 1);
    EXPECT_EQ(t.isNextWritableAddressValid, 1);
    EXPECT_EQ(t.nextWritableAddress, 0);
    EXPECT_EQ(t.freeBlocks, 0);
}

TEST_F(DriveApi, AFailedTrackQueryMarksTheRecordInvalidOnly)
{
    Open();
    drive->Refuse(0x52);
    drive->Refuse(0x55); // the write parameters failure is swallowed
    TRACK_INFORMATION t;
    memset(&t, 0xEE, sizeof(t));
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, out, 1, &t), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(t.isValid, 0);
    EXPECT_EQ(t.trackNumber, 0xEE) << "nothing else is written";
    EXPECT_EQ(out.failure.cdb[0], 0x52);
}

TEST_F(DriveApi, DiscInformationFieldsAreCopied)
{
    Open();
    Bytes answer(34, 0);
    answer[1] = 32;
    answer[2] = 0x1E; // erasable, last session state 3, disc status 2
    answer[3] = 1;
    answer[4] = 2;
    answer[5] = 3;
    answer[6] = 4;
    answer[7] = 0xE0; // DID_V, DBC_V, URU
    answer[8] = 0x20;
    for (int i = 12; i < 32; ++i)
        answer[i] = static_cast<uint8_t>(i);
    answer[33] = 7;
    drive->Answer(0x51, answer);
    DISC_INFORMATION d;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &d), EN_SUCCESS);
    EXPECT_EQ(Cdbs(), (std::vector<Bytes> { { 0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0 } }));
    EXPECT_EQ(d.isValid, 1);
    EXPECT_EQ(d.discStatus, 2);
    EXPECT_EQ(d.lastSessionState, 3);
    EXPECT_EQ(d.isErasable, 1);
    EXPECT_EQ(d.firstTrackNumber, 1);
    EXPECT_EQ(d.numberOfSessions, 2);
    EXPECT_EQ(d.firstTrackInLastSession, 3);
    EXPECT_EQ(d.lastTrackInLastSession, 4);
    EXPECT_EQ(d.isUnrestrictedUse, 1);
    EXPECT_EQ(d.isDiscBarCodeValid, 1);
    EXPECT_EQ(d.isDiscIdentificationValid, 1);
    EXPECT_EQ(d.discType, 0x20);
    EXPECT_EQ(0, memcmp(d.discIdentification, &answer[12], 4)) << "copied unchanged";
    EXPECT_EQ(0, memcmp(d.lastSessionLeadInStart, &answer[16], 4));
    EXPECT_EQ(0, memcmp(d.lastPossibleLeadOutStart, &answer[20], 4));
    EXPECT_EQ(0, memcmp(d.discBarCode, &answer[24], 8));
    EXPECT_EQ(d.numberOfOpcEntries, 7);

    drive->Refuse(0x51);
    memset(&d, 0xEE, sizeof(d));
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &d), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(d.isValid, 0);
    EXPECT_EQ(d.discStatus, 0xEE);
}

TEST_F(DriveApi, TocOfACdComesFromTheFullToc)
{
    Open();
    drive->Refuse(0xAD);
    drive->Answer(0x43, fulltoc::Answer({ fulltoc::LeadOut(1, 20, 0, 0), fulltoc::Audio(1, 1, 0, 2, 0), fulltoc::Data(1, 2, 10, 0, 0) }));
    drive->On(0xBE, [](const Command&, uint8_t* data, uint32_t) {
        data[15] = 2;
        data[18] = 0x20;
        return fakedrive::Good();
    });
    auto toc = std::make_unique<TOC_INFORMATION>();
    memset(toc.get(), 0xEE, sizeof(*toc));
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, toc.get()), EN_SUCCESS) << out.Text();
    EXPECT_EQ(toc->isValid, 1);
    EXPECT_EQ(toc->medium, 0);
    EXPECT_EQ(toc->numberOfTracks, 2);
    EXPECT_EQ(toc->numberOfDescriptors, 3);
    EXPECT_EQ(toc->tracks[1].mode2Form, 2);
    EXPECT_EQ(toc->tracks[1].blockSize, 2324);
    EXPECT_EQ(toc->reserved[0], 0) << "the whole record is zeroed first";
    EXPECT_EQ(toc->tracks[2].isValid, 0);
    auto read = drive->Log(0x43);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].cdb, (Bytes { 0x43, 0x02, 0x02, 0, 0, 0, 0, 0x40, 0x00, 0 }));
    auto sector = drive->Log(0xBE);
    ASSERT_EQ(sector.size(), 1u) << "one header read, for the data track";
    EXPECT_EQ(sector[0].cdb, (Bytes { 0xBE, 0, 0, 0, 0xAF, 0x32, 0, 0, 1, 0xE0, 0, 0 }));
}

TEST_F(DriveApi, ATocTooShortIsAnUnexpectedResult)
{
    Open();
    drive->Refuse(0xAD);
    drive->Answer(0x43, { 0x00, 0x02, 0x01, 0x01 });
    auto toc = std::make_unique<TOC_INFORMATION>();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, toc.get()), EN_UNEXPECTED_RESULT);
    EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::ReadTOCForCD(): TOC size 2 UCHARs, expected at least 6 UCHARs!!!");
}

struct DvdTocCase {
    const char* what;
    bool iso9660;
    bool readFails;
    int32_t lastLba;
};

void PrintTo(const DvdTocCase& c, std::ostream* os) { *os << c.what; }

class DvdToc : public DriveApi, public ::testing::WithParamInterface<DvdTocCase> { };

TEST_P(DvdToc, ADvdIsOneTrackEndingWithItsVolume)
{
    const DvdTocCase& c = GetParam();
    drive->profile = kDvdR;
    drive->Answer(0x25, { 0x00, 0x22, 0x3A, 0x6F, 0, 0, 0x08, 0 }); // last LBA 2,243,183
    drive->On(0x28, [c](const Command& command, uint8_t* data, uint32_t length) {
        if (c.readFails)
            return fakedrive::CheckCondition(fakedrive::sense::kUnrecoveredReadError);
        EXPECT_EQ(command.cdb, (Bytes { 0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0 }));
        EXPECT_EQ(length, 2048u);
        if (c.iso9660) {
            data[0] = 1;
            memcpy(data + 1, "CD001", 5);
            data[80] = 0x40, data[81] = 0x42, data[82] = 0x0F, data[83] = 0x00; // 1,000,000 blocks
            data[84] = 0x00, data[85] = 0x0F, data[86] = 0x42, data[87] = 0x40;
        }
        return fakedrive::Good(2048);
    });
    Open();
    auto toc = std::make_unique<TOC_INFORMATION>();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, toc.get()), EN_SUCCESS) << out.Text();
    EXPECT_EQ(toc->medium, 1) << c.what;
    EXPECT_EQ(toc->numberOfTracks, 1);
    EXPECT_EQ(toc->tracks[0].lastLBA, c.lastLba) << c.what;
    EXPECT_EQ(toc->tracks[0].lastMSF[0], 0xFF);
    EXPECT_TRUE(drive->Log(0x43).empty()) << "no READ TOC on a DVD";
}

INSTANTIATE_TEST_SUITE_P(Volumes, DvdToc,
    ::testing::Values(DvdTocCase { "ISO 9660 volume", true, false, 999999 }, DvdTocCase { "no volume", false, false, 2243183 },
        DvdTocCase { "unreadable sector 16", false, true, 2243183 }));

TEST_F(DriveApi, ReadModeProbeOnADriveThatRefusesReadCd)
{
    Open();
    drive->Refuse(0xAD);
    drive->Answer(0x43, fulltoc::Answer({ fulltoc::LeadOut(1, 20, 0, 0), fulltoc::Audio(1, 1, 0, 2, 0) }));
    drive->Refuse(0xBE);
    uint8_t m[6] = { 9, 9, 9, 9, 9, 9 };
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes, handle, out, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), EN_SUCCESS)
        << out.Text();
    const uint8_t expected[6] = { 1, 0, 0, 0, 0, 0 };
    EXPECT_EQ(0, memcmp(m, expected, 6));
    const ScsiFailureInfo zero {};
    EXPECT_EQ(0, memcmp(&out.failure, &zero, sizeof(zero))) << "swallowed failures leave no trace";
}

TEST_F(DriveApi, ReadModeProbeAsksForEachSectorLayout)
{
    Open();
    drive->Refuse(0xAD);
    drive->Answer(0x43, fulltoc::Answer({ fulltoc::LeadOut(1, 20, 0, 0), fulltoc::Audio(1, 1, 0, 2, 0) }));
    drive->On(0xBE, [](const Command& c, uint8_t*, uint32_t) { return c.cdb[10] == 1 ? fakedrive::Refused() : fakedrive::Good(); });
    uint8_t m[6];
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes, handle, out, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), EN_SUCCESS);
    const uint8_t expected[6] = { 1, 1, 1, 0, 1, 0 };
    EXPECT_EQ(0, memcmp(m, expected, 6));
    EXPECT_EQ(drive->Opcodes()[0], 0x00) << "TEST UNIT READY first";
    auto reads = drive->Log(0xBE);
    ASSERT_EQ(reads.size(), 5u);
    const uint8_t byte9[5] = { 0xF8, 0xF8, 0xF8, 0x00, 0x00 };
    const uint8_t byte10[5] = { 0, 2, 1, 2, 1 };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reads[i].cdb[9], byte9[i]) << i;
        EXPECT_EQ(reads[i].cdb[10], byte10[i]) << i;
        EXPECT_EQ(reads[i].cdb[8], 1) << i;
        EXPECT_EQ(reads[i].length, 4096u);
    }
}

TEST_F(DriveApi, ReadModeProbeFailsWhenTheDriveIsNotReady)
{
    Open();
    drive->On(0x00, [](const Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(fakedrive::sense::kMediumNotPresent); });
    uint8_t m[6];
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes, handle, out, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]),
        EN_SCSI_COMMAND_FAILED);
    EXPECT_TRUE(drive->Log(0xBE).empty());
}

struct WriteProbeCase {
    const char* what;
    uint16_t profile;
    bool refuseSelect;
    uint8_t expected[4];
};

void PrintTo(const WriteProbeCase& c, std::ostream* os) { *os << c.what; }

class WriteModeProbe : public DriveApi, public ::testing::WithParamInterface<WriteProbeCase> { };

TEST_P(WriteModeProbe, TriesEachWriteParametersPage)
{
    const WriteProbeCase& c = GetParam();
    drive->profile = c.profile;
    Open();
    if (c.refuseSelect)
        drive->Refuse(0x55);
    uint8_t m[4] = { 9, 9, 9, 9 };
    const Bytes before = drive->pages[0x05];
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes, handle, out, &m[0], &m[1], &m[2], &m[3]), EN_SUCCESS) << out.Text();
    EXPECT_EQ(0, memcmp(m, c.expected, 4)) << c.what << ": " << int(m[0]) << int(m[1]) << int(m[2]) << int(m[3]);
    // Four probes, then the page the probe found put back.
    auto selects = drive->Log(0x55);
    ASSERT_EQ(selects.size(), 5u);
    const uint8_t writeType[4] = { 1, 2, 3, 3 };
    const uint8_t blockType[4] = { 8, 8, 1, 3 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(selects[i].dataOut[8 + 2] & 0x0F, writeType[i]);
        EXPECT_EQ(selects[i].dataOut[8 + 3] & 0x0F, 4);
        EXPECT_EQ(selects[i].dataOut[8 + 4] & 0x0F, blockType[i]);
    }
    const Bytes& restored = selects[4].dataOut;
    ASSERT_GE(restored.size(), 8u + 2u);
    ASSERT_LE(restored.size() - 8, before.size());
    EXPECT_EQ(Bytes(restored.begin() + 8, restored.end()), Bytes(before.begin(), before.begin() + (restored.size() - 8)));
}

INSTANTIATE_TEST_SUITE_P(Drives, WriteModeProbe,
    ::testing::Values(WriteProbeCase { "CD-R accepting all", kCdR, false, { 1, 1, 1, 1 } },
        WriteProbeCase { "CD-R refusing all", kCdR, true, { 0, 0, 0, 0 } },
        WriteProbeCase { "DVD-R refusing all", kDvdR, true, { 1, 0, 0, 0 } },
        WriteProbeCase { "DVD+R refusing all", kDvdPlusR, true, { 0, 0, 0, 0 } }));

TEST_F(DriveApi, ExportsOnADriveWithoutDisc)
{
    drive->profile = kNoDisc;
    drive->On(0x00, [](const Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(fakedrive::sense::kMediumNotPresent); });
    for (uint8_t code : { 0x51, 0x52, 0x43, 0xAD, 0xBE, 0x25 })
        drive->On(code, [](const Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(fakedrive::sense::kMediumNotPresent); });
    Open();
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), 0);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TestUnitReady, handle, out), EN_SCSI_COMMAND_FAILED);
    DISC_INFORMATION d;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, out, &d), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(d.isValid, 0);
    auto toc = std::make_unique<TOC_INFORMATION>();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, out, toc.get()), EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(toc->isValid, 0);
    EXPECT_EQ(out.failure.sense[12], 0x3A) << "medium not present";
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Eject, handle, out), EN_SUCCESS);
}

} // namespace
