#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>

#include "ScratchDir.h"
#include "ScriptedDevice.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "passthrough/Aspi.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/PolledInquiry.h"
#include "passthrough/VirtualBackend.h"

using namespace sorvantest;

namespace {

// Sets SORVAN_DEVICES for one test and puts the old value back.
class DeviceListVariable {
public:
    explicit DeviceListVariable(const char* value)
    {
        const char* old = getenv("SORVAN_DEVICES");
        had = old != nullptr;
        if (had)
            saved = old;
        Set(value);
    }
    ~DeviceListVariable()
    {
        if (had)
            setenv("SORVAN_DEVICES", saved.c_str(), 1);
        else
            unsetenv("SORVAN_DEVICES");
    }
    void Set(const char* value) { setenv("SORVAN_DEVICES", value, 1); }

private:
    bool had;
    std::string saved;
};

SRB_ExecSCSICmd TestUnitReady(UCHAR haId, UCHAR target, UCHAR flags)
{
    SRB_ExecSCSICmd srb;
    memset(&srb, 0, sizeof(srb));
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = haId;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 6;
    return srb;
}

class AspiDispatch : public ::testing::Test {
protected:
    void TearDown() override { ClearHostAdaptersForTesting(); }
};

TEST_F(AspiDispatch, SupportInfoFromTheDeviceList)
{
    struct Case {
        const char* list;
        DWORD support;
        const char* error;
    } cases[] = {
        { "", 0xE800, "" },
        { " ; ", 0xE800, "" },
        { "/dev/null", 0x0101, "" },
        { "/dev/null;/dev/null; /dev/null ;", 0x0103, "" },
        // A bad entry is an adapter without a device: the others keep their ports.
        { "/dev/null;cdrom", 0x0102,
            "SORVAN_DEVICES entry 2 \"cdrom\": not a device (expected virtual:FILE[?key=value&...], /dev/sgN or /dev/srN)" },
        { "/dev/sorvan-no-such-node", 0x0101,
            "SORVAN_DEVICES entry 1 \"/dev/sorvan-no-such-node\": cannot open: No such file or directory" },
    };
    DeviceListVariable variable("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        variable.Set(c.list);
        EXPECT_EQ(GetASPI32SupportInfo(), c.support);
        EXPECT_EQ(GetDeviceListError(), c.error);
    }
}

TEST_F(AspiDispatch, AFailedListIsTriedAgain)
{
    const sorvantest::ScratchDir scratch("sorvan-devlist");
    const std::string dir = scratch.Root();
    std::string node = std::string(dir) + "/sg0";
    DeviceListVariable variable(node.c_str());
    EXPECT_EQ(GetASPI32SupportInfo(), 0x0101u) << "an adapter without a device";
    EXPECT_NE(GetDeviceListError(), "");
    // The node appears (a link to a character device stands in for it).
    ASSERT_EQ(symlink("/dev/null", node.c_str()), 0);
    EXPECT_EQ(GetASPI32SupportInfo(), 0x0101u);
    EXPECT_EQ(GetDeviceListError(), "");
    unlink(node.c_str());
}

TEST_F(AspiDispatch, TestAdaptersStandInForTheList)
{
    auto device = std::make_shared<ScriptedDevice>();
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device), std::make_shared<CSorvan_VirtualBackend>(device) });
    EXPECT_EQ(GetASPI32SupportInfo(), 0x0102u);
    SetHostAdaptersForTesting({});
    EXPECT_EQ(GetASPI32SupportInfo(), 0xE800u);
}

TEST_F(AspiDispatch, RejectsMalformedRequestBlocks)
{
    auto device = std::make_shared<ScriptedDevice>();
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    EXPECT_EQ(SendASPI32Command(nullptr), DWORD(SS_INVALID_SRB));

    struct Case {
        const char* name;
        UCHAR cmd, haId, cdbLength;
        DWORD status;
    } cases[] = {
        { "unknown command", 7, 0, 6, SS_INVALID_CMD },
        { "no CDB", SC_EXEC_SCSI_CMD, 0, 0, SS_INVALID_SRB },
        { "CDB too long", SC_EXEC_SCSI_CMD, 0, 17, SS_INVALID_SRB },
        { "no such adapter", SC_EXEC_SCSI_CMD, 1, 6, SS_INVALID_HA },
        { "sixteen-byte CDB", SC_EXEC_SCSI_CMD, 0, 16, SS_COMP },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SRB_ExecSCSICmd srb = TestUnitReady(c.haId, 0, SRB_DIR_IN);
        srb.SRB_Cmd = c.cmd;
        srb.SRB_CDBLen = c.cdbLength;
        EXPECT_EQ(SendASPI32Command(&srb), c.status);
        EXPECT_EQ(srb.SRB_Status, c.status);
    }
    EXPECT_EQ(device->CommandCount(), 1u);
}

TEST_F(AspiDispatch, HostAdapterInquiry)
{
    auto device = std::make_shared<ScriptedDevice>();
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device), std::make_shared<CSorvan_VirtualBackend>(device) });
    SRB_HAInquiry srb;
    memset(&srb, 0xCC, sizeof(srb));
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = 1;
    EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_COMP));
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(srb.HA_Count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_Identifier), 16), "SORVAN VIRTUAL  ");

    srb.SRB_HaId = 2;
    EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_INVALID_HA));
    EXPECT_EQ(srb.HA_Count, 2);
}

TEST_F(AspiDispatch, VirtualAnswersBecomeRequestStatus)
{
    auto device = std::make_shared<ScriptedDevice>();
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    struct Case {
        const char* name;
        sorvanvr::Answer answer;
        UCHAR senseLength;
        UCHAR status, targStat;
        int senseBytes;
    } cases[] = {
        { "good", Good(), 14, SS_COMP, 0, 0 },
        { "check condition", CheckCondition(sense::kMediumNotPresent), 14, SS_ERR, 2, 14 },
        { "short sense area asked for", CheckCondition(sense::kMediumNotPresent), 8, SS_ERR, 2, 8 },
        { "busy", Busy(), 14, SS_ERR, 8, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetScript([&](uint32_t) { return c.answer; });
        SRB_ExecSCSICmd srb = TestUnitReady(0, 0, SRB_DIR_IN);
        srb.SRB_SenseLen = c.senseLength;
        EXPECT_EQ(SendASPI32Command(&srb), c.status);
        EXPECT_EQ(srb.SRB_Status, c.status);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(srb.SRB_TargStat, c.targStat);
        for (int i = 0; i < int(sizeof(srb.SenseArea)); ++i)
            EXPECT_EQ(srb.SenseArea[i], i < c.senseBytes ? c.answer.sense[i] : 0) << i;
    }
}

TEST_F(AspiDispatch, NobodyAnswersOtherTargetsOrLuns)
{
    auto device = std::make_shared<ScriptedDevice>();
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    for (UCHAR target : { 1, 7, 14 }) {
        SRB_ExecSCSICmd srb = TestUnitReady(0, target, SRB_DIR_IN);
        EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_ERR));
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
    }
    SRB_ExecSCSICmd srb = TestUnitReady(0, 0, SRB_DIR_IN);
    srb.SRB_Lun = 1;
    EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_ERR));
    EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
    EXPECT_EQ(device->Sent().size(), 0u);
}

TEST_F(AspiDispatch, PendingCommandsSignalTheirEvent)
{
    auto device = std::make_shared<ScriptedDevice>(5, true);
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SRB_ExecSCSICmd srb = TestUnitReady(0, 0, SRB_EVENT_NOTIFY | SRB_DIR_IN);
    srb.SRB_PostProc = event;
    device->SetScript([](uint32_t) { return Busy(); });
    EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_PENDING));
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, 8);
    CloseHandle(event);
}

TEST_F(AspiDispatch, PolledInquiryOfAPendingDevice)
{
    CSorvan_FakeClock clock;
    for (bool pending : { false, true }) {
        SCOPED_TRACE(pending ? "pending" : "immediate");
        auto device = std::make_shared<ScriptedDevice>(0x05, pending);
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
        UCHAR data[PolledInquiryLength];
        memset(data, 0xEE, sizeof(data));
        EXPECT_EQ(SendPolledInquiry(0, 0, data), SS_COMP);
        EXPECT_EQ(data[0], 0x05);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), "SORVTEST");
        EXPECT_EQ(data[95], 0); // zeroed before the command
        EXPECT_EQ(SendPolledInquiry(0, 3, data), SS_ERR);
        EXPECT_EQ(SendPolledInquiry(1, 0, data), SS_INVALID_HA);
    }
    EXPECT_EQ(clock.GetSleptMilliseconds() % 100, 0u);
}

} // namespace
