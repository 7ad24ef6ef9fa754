// The request blocks the transport hands to the pass-through layer, field by
// field, and the order of the calls its constructor makes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CaughtFailure.h"
#include "platform/Clock.h"
#include "passthrough/Aspi.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/ScsiBackend.h"

using namespace sorvantest;

namespace {

// An adapter that keeps a copy of every request block and of the calls it
// sees, and completes each command at once with a scripted outcome.
class RecordingAdapter : public CSorvan_ScsiBackend {
public:
    UCHAR Execute(SRB_ExecSCSICmd* p__Srb) override
    {
        // Copied before the results are written, so the tests see the block as the transport sent
        // it. The pointers in the copy still lead to the caller's buffers, which may be gone by
        // then; the tests compare them but do not follow them.
        blocks.push_back(*p__Srb);
        calls.push_back(p__Srb->CDBByte[0] == 0x12 ? "INQUIRY" : "EXEC");
        // Gives the constructor peripheral type 5 to find; the other INQUIRY bytes stay as they
        // were.
        if (p__Srb->CDBByte[0] == 0x12 && p__Srb->SRB_BufPointer && p__Srb->SRB_BufLen)
            p__Srb->SRB_BufPointer[0] = 0x05;
        p__Srb->SRB_HaStat = haStat;
        p__Srb->SRB_TargStat = targStat;
        memcpy(p__Srb->SenseArea, sense, sizeof(sense));
        // The status goes in last: an ASPI caller that polls takes a changed status as the sign
        // that the other result fields are ready.
        WriteSrbStatus(p__Srb, status);
        return status;
    }
    const char* GetIdentifier() const override { return "RECORDER"; }
    UCHAR GetHostAdapterStatus() const override
    {
        calls.push_back("HA_INQUIRY");
        return SS_COMP;
    }

    std::vector<SRB_ExecSCSICmd> blocks;
    // Mutable because GetHostAdapterStatus is const and still has to note its call.
    mutable std::vector<std::string> calls;
    // Success by default, so a transport can be constructed first and the outcome changed
    // afterwards.
    UCHAR status = SS_COMP;
    UCHAR haStat = 0;
    UCHAR targStat = 0;
    UCHAR sense[SENSE_LEN + 2] = {};
};

class TransportRequestBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Adapter 1 is the recorder; adapter 0 exists so the port id shows.
        adapter = std::make_shared<RecordingAdapter>();
        // Only the second recorder is kept. A block sent to adapter 0 would miss it and leave its
        // lists empty.
        SetHostAdaptersForTesting({ std::make_shared<RecordingAdapter>(), adapter });
    }
    void TearDown() override { ClearHostAdaptersForTesting(); }

    CSorvan_FakeClock clock;
    std::shared_ptr<RecordingAdapter> adapter;
};

bool AllZero(const void* p__Data, size_t p__Length)
{
    const auto* l__Bytes = static_cast<const UCHAR*>(p__Data);
    for (size_t i = 0; i < p__Length; ++i)
        if (l__Bytes[i])
            return false;
    return true;
}

TEST_F(TransportRequestBlock, ConstructionAsksInquiryByPollingThenTheAdapter)
{
    CSorvan_ScsiTransportASPI transport(1, 0, 0, 3);
    EXPECT_EQ(adapter->calls, (std::vector<std::string> { "INQUIRY", "HA_INQUIRY" }));
    ASSERT_EQ(adapter->blocks.size(), 1u);
    const SRB_ExecSCSICmd& srb = adapter->blocks[0];
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_HaId, 1);
    // 0x08 alone lacks the event flag 0x40, which goes with SRB_PostProc being null here.
    EXPECT_EQ(srb.SRB_Flags, 0x08) << "polled, data in";
    EXPECT_EQ(srb.SRB_Target, 0);
    EXPECT_EQ(srb.SRB_Lun, 0) << "the identification always asks LUN 0";
    EXPECT_EQ(srb.SRB_BufLen, 96u);
    EXPECT_NE(srb.SRB_BufPointer, nullptr);
    EXPECT_EQ(srb.SRB_SenseLen, 14);
    EXPECT_EQ(srb.SRB_CDBLen, 6);
    EXPECT_EQ(srb.SRB_PostProc, nullptr);
    // Sixteen bytes with the last ten zero, so the comparison also covers the unused part of
    // CDBByte.
    const UCHAR inquiry[16] = { 0x12, 0x00, 0x00, 0x00, 0x60, 0x00 };
    EXPECT_EQ(memcmp(srb.CDBByte, inquiry, sizeof(inquiry)), 0);
    EXPECT_EQ(transport.m__UCHAR__DeviceType, 5);
}

// flags is the expected sum of event notification, 0x40, and a direction, 0x08 for in or 0x10 for
// out: 0x48 or 0x50.
struct BlockCase {
    const char* name;
    UCHAR isDataOut;
    ULONG dataLength;
    UCHAR flags;
};

TEST_F(TransportRequestBlock, ExecuteFillsEveryFieldFromScratch)
{
    CSorvan_ScsiTransportASPI transport(1, 0, 0, 3);
    const UCHAR cdb[10] = { 0x28, 0x60, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x01, 0x00 };
    UCHAR data[64] = {};
    const BlockCase cases[] = {
        { "data in", 0, sizeof(data), 0x48 },
        { "no data", 0, 0, 0x48 },
        { "data out", 1, sizeof(data), 0x50 },
        { "any other direction byte is in", 2, sizeof(data), 0x48 },
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the constructor's INQUIRY or the previous row's block, leaving blocks[0] to this
        // row.
        adapter->blocks.clear();
        // An empty transfer passes null with length 0 and still counts as data in.
        transport.ExecuteCDB(cdb, sizeof(cdb), c.dataLength ? data : nullptr, c.dataLength, c.isDataOut);
        ASSERT_EQ(adapter->blocks.size(), 1u);
        const SRB_ExecSCSICmd& srb = adapter->blocks[0];
        EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
        EXPECT_EQ(srb.SRB_HaId, 1);
        EXPECT_EQ(srb.SRB_Flags, c.flags);
        EXPECT_EQ(srb.SRB_Hdr_Rsvd, 0u);
        EXPECT_EQ(srb.SRB_Target, 0);
        EXPECT_EQ(srb.SRB_Lun, 3) << "commands go to the transport's LUN";
        EXPECT_EQ(srb.SRB_BufLen, c.dataLength);
        EXPECT_EQ(srb.SRB_BufPointer, c.dataLength ? data : nullptr);
        EXPECT_EQ(srb.SRB_SenseLen, 14);
        EXPECT_EQ(srb.SRB_CDBLen, 10);
        // With flag 0x40 set, SRB_PostProc holds the event the adapter signals on completion.
        EXPECT_EQ(srb.SRB_PostProc, transport.m__HANDLE__Event);
        EXPECT_EQ(memcmp(srb.CDBByte, cdb, sizeof(cdb)), 0);
        EXPECT_TRUE(AllZero(srb.CDBByte + 10, 6));
        EXPECT_TRUE(AllZero(srb.SRB_Rsvd3, sizeof(srb.SRB_Rsvd3)));
        EXPECT_TRUE(AllZero(srb.SenseArea, sizeof(srb.SenseArea))) << "no stale sense goes out";
    }
}

// Every way a command can end without a retry leaves the record of the
// request block as it came back.
TEST_F(TransportRequestBlock, FailureRecordCarriesTheStatusBytesAsReturned)
{
    // Has to be constructed while the recorder still reports success; with an error outcome set,
    // the constructor itself would fail.
    CSorvan_ScsiTransportASPI transport(1, 0, 0, 0);
    const UCHAR cdb[12] = { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0 };
    struct Outcome {
        const char* name;
        UCHAR status, haStat, targStat;
    } outcomes[] = {
        { "adapter error", SS_ERR, HASTAT_COMMAND_TIMEOUT, 0 },
        { "aborted", SS_ABORTED, 0, 0 },
        { "error without a target status", SS_ERR, 0, 0 },
        { "busy seen through an adapter error", SS_ERR, HASTAT_BUS_RESET, 8 },
    };
    // In the last outcome the target status is 8, BUSY, but the adapter reports a bus reset. The
    // adapter error decides, so even this one is not retried.
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        adapter->status = o.status;
        adapter->haStat = o.haStat;
        adapter->targStat = o.targStat;
        ULONG sleepsBefore = clock.GetSleepCount();
        CaughtFailure f = Catch([&] { transport.ExecuteCDB(cdb, sizeof(cdb), nullptr, 0, 0); });
        EXPECT_EQ(clock.GetSleepCount(), sleepsBefore) << "not retried";
        ASSERT_EQ(f.status, EN_SCSI_COMMAND_FAILED);
        ASSERT_TRUE(f.hasRecord);
        EXPECT_EQ(f.record.isPresent, 1);
        EXPECT_EQ(f.record.cdbLength, 12);
        EXPECT_EQ(memcmp(f.record.cdb, cdb, sizeof(cdb)), 0);
        // CDB bytes 12 to 15 lie past the 12-byte command and have to be zero.
        EXPECT_TRUE(AllZero(f.record.cdb + 12, 4));
        EXPECT_EQ(f.record.senseLength, 14);
        EXPECT_EQ(f.record.aspiStatus, o.status);
        EXPECT_EQ(f.record.hostAdapterStatus, o.haStat);
        EXPECT_EQ(f.record.targetStatus, o.targStat);
    }
}

} // namespace
