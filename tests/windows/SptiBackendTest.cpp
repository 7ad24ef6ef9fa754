// The SPTI backend's answers to what DeviceIoControl reports, through a
// replaced call: the status, adapter and target status and the sense the
// transport above it acts on (its retry table, the failure record bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "passthrough/SptiBackend.h"

namespace {

// One prepared answer. With ok FALSE only error reaches the backend; with ok TRUE only scsiStatus
// and sense do, and error is ignored.
struct Scripted {
    BOOL ok;
    DWORD error;
    UCHAR scsiStatus;
    std::vector<UCHAR> sense;
};
Scripted g__Next;
// Copies taken on entry, before the answer is filled in, so they show what the backend asked for.
// Failing calls are recorded too.
std::vector<SptiRequest> g__Seen;

BOOL ScriptedIoControl(HANDLE, SptiRequest* p__Request, DWORD* p__Error)
{
    g__Seen.push_back(*p__Request);
    if (!g__Next.ok) {
        *p__Error = g__Next.error;
        return FALSE;
    }
    p__Request->m__ScsiStatus = g__Next.scsiStatus;
    // The whole vector is copied into the request, so a scripted sense has to fit m__Sense; the
    // tests use 0 or 18 bytes.
    p__Request->m__SenseLength = static_cast<UCHAR>(g__Next.sense.size());
    memcpy(p__Request->m__Sense, g__Next.sense.data(), g__Next.sense.size());
    // A successful call always claims the full length and leaves the data buffer untouched.
    p__Request->m__Transferred = p__Request->m__Length;
    return TRUE;
}

// Puts ScriptedIoControl in place for each test and restores the earlier function afterwards.
// g__Seen starts empty, but g__Next keeps its last value, so a test that reaches the call sets it
// first.
class SptiBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        m__Previous = SetSptiIoControlFunction(ScriptedIoControl);
        g__Seen.clear();
    }
    void TearDown() override { SetSptiIoControlFunction(m__Previous); }
    SptiIoControlFunction m__Previous = nullptr;
};

// Builds current, fixed-format sense (70h). Byte 7 counts the bytes after it: 18 - 8 = 10.
std::vector<UCHAR> FixedSense(UCHAR p__Key, UCHAR p__Asc, UCHAR p__Ascq)
{
    std::vector<UCHAR> l__Sense(18, 0);
    l__Sense[0] = 0x70;
    l__Sense[2] = p__Key;
    l__Sense[7] = 10;
    l__Sense[12] = p__Asc;
    l__Sense[13] = p__Ascq;
    return l__Sense;
}

// A READ(10) of 10 blocks from LBA 16: CDB bytes 2-5 hold the address, 7-8 the count. Other tests
// use it as a base and overwrite fields.
SRB_ExecSCSICmd ReadTenBlocks(UCHAR* p__Buffer, DWORD p__Length)
{
    SRB_ExecSCSICmd l__Srb;
    memset(&l__Srb, 0, sizeof(l__Srb));
    l__Srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    l__Srb.SRB_Flags = SRB_DIR_IN;
    l__Srb.SRB_BufPointer = p__Buffer;
    l__Srb.SRB_BufLen = p__Length;
    l__Srb.SRB_SenseLen = SENSE_LEN;
    l__Srb.SRB_CDBLen = 10;
    const UCHAR l__Cdb[10] = { 0x28, 0, 0, 0, 0, 16, 0, 0, 10, 0 };
    memcpy(l__Srb.CDBByte, l__Cdb, sizeof(l__Cdb));
    return l__Srb;
}

TEST_F(SptiBackend, AnswersMapToAspiStatusesAndSense)
{
    struct Case {
        const char* what;
        Scripted answer;
        UCHAR status;
        UCHAR adapter;
        UCHAR target;
        UCHAR senseKey;
        UCHAR asc;
    };
    // In the 41h row only bit 0 may be dropped: a mask of 3Eh would turn it into 00h, which reads
    // as good. The failed calls expect target status 0 and no sense, and the timeout shows only in
    // the adapter status.
    const Case l__Cases[] = {
        { "good", { TRUE, 0, 0x00, {} }, SS_COMP, HASTAT_OK, 0x00, 0, 0 },
        { "not ready, becoming ready", { TRUE, 0, 0x02, FixedSense(0x2, 0x04, 0x01) }, SS_ERR, HASTAT_OK, 0x02, 0x2, 0x04 },
        { "medium error", { TRUE, 0, 0x02, FixedSense(0x3, 0x11, 0x00) }, SS_ERR, HASTAT_OK, 0x02, 0x3, 0x11 },
        { "busy", { TRUE, 0, 0x08, {} }, SS_ERR, HASTAT_OK, 0x08, 0, 0 },
        { "task aborted keeps bit 6", { TRUE, 0, 0x41, {} }, SS_ERR, HASTAT_OK, 0x40, 0, 0 },
        { "no drive behind the letter", { FALSE, 21, 0, {} }, SS_NO_DEVICE, HASTAT_OK, 0, 0, 0 },
        { "gone", { FALSE, 55, 0, {} }, SS_NO_DEVICE, HASTAT_OK, 0, 0, 0 },
        { "too large", { FALSE, 8, 0, {} }, SS_BUFFER_TO_BIG, HASTAT_OK, 0, 0, 0 },
        { "timed out", { FALSE, 121, 0, {} }, SS_ERR, HASTAT_COMMAND_TIMEOUT, 0, 0, 0 },
        { "other failure", { FALSE, 1117, 0, {} }, SS_ERR, HASTAT_OK, 0, 0, 0 },
    };
    CSorvan_SptiBackend l__Backend(nullptr);
    for (const Case& c : l__Cases) {
        g__Next = c.answer;
        std::vector<UCHAR> l__Buffer(64 * 1024);
        // A fresh, zeroed SRB per row, so sense from an earlier row can't satisfy a later one.
        SRB_ExecSCSICmd l__Srb = ReadTenBlocks(l__Buffer.data(), DWORD(l__Buffer.size()));
        EXPECT_EQ(l__Backend.Execute(&l__Srb), c.status) << c.what;
        EXPECT_EQ(l__Srb.SRB_Status, c.status) << c.what;
        EXPECT_EQ(l__Srb.SRB_HaStat, c.adapter) << c.what;
        EXPECT_EQ(l__Srb.SRB_TargStat, c.target) << c.what;
        // The low four bits are the sense key; the upper ones are flags.
        EXPECT_EQ(l__Srb.SenseArea[2] & 0x0F, c.senseKey) << c.what;
        EXPECT_EQ(l__Srb.SenseArea[12], c.asc) << c.what;
    }
}

TEST_F(SptiBackend, TheTransferIsWhatTheCdbAsksForInItsDirection)
{
    g__Next = { TRUE, 0, 0, {} };
    CSorvan_SptiBackend l__Backend(nullptr);
    std::vector<UCHAR> l__Buffer(64 * 1024);
    SRB_ExecSCSICmd l__Read = ReadTenBlocks(l__Buffer.data(), DWORD(l__Buffer.size()));
    l__Backend.Execute(&l__Read);
    SRB_ExecSCSICmd l__Write = ReadTenBlocks(l__Buffer.data(), DWORD(l__Buffer.size()));
    // The CDB still says 10 blocks, so a length worked out from it would be 20480 and not the
    // 65536 expected below.
    l__Write.CDBByte[0] = 0x2A;
    l__Write.SRB_Flags = SRB_DIR_OUT;
    l__Backend.Execute(&l__Write);
    SRB_ExecSCSICmd l__Unit = ReadTenBlocks(nullptr, 0);
    // All zeros in six bytes is TEST UNIT READY. SRB_Flags still says SRB_DIR_IN, so the expected
    // direction 0 can't come from that flag alone.
    memset(l__Unit.CDBByte, 0, sizeof(l__Unit.CDBByte));
    l__Unit.SRB_CDBLen = 6;
    l__Backend.Execute(&l__Unit);
    // Stops the test here on a wrong count, as the lines below index all three entries.
    ASSERT_EQ(g__Seen.size(), 3u);
    EXPECT_EQ(g__Seen[0].m__Direction, 1);
    EXPECT_EQ(g__Seen[0].m__Length, 10u * 2048u);
    EXPECT_EQ(g__Seen[1].m__Direction, 2);
    // A write's block size is the write parameters': the whole buffer goes.
    EXPECT_EQ(g__Seen[1].m__Length, l__Buffer.size());
    EXPECT_EQ(g__Seen[2].m__Direction, 0);
    EXPECT_EQ(g__Seen[2].m__Length, 0u);
    EXPECT_EQ(g__Seen[0].m__TimeoutSeconds, CSorvan_SptiBackend::CommandTimeoutSeconds);
}

TEST_F(SptiBackend, OnlyTargetZeroAnswers)
{
    CSorvan_SptiBackend l__Backend(nullptr);
    SRB_ExecSCSICmd l__Srb = ReadTenBlocks(nullptr, 0);
    l__Srb.SRB_Target = 1;
    EXPECT_EQ(l__Backend.Execute(&l__Srb), SS_ERR);
    EXPECT_EQ(l__Srb.SRB_HaStat, HASTAT_SEL_TO);
    // The selection timeout has to come from the backend itself, without a device call.
    EXPECT_TRUE(g__Seen.empty());
}

} // namespace
