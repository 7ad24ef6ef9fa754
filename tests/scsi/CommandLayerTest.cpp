// The command layers against a scripted drive: construction, what each
// operation puts on the wire, and waiting until ready.

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>

#include "FakeDrive.h"
#include "core/CSorvan_Exception.h"
#include "scsi/CSorvan_ScsiDeviceCdvdBurner.h"

namespace {

using fakedrive::Bytes;
using fakedrive::FakeDriveFixture;

struct Caught {
    LONG status = EN_SUCCESS;
    std::string text;
};

template <typename Work> Caught CatchFailure(Work&& work)
{
    Caught c;
    try {
        work();
    } catch (CSorvan_Exception* e) {
        c.status = e ? e->GetStatus() : EN_UNKNOWN_ERROR;
        c.text = e ? e->GetText() : "";
        CSorvan_Exception::Discard(e);
    }
    return c;
}

class CommandLayers : public FakeDriveFixture {
protected:
    std::unique_ptr<CSorvan_ScsiDeviceCdvdBurner> Open()
    {
        std::unique_ptr<CSorvan_ScsiDeviceCdvdBurner> device;
        Caught c = CatchFailure([&] { device = std::make_unique<CSorvan_ScsiDeviceCdvdBurner>(0, 0, 0, 0); });
        EXPECT_EQ(c.status, EN_SUCCESS) << c.text;
        return device;
    }
};

TEST_F(CommandLayers, ConstructionKeepsIdentificationAsSentAndReadsCapabilities)
{
    drive->vendor = "TEAC    ";
    drive->product = "CD-W56S         ";
    drive->revision = "1.0B";
    auto device = Open();
    ASSERT_TRUE(device);
    EXPECT_STREQ(device->m__CHAR__VendorIdentification, "TEAC    ");
    EXPECT_STREQ(device->m__CHAR__ProductIdentification, "CD-W56S         ");
    EXPECT_STREQ(device->m__CHAR__ProductRevisionLevel, "1.0B");
    EXPECT_EQ(device->GetBufferSizeInUCHARs(), 2048 * 1024);
    // 2Ah byte 2 = 3Bh, byte 3 = 37h.
    EXPECT_EQ(device->m__BOOLEAN__CDRRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__CDRWRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDROMRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDRRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDRAMRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__TestWrite, 1);
    EXPECT_EQ(device->m__BOOLEAN__CDRWrite, 1);
    EXPECT_EQ(device->m__BOOLEAN__CDRWWrite, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDRWrite, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDRAMWrite, 1);
    EXPECT_EQ(device->m__ULONG__MaxTransferInUCHARs, 61440u);

    // The identification INQUIRY asks for 96 bytes; the capabilities page
    // is read once with DBD into 4096 bytes.
    auto sense = drive->Log(0x5A);
    ASSERT_EQ(sense.size(), 1u);
    EXPECT_EQ(sense[0].cdb, (Bytes { 0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x10, 0x00, 0 }));
}

TEST_F(CommandLayers, CapabilityBitsEachComeFromTheirOwnBit)
{
    drive->pages[0x2A][2] = 0x02; // CD-RW read only
    drive->pages[0x2A][3] = 0x20; // DVD-RAM write only
    auto device = Open();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->m__BOOLEAN__CDRRead, 0);
    EXPECT_EQ(device->m__BOOLEAN__CDRWRead, 1);
    EXPECT_EQ(device->m__BOOLEAN__DVDROMRead, 0);
    EXPECT_EQ(device->m__BOOLEAN__DVDRAMRead, 0);
    EXPECT_EQ(device->m__BOOLEAN__TestWrite, 0);
    EXPECT_EQ(device->m__BOOLEAN__CDRWrite, 0);
    EXPECT_EQ(device->m__BOOLEAN__DVDRWrite, 0);
    EXPECT_EQ(device->m__BOOLEAN__DVDRAMWrite, 1);
}

TEST_F(CommandLayers, UnreadableCapabilitiesLeaveAUsableDeviceWithNothingSet)
{
    drive->pages.erase(0x2A);
    auto device = Open();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetBufferSizeInUCHARs(), 0);
    EXPECT_EQ(device->m__BOOLEAN__CDRRead + device->m__BOOLEAN__CDRWRead + device->m__BOOLEAN__DVDROMRead + device->m__BOOLEAN__DVDRRead
            + device->m__BOOLEAN__DVDRAMRead + device->m__BOOLEAN__TestWrite + device->m__BOOLEAN__CDRWrite + device->m__BOOLEAN__CDRWWrite
            + device->m__BOOLEAN__DVDRWrite + device->m__BOOLEAN__DVDRAMWrite,
        0);
    EXPECT_EQ(CatchFailure([&] { device->TestUnitReady(); }).status, EN_SUCCESS);
}

TEST_F(CommandLayers, ADeviceOfAnotherTypeIsRefused)
{
    drive->deviceType = 0; // a disk
    Caught c = CatchFailure([&] { CSorvan_ScsiDeviceCdvdRomReader reader(0, 0, 0, 0); });
    EXPECT_EQ(c.status, EN_WRONG_DEVICE_TYPE);
    EXPECT_EQ(c.text, "CSorvan_ScsiDeviceCdvdRomReader::CSorvan_ScsiDeviceCdvdRomReader(): Device type 0x00 instead of 0x05!!!");
    EXPECT_TRUE(drive->Log(0x5A).empty()) << "no capabilities query on a wrong device";
}

TEST_F(CommandLayers, AFailedIdentificationEndsTheConstruction)
{
    int inquiries = 0;
    // The transport's own polled INQUIRY succeeds; the identification fails.
    drive->On(0x12, [&](const fakedrive::Command&, uint8_t* data, uint32_t length) {
        if (++inquiries == 1) {
            Bytes inquiry(96, 0);
            inquiry[0] = 5;
            return fakedrive::Reply(inquiry, data, length);
        }
        return fakedrive::CheckCondition(fakedrive::sense::kInternalTargetFailure);
    });
    Caught c = CatchFailure([&] { CSorvan_ScsiDevice device(0, 0, 0, 0); });
    EXPECT_EQ(c.status, EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(c.text, "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!");
}

// Each operation, the CDB it sends, its direction and its data length.
struct OperationCase {
    const char* what;
    std::function<void(CSorvan_ScsiDeviceCdvdBurner&, uint8_t*)> call;
    Bytes cdb;
    sorvanvr::Direction direction;
    uint32_t length;
};

using D = sorvanvr::Direction;

const OperationCase kOperations[] = {
    { "TestUnitReady", [](auto& d, uint8_t*) { d.TestUnitReady(); }, { 0x00, 0, 0, 0, 0, 0 }, D::None, 0 },
    { "StartStopUnit", [](auto& d, uint8_t*) { d.StartStopUnit(1, 1, 0); }, { 0x1B, 1, 0, 0, 2, 0 }, D::None, 0 },
    { "Inquiry", [](auto& d, uint8_t* b) { d.Inquiry(b, 36); }, { 0x12, 0, 0, 0, 36, 0 }, D::In, 36 },
    { "ReadCapacity", [](auto& d, uint8_t* b) { d.ReadCapacity(b, 8); }, { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, D::In, 8 },
    { "ReadFormatCapacities", [](auto& d, uint8_t* b) { d.ReadFormatCapacities(b, 4096); }, { 0x23, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, D::In,
        4096 },
    { "Read10", [](auto& d, uint8_t* b) { d.Read10(b, 61440, 0x00012345, 30); }, { 0x28, 0, 0, 1, 0x23, 0x45, 0, 0, 0x1E, 0 }, D::In,
        61440 },
    { "ModeSense10", [](auto& d, uint8_t* b) { d.ModeSense10(b, 4096, 0x2A, 0); }, { 0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x10, 0, 0 }, D::In,
        4096 },
    { "ModeSelect10",
        [](auto& d, uint8_t* b) {
            b[8] = 0x05;
            d.ModeSelect10(b, 60);
        },
        { 0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0 }, D::Out, 60 },
    { "ReadTocPmaAtip", [](auto& d, uint8_t* b) { d.ReadTocPmaAtip(b, 16384, 1, 2, 0); }, { 0x43, 2, 2, 0, 0, 0, 0, 0x40, 0, 0 }, D::In,
        16384 },
    { "ReadDiscInformation", [](auto& d, uint8_t* b) { d.ReadDiscInformation(b, 4096); }, { 0x51, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, D::In,
        4096 },
    { "ReadTrackInformation", [](auto& d, uint8_t* b) { d.ReadTrackInformation(b, 4096, 1, 7); }, { 0x52, 1, 0, 0, 0, 7, 0, 0x10, 0, 0 },
        D::In, 4096 },
    { "ReadDvdStructure", [](auto& d, uint8_t* b) { d.ReadDvdStructure(b, 4096, 0, 0, 0, 0); },
        { 0xAD, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0 }, D::In, 4096 },
    { "ReadCd", [](auto& d, uint8_t* b) { d.ReadCd(0, 0x10, 1, 0, 1, 1, 3, 1, 2, b, 4096); },
        { 0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0xF8, 0x02, 0 }, D::In, 4096 },
    { "GetConfiguration", [](auto& d, uint8_t* b) { d.GetConfiguration(2, 0x2A, b, 4096); }, { 0x46, 2, 0, 0x2A, 0, 0, 0, 0x10, 0, 0 },
        D::In, 4096 },
    { "SetCdSpeed", [](auto& d, uint8_t*) { d.SetCdSpeed(1764, 0xFFFF); }, { 0xBB, 0, 0x06, 0xE4, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 }, D::None,
        0 },
    { "PreventAllowMediumRemoval", [](auto& d, uint8_t*) { d.PreventAllowMediumRemoval(1); }, { 0x1E, 0, 0, 0, 1, 0 }, D::None, 0 },
    { "Write10", [](auto& d, uint8_t* b) { d.Write10(b, 2, 0x20, 4096); }, { 0x2A, 0, 0, 0, 0, 0x20, 0, 0, 2, 0 }, D::Out, 4096 },
    { "SynchronizeCache", [](auto& d, uint8_t*) { d.SynchronizeCache(1, 0, 0); }, { 0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0 }, D::None, 0 },
    { "CloseTrackSession", [](auto& d, uint8_t*) { d.CloseTrackSession(1, 0, 1, 0, 0); }, { 0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0 }, D::None, 0 },
    { "ReserveTrack", [](auto& d, uint8_t*) { d.ReserveTrack(300); }, { 0x53, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0 }, D::None, 0 },
    { "SendCueSheet", [](auto& d, uint8_t* b) { d.SendCueSheet(b, 24); }, { 0x5D, 0, 0, 0, 0, 0, 0, 0, 24, 0 }, D::Out, 24 },
    { "ReadBufferCapacity", [](auto& d, uint8_t* b) { d.ReadBufferCapacity(b, 12); }, { 0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, D::In, 12 },
    { "SendOpcInformation", [](auto& d, uint8_t*) { d.SendOpcInformation(nullptr, 0, 1); }, { 0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0 }, D::None,
        0 },
    { "Blank", [](auto& d, uint8_t*) { d.Blank(1, 0, 1); }, { 0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, D::None, 0 },
    { "FormatUnit", [](auto& d, uint8_t* b) { d.FormatUnit(1, 0, 1, 0, b, 12); }, { 0x04, 0x11, 0, 0, 0, 0 }, D::Out, 12 },
};

TEST_F(CommandLayers, EveryOperationSendsItsCdbWithTheCallersBuffer)
{
    auto device = Open();
    ASSERT_TRUE(device);
    std::vector<uint8_t> buffer(61440, 0);
    for (const OperationCase& op : kOperations) {
        drive->ClearLog();
        std::fill(buffer.begin(), buffer.end(), 0);
        Caught c = CatchFailure([&] { op.call(*device, buffer.data()); });
        EXPECT_EQ(c.status, EN_SUCCESS) << op.what << ": " << c.text;
        auto log = drive->Log();
        ASSERT_EQ(log.size(), 1u) << op.what;
        EXPECT_EQ(log[0].cdb, op.cdb) << op.what;
        EXPECT_EQ(log[0].direction, op.direction) << op.what;
        EXPECT_EQ(log[0].length, op.length) << op.what;
    }
}

TEST_F(CommandLayers, OperationsPassTheDrivesFailureOnUnchanged)
{
    auto device = Open();
    ASSERT_TRUE(device);
    drive->Refuse(0x51);
    uint8_t buffer[4096];
    Caught c = CatchFailure([&] { device->ReadDiscInformation(buffer, sizeof(buffer)); });
    EXPECT_EQ(c.status, EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(drive->Log(0x51).size(), 1u);
}

struct WaitCase {
    const char* what;
    const sorvantest::SenseTriple* discInformationFails; // null: answered
    const sorvantest::SenseTriple* testUnitReadyFails;
    BOOLEAN poll;
    size_t discInformationCommands;
    size_t testUnitReadyCommands;
    ULONG sleeps;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.what; }

class WaitUntilReady : public CommandLayers, public ::testing::WithParamInterface<WaitCase> { };

// A failure that may clear is asked again after each pause; one that no
// wait can clear (no medium, an unknown command or field) ends its poll at
// once.
TEST_P(WaitUntilReady, PollsAndSleepsAfterEachFailureThatMayClearOnly)
{
    const WaitCase& w = GetParam();
    auto device = Open();
    ASSERT_TRUE(device);
    if (w.discInformationFails) {
        const sorvantest::SenseTriple failure = *w.discInformationFails;
        drive->On(0x51, [failure](const fakedrive::Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(failure); });
    }
    if (w.testUnitReadyFails) {
        const sorvantest::SenseTriple failure = *w.testUnitReadyFails;
        drive->On(0x00, [failure](const fakedrive::Command&, uint8_t*, uint32_t) { return fakedrive::CheckCondition(failure); });
    }
    drive->ClearLog();
    const ULONG before = clock.GetSleepCount();
    Caught c = CatchFailure([&] { device->WaitUntilReady(3, 1000, w.poll); });
    EXPECT_EQ(c.status, EN_SUCCESS) << "never fails";
    EXPECT_EQ(drive->Log(0x51).size(), w.discInformationCommands);
    EXPECT_EQ(drive->Log(0x00).size(), w.testUnitReadyCommands);
    EXPECT_EQ(clock.GetSleepCount() - before, w.sleeps);
    if (w.sleeps) {
        EXPECT_EQ(clock.GetSleptMilliseconds(), 1000ull * w.sleeps);
    }
}

constexpr sorvantest::SenseTriple kTrayOpen { 0x02, 0x3A, 0x02 };

INSTANTIATE_TEST_SUITE_P(Cases, WaitUntilReady,
    ::testing::Values(WaitCase { "everything fails", &sorvantest::sense::kBecomingReady, &sorvantest::sense::kBecomingReady, 1, 3, 3, 6 },
        WaitCase { "ready at once", nullptr, nullptr, 1, 1, 1, 0 },
        WaitCase { "no disc information asked", &sorvantest::sense::kBecomingReady, &sorvantest::sense::kBecomingReady, 0, 0, 3, 3 },
        WaitCase { "disc information never comes, unit ready", &sorvantest::sense::kBecomingReady, nullptr, 1, 3, 1, 3 },
        WaitCase {
            "poll flag other than 1 asks nothing", &sorvantest::sense::kBecomingReady, &sorvantest::sense::kBecomingReady, 2, 0, 3, 3 },
        WaitCase { "no medium", &sorvantest::sense::kMediumNotPresent, &sorvantest::sense::kMediumNotPresent, 1, 1, 1, 0 },
        WaitCase { "no medium, tray open", nullptr, &kTrayOpen, 0, 0, 1, 0 },
        WaitCase { "disc information unknown to the drive", &sorvantest::sense::kInvalidCommandOperationCode, nullptr, 1, 1, 1, 0 },
        WaitCase {
            "a field the drive refuses", &sorvantest::sense::kInvalidFieldInCdb, &sorvantest::sense::kInvalidFieldInCdb, 1, 1, 1, 0 }));

} // namespace
