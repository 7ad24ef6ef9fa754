/*
 * Checks what the transport's constructor learns from the adapter and the drive, and how it
 * reports each step that fails. The fixture puts one scripted drive behind a virtual adapter, once
 * completing at once and once pending, and the tests swap the drive or the adapter table before
 * building a transport. Failures are compared down to the message text, so rewording a message in
 * the constructor breaks these tests. The last test goes through the SORVAN_DEVICES variable
 * instead of an injected table.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "CaughtFailure.h"
#include "ScriptedDevice.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"

using namespace sorvantest;

namespace {

// Differs from the virtual adapter only in its status, so a drive that answers normally can still
// sit behind an adapter that reports an error.
class RefusingAdapter : public CSorvan_VirtualBackend {
public:
    using CSorvan_VirtualBackend::CSorvan_VirtualBackend;
    UCHAR GetHostAdapterStatus() const override { return SS_ERR; }
};

class TransportConstruction : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The test keeps its own reference to the drive, so it can change the answers and read the
        // log after the adapter has taken the pointer.
        device = std::make_shared<ScriptedDevice>(5, GetParam());
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    }
    // The adapter table is shared by the whole process and would otherwise carry over into the
    // next test.
    void TearDown() override { ClearHostAdaptersForTesting(); }

    CSorvan_FakeClock clock;
    std::shared_ptr<ScriptedDevice> device;
};

INSTANTIATE_TEST_SUITE_P(Completion, TransportConstruction, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Pending" : "Immediate"; });

TEST_P(TransportConstruction, ReadsTheDeviceTypeAndFixesTheTransferLimit)
{
    // Four different roles with path 9 and LUN 3 make swapped constructor arguments visible in the
    // checks below.
    CSorvan_ScsiTransportASPI transport(0, 9, 0, 3);
    EXPECT_EQ(transport.m__UCHAR__PortId, 0);
    EXPECT_EQ(transport.m__UCHAR__PathId, 9);
    EXPECT_EQ(transport.m__UCHAR__TargetId, 0);
    EXPECT_EQ(transport.m__UCHAR__Lun, 3);
    EXPECT_EQ(transport.m__UCHAR__DeviceType, 5);
    EXPECT_EQ(transport.m__ULONG__MaxTransferInUCHARs, 61440u);
    ASSERT_NE(transport.m__HANDLE__Event, nullptr);
    // Manual reset, created non-signalled.
    EXPECT_EQ(WaitForSingleObject(transport.m__HANDLE__Event, 0), WAIT_TIMEOUT);

    // The identifying INQUIRY goes to LUN 0 whatever LUN the transport has.
    auto sent = device->Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The allocation length in byte 4 is 0x60, which matches the 96-byte data length checked
    // below.
    EXPECT_EQ(sent[0].cdb, (std::vector<uint8_t> { 0x12, 0x00, 0x00, 0x00, 0x60, 0x00 }));
    EXPECT_EQ(sent[0].direction, sorvanvr::Direction::In);
    EXPECT_EQ(sent[0].dataLength, 96u);
}

TEST_P(TransportConstruction, KeepsOnlyTheLowFiveBitsOfTheType)
{
    device = std::make_shared<ScriptedDevice>(0x65, GetParam()); // qualifier 3, type 5
    // SetUp has already installed a drive of type 5, so the table must be replaced for the new
    // drive to be the one asked.
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
    EXPECT_EQ(transport.m__UCHAR__DeviceType, 5);
}

TEST_P(TransportConstruction, FailuresNameTheirCause)
{
    // Each case names the step it breaks; port and target matter only where the address itself is
    // the fault. The system error number appears both in extra and in the text, as with EMFILE,
    // which is 24 on Linux.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        UCHAR port, target;
        LONG status;
        ULONG_PTR extra;
        const char* text;
    } cases[] = {
        { "event", [] { InjectCreateEventFailures(1, EMFILE); }, 0, 0, EN_WIN32_ERROR, EMFILE,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): CreateEvent() failed, status 24!!!" },
        { "no adapters", [] { SetHostAdaptersForTesting({}); }, 0, 0, EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): GetASPI32SupportInfo() failed, ASPI status 0xE8!!!" },
        { "no target", [] {}, 0, 3, EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_GET_DEV_TYPE ) for target ID 3 failed with ASPI "
            "status 0x04!!!" },
        { "no port", [] {}, 1, 0, EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_GET_DEV_TYPE ) for target ID 0 failed with ASPI "
            "status 0x81!!!" },
        { "inquiry check condition", [this] { device->SetInquiryAnswer([] { return CheckCondition(sense::kInvalidFieldInCdb); }); }, 0, 0,
            EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_GET_DEV_TYPE ) for target ID 0 failed with ASPI "
            "status 0x04!!!" },
        { "adapter", [this] { SetHostAdaptersForTesting({ std::make_shared<RefusingAdapter>(device) }); }, 0, 0, EN_ASPI_ERROR, 0,
            "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_HA_INQUIRY ) for port ID 0 failed with ASPI "
            "status 0x04!!!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Installs a new drive and table for each case, so the empty table or the failing INQUIRY
        // of one case does not reach the next. It has to run before arrange, which works on the
        // current device.
        SetUp();
        c.arrange();
        CaughtFailure f = Catch([&] { CSorvan_ScsiTransportASPI transport(c.port, 0, c.target, 0); });
        // Withdraws the event injection before the next case builds its transport.
        InjectCreateEventFailures(0, 0);
        ASSERT_TRUE(f.thrown);
        // A null exception pointer has no status or text to compare, so the case stops here.
        ASSERT_FALSE(f.null);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.extra, c.extra);
        EXPECT_EQ(f.text, c.text);
    }
}

TEST(TransportDeviceList, ABadListFailsTheSupportCheck)
{
    // Without this, a table injected earlier could be used in place of the list from the
    // environment.
    ClearHostAdaptersForTesting();
    const char* old = getenv("SORVAN_DEVICES");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("SORVAN_DEVICES", "floppy:a", 1);
    CaughtFailure f = Catch([] { CSorvan_ScsiTransportASPI transport(0, 0, 0, 0); });
    // A variable that was not set before is removed again rather than left as an empty string.
    if (old)
        setenv("SORVAN_DEVICES", saved.c_str(), 1);
    else
        unsetenv("SORVAN_DEVICES");
    EXPECT_EQ(f.status, EN_ASPI_ERROR);
    // The bad entry is an adapter without a device: nothing answers at 0:0.
    EXPECT_EQ(f.text,
        "CSorvan_ScsiTransportASPI::CSorvan_ScsiTransportASPI(): SendASPI32Command( SC_GET_DEV_TYPE ) for target ID 0 failed with ASPI "
        "status 0x04!!!");
}

} // namespace
