// Every drive query and control export through the public interface against
// the virtual recorder, on each medium where it matters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <ostream>
#include <string>

#include "ExportCall.h"
#include "ScratchDir.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_Exception.h"
#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvanvr::Profile;

using sorvantest::Call;
using Err = sorvantest::ErrorReturn;

class VirtualRecorder : public ::testing::Test {
protected:
    void Attach(Profile media, sorvanvr::DriveKnobs knobs = {})
    {
        knobs.fullLog = true; // the tests read the pages the library sent
        drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        if (media != Profile::None) {
            std::string error;
            ASSERT_TRUE(drive->InsertBlank(media, 0, &error)) << error;
        }
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
        Err e;
        ASSERT_EQ(
            Sorvan_CdvdBurnerGrabber_Create(&handle, e.text, sizeof(e.text), &e.osError, &e.failure, nullptr, 0, 0, 0, 0, 0, 0), EN_SUCCESS)
            << e.Text();
        drive->ClearLog();
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
    }
    std::vector<uint8_t> Opcodes()
    {
        std::vector<uint8_t> codes;
        for (const auto& entry : drive->Log())
            codes.push_back(entry.cdb[0]);
        return codes;
    }
    size_t Count(uint8_t opcode)
    {
        size_t n = 0;
        for (uint8_t c : Opcodes())
            n += c == opcode;
        return n;
    }

    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    void* handle = nullptr;
    CSorvan_FakeClock clock;
};

struct MediumCase {
    const char* name;
    Profile media;
    int32_t discType;
};

void PrintTo(const MediumCase& c, std::ostream* os) { *os << c.name; }

class EveryMedium : public VirtualRecorder, public ::testing::WithParamInterface<MediumCase> { };

TEST_P(EveryMedium, QueriesAnswer)
{
    const MediumCase& c = GetParam();
    Attach(c.media);
    Err e;
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), c.discType);

    char vendor[9], product[17], revision[5];
    int32_t buffer = 0;
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle, vendor, product, revision, &buffer);
    EXPECT_EQ(std::string(vendor), "SORVAN  ");
    EXPECT_EQ(std::string(product), "VIRTUAL RW      ");
    EXPECT_EQ(buffer, 2048 * 1024);

    uint8_t f[10];
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(handle, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
    EXPECT_EQ(f[0], 1) << "CD-R read";
    EXPECT_EQ(f[6], 1) << "CD-R write";

    uint8_t x[4] = { 9, 9, 9, 9 };
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(handle, &x[0], &x[1], &x[2], &x[3]);
    for (uint8_t flag : x)
        EXPECT_LE(flag, 1);
    EXPECT_EQ(x[0], 1) << "the recorder knows DVD+RW";

    int32_t speeds[4] = { -1, -1, -1, -1 };
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetSpeeds, handle, e, &speeds[0], &speeds[1], &speeds[2], &speeds[3]), EN_SUCCESS) << e.Text();
    EXPECT_GT(speeds[1], 0);
    EXPECT_GT(speeds[3], 0);

    uint8_t enabled = 9, supported = 9;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, e, &enabled, &supported), EN_SUCCESS) << e.Text();
    EXPECT_LE(enabled, 1);
    EXPECT_LE(supported, 1);

    const bool hasDisc = c.media != Profile::None;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TestUnitReady, handle, e), hasDisc ? EN_SUCCESS : EN_SCSI_COMMAND_FAILED) << e.Text();

    DISC_INFORMATION d;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, e, &d), hasDisc ? EN_SUCCESS : EN_SCSI_COMMAND_FAILED) << e.Text();
    EXPECT_EQ(d.isValid, hasDisc ? 1 : 0);
    if (hasDisc && c.media != Profile::DvdRam && c.media != Profile::DvdPlusRw) {
        EXPECT_EQ(d.discStatus, 0) << "blank";
        EXPECT_EQ(d.isErasable, c.media == Profile::CdRw ? 1 : 0);
    }

    TRACK_INFORMATION t;
    const int32_t trackStatus = Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, e, 1, &t);
    EXPECT_EQ(trackStatus, hasDisc ? EN_SUCCESS : EN_SCSI_COMMAND_FAILED) << e.Text();
    if (hasDisc) {
        EXPECT_EQ(t.isValid, 1);
        EXPECT_EQ(t.trackNumber, 1);
        EXPECT_EQ(t.isNextWritableAddressValid, 1);
        if (c.media == Profile::DvdPlusRw || c.media == Profile::DvdRam)
            EXPECT_EQ(t.freeBlocks, 0) << "unformatted: a burn formats it first";
        else
            EXPECT_GT(t.freeBlocks, 0) << "a blank recordable disc has room";
    }

    uint8_t w[4] = { 9, 9, 9, 9 };
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes, handle, e, &w[0], &w[1], &w[2], &w[3]), EN_SUCCESS) << e.Text();
    if (c.media == Profile::CdR || c.media == Profile::CdRw || c.media == Profile::DvdR) {
        // A DVD-R drive refuses track-at-once pages, and still counts as
        // writing track-at-once; this recorder offers no raw writing.
        EXPECT_EQ(w[0], 1) << "track-at-once";
        EXPECT_EQ(w[1], 1) << "session-at-once";
        EXPECT_EQ(w[2], 0) << "raw + P-Q";
        EXPECT_EQ(w[3], 0) << "raw + P-W";
    }
}

INSTANTIATE_TEST_SUITE_P(Media, EveryMedium,
    ::testing::Values(MediumCase { "CD_R", Profile::CdR, 2 }, MediumCase { "CD_RW", Profile::CdRw, 3 },
        MediumCase { "DVD_R", Profile::DvdR, 5 }, MediumCase { "DVD_PLUS_R", Profile::DvdPlusR, 13 },
        MediumCase { "DVD_PLUS_RW", Profile::DvdPlusRw, 9 }, MediumCase { "DVD_RAM", Profile::DvdRam, 6 },
        MediumCase { "no_disc", Profile::None, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualRecorder, SpeedsAreSetAndReported)
{
    Attach(Profile::CdR);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetSpeeds, handle, e, 1764, 1411), EN_SUCCESS) << e.Text();
    const auto log = drive->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb, (std::vector<uint8_t> { 0xBB, 0, 0x06, 0xE4, 0x05, 0x83, 0, 0, 0, 0, 0, 0 }));
}

TEST_F(VirtualRecorder, BufferUnderrunProtectionRoundTrips)
{
    Attach(Profile::CdR);
    Err e;
    for (uint8_t on : { 1, 0, 1 }) {
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, e, on), EN_SUCCESS) << e.Text();
        uint8_t enabled = 9, supported = 9;
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, e, &enabled, &supported), EN_SUCCESS) << e.Text();
        EXPECT_EQ(enabled, on);
        EXPECT_EQ(supported, 1);
    }
}

TEST_F(VirtualRecorder, BufferUnderrunProtectionWithoutPage30UsesBufe)
{
    sorvanvr::DriveKnobs knobs;
    knobs.bufferUnderrunPage = false;
    Attach(Profile::CdR, knobs);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SetBUP, handle, e, 1), EN_SUCCESS) << e.Text();
    uint8_t enabled = 9, supported = 9;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetBUP, handle, e, &enabled, &supported), EN_SUCCESS) << e.Text();
    EXPECT_EQ(enabled, 1) << "BUFE of page 5";
    // The next write parameters page carries BUFE.
    drive->ClearLog();
    uint8_t w[4];
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes, handle, e, &w[0], &w[1], &w[2], &w[3]), EN_SUCCESS);
    for (const auto& entry : drive->Log()) {
        if (entry.cdb[0] == 0x55) {
            EXPECT_EQ(entry.dataOut[8 + 2] & 0x40, 0x40);
        }
    }
}

TEST_F(VirtualRecorder, TrayControl)
{
    Attach(Profile::CdR);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Lock, handle, e), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Release, handle, e), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Eject, handle, e), EN_SUCCESS) << e.Text();
    EXPECT_TRUE(drive->TrayOpen());
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Load, handle, e), EN_SUCCESS) << e.Text();
    EXPECT_FALSE(drive->TrayOpen());
    EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), 2);
}

TEST_F(VirtualRecorder, PowerCalibration)
{
    Attach(Profile::CdR);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SendOPC, handle, e), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t> { 0x54 }));
}

TEST_F(VirtualRecorder, BlankingACdRw)
{
    Attach(Profile::CdRw);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, e, 1), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Count(0xA1), 1u);
    DISC_INFORMATION d;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetDiscInformation, handle, e, &d), EN_SUCCESS) << e.Text();
    EXPECT_EQ(d.discStatus, 0);
}

TEST_F(VirtualRecorder, BlankingADvdRw)
{
    Attach(Profile::DvdRwSequential);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, e, 1), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Count(0xA1), 1u);
    EXPECT_EQ(Count(0x04), 0u);
}

TEST_F(VirtualRecorder, BlankingADvdPlusRwFormatsIt)
{
    Attach(Profile::DvdPlusRw);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, e, 0), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Count(0x04), 1u);
    EXPECT_EQ(Count(0xA1), 0u);
    TRACK_INFORMATION t;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, e, 1, &t), EN_SUCCESS) << e.Text();
    EXPECT_GT(t.freeBlocks, 0) << "formatted: the capacity is free";
}

TEST_F(VirtualRecorder, BlankingADvdRamFormatsIt)
{
    Attach(Profile::DvdRam);
    Err e;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_Blank, handle, e, 0), EN_SUCCESS) << e.Text();
    EXPECT_EQ(Count(0x23), 1u);
    EXPECT_EQ(Count(0x04), 1u);
    TRACK_INFORMATION t;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTrackInformation, handle, e, 1, &t), EN_SUCCESS) << e.Text();
    EXPECT_GT(t.freeBlocks, 0) << "formatted: the capacity is free";
}

struct CloseCase {
    const char* name;
    Profile media;
    size_t closeCommands;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseSession : public VirtualRecorder, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(CloseSession, SendsWhatTheMediumNeeds)
{
    Attach(GetParam().media);
    Err e;
    const int32_t status = Call(Sorvan_CdvdBurnerGrabber_CloseSession, handle, e);
    EXPECT_EQ(Count(0x5B), GetParam().closeCommands);
    if (GetParam().closeCommands == 0) {
        EXPECT_EQ(status, EN_SUCCESS) << e.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Media, CloseSession,
    ::testing::Values(CloseCase { "DVD_RAM", Profile::DvdRam, 0 }, CloseCase { "DVD_R", Profile::DvdR, 0 },
        CloseCase { "DVD_PLUS_RW", Profile::DvdPlusRw, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualRecorder, ReadModeProbeOnABlankCdNeedsATableOfContents)
{
    Attach(Profile::CdR);
    Err e;
    uint8_t m[6];
    const int32_t status = Call(Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes, handle, e, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    // A blank disc has no TOC to read: the probe reports the drive's answer.
    EXPECT_NE(status, EN_SUCCESS);
    EXPECT_EQ(Count(0xBE), 0u);
}

TEST_F(VirtualRecorder, ADvdWithAnIso9660VolumeEndsWithTheVolume)
{
    Attach(Profile::DvdR);
    Err e;
    // Write 32 blocks: sector 16 is a primary volume descriptor of 20 blocks.
    std::vector<uint8_t> blocks(32 * 2048, 0);
    uint8_t* pvd = &blocks[16 * 2048];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    pvd[80] = 20; // volume space size, little-endian half
    pvd[87] = 20; // big-endian half
    CSorvan_CdvdBurnerGrabber* grabber = CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle);
    try {
        grabber->SetWriteParameters(0, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0); // incremental: DVD-R has no track-at-once
        grabber->Write10(blocks.data(), 32, 0, static_cast<ULONG>(blocks.size()));
        grabber->SynchronizeAndWaitReady();
    } catch (CSorvan_Exception* x) {
        const ScsiFailureInfo* info = x ? reinterpret_cast<const ScsiFailureInfo*>(x->m__ULONG_PTR__Extra) : nullptr;
        ADD_FAILURE() << (x ? x->GetText() : "null") << std::hex << " cdb " << (info ? int(info->cdb[0]) : -1) << " sense "
                      << (info ? int(info->sense[2]) : -1) << "/" << (info ? int(info->sense[12]) : -1) << "/"
                      << (info ? int(info->sense[13]) : -1);
        CSorvan_Exception::Discard(x);
        return;
    }
    auto toc = std::make_unique<TOC_INFORMATION>();
    ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GetTOCInformation, handle, e, toc.get()), EN_SUCCESS) << e.Text();
    EXPECT_EQ(toc->medium, 1);
    EXPECT_EQ(toc->numberOfTracks, 1);
    EXPECT_EQ(toc->tracks[0].lastLBA, 19) << "the volume's last block, not the capacity's";
    EXPECT_EQ(0, memcmp(toc->tracks[0].lastMSF, "\x00\x02\x13", 3));
}

TEST_F(VirtualRecorder, TheTeac56SFlushesWithoutImmedAndPauses)
{
    sorvanvr::DriveKnobs knobs;
    knobs.vendor = "TEAC";
    knobs.product = "CD-W56S";
    Attach(Profile::CdR, knobs);
    const ULONGLONG before = clock.GetSleptMilliseconds();
    try {
        CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle)->SynchronizeAndWaitReady();
    } catch (CSorvan_Exception* x) {
        ADD_FAILURE() << (x ? x->GetText() : "null");
        CSorvan_Exception::Discard(x);
    }
    std::vector<std::vector<uint8_t>> syncs;
    for (const auto& entry : drive->Log())
        if (entry.cdb[0] == 0x35)
            syncs.push_back(entry.cdb);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0], (std::vector<uint8_t> { 0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(clock.GetSleptMilliseconds() - before, 15000u);
}

TEST_F(VirtualRecorder, DiscoveredThroughTheDeviceList)
{
    ClearHostAdaptersForTesting();
    const sorvantest::ScratchDir scratch;
    const std::string path = scratch.Path("devlist.disc");
    std::remove(path.c_str());
    const char* old = getenv("SORVAN_DEVICES");
    const std::string saved = old ? old : "";
    setenv("SORVAN_DEVICES", ("virtual:" + path + "?media=dvd-ram&vendor=TEAC&product=CD-W56S").c_str(), 1);
    Err e;
    const int32_t status
        = Sorvan_CdvdBurnerGrabber_Create(&handle, e.text, sizeof(e.text), &e.osError, &e.failure, nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(status, EN_SUCCESS) << e.Text();
    if (status == EN_SUCCESS) {
        EXPECT_EQ(Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(handle), 6);
        char vendor[9], product[17], revision[5];
        int32_t buffer = 0;
        Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle, vendor, product, revision, &buffer);
        EXPECT_EQ(std::string(vendor), "TEAC    ");
        Sorvan_Destroy(&handle);
    }
    // The device list stays in force while the handle talks to its drive.
    if (old)
        setenv("SORVAN_DEVICES", saved.c_str(), 1);
    else
        unsetenv("SORVAN_DEVICES");
    std::remove(path.c_str());
}

} // namespace
