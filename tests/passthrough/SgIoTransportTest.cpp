// The transport over the SG_IO adapter, with the ioctl scripted: what the
// kernel reports must reach the retry policy and the failure record as the
// same outcome a drive behind ASPI would give.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

#include "CaughtFailure.h"
#include "platform/Clock.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/SgIoBackend.h"

using namespace sorvantest;

namespace {

// Defaults describe a command that succeeded. The cases fill the fields by position, so their
// order matters: { 0x02, 0, 0, 2, 0x04, 0x08 } is CHECK CONDITION with sense key 2 and additional
// sense 04/08.
struct Reply {
    unsigned char status = 0;
    unsigned short host = 0;
    unsigned short driver = 0;
    unsigned char key = 0, asc = 0, ascq = 0;
};
// The reply to the n-th command after INQUIRY (counted from 0).
std::function<Reply(unsigned)> g_script;
// Serves both as the index passed to g_script and as the number of attempts a case made.
unsigned g_commands = 0;

// Returns 0 on both paths, as a completed ioctl does, so a failure shows only in the header's
// status fields.
int ScriptedSgIo(int, sg_io_hdr_t* header)
{
    // INQUIRY is answered without touching the counter or g_script, which is still empty during
    // the first SetUp and would throw if called.
    if (header->cmdp[0] == 0x12) {
        static_cast<unsigned char*>(header->dxferp)[0] = 0x05;
        header->status = header->host_status = header->driver_status = 0;
        header->sb_len_wr = 0;
        return 0;
    }
    Reply r = g_script(g_commands++);
    header->status = r.status;
    // The older sg form of the status, shifted right by one: 0x02 becomes 1 and 0x08 becomes 4.
    header->masked_status = r.status >> 1;
    header->host_status = r.host;
    header->driver_status = r.driver;
    header->sb_len_wr = 0;
    // Sense goes only with CHECK CONDITION, in the fixed format: key in byte 2, additional codes
    // in bytes 12 and 13. The buffer therefore needs at least 14 bytes.
    if (r.status == 0x02 && header->mx_sb_len >= 14) {
        memset(header->sbp, 0, header->mx_sb_len);
        header->sbp[0] = 0x70;
        header->sbp[2] = r.key;
        header->sbp[7] = 10;
        header->sbp[12] = r.asc;
        header->sbp[13] = r.ascq;
        header->sb_len_wr = 14;
        // Overrides r.driver, since the kernel flags valid sense data in the driver status.
        header->driver_status = 0x08;
    }
    return 0;
}

class SgIoTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the adapter and transport are built, so that commands sent from there
        // on meet the script.
        previous = SetSgIoFunction(ScriptedSgIo);
        g_commands = 0;
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_SgIoBackend>(open("/dev/null", O_RDWR | O_CLOEXEC)) });
        transport = std::make_unique<CSorvan_ScsiTransportASPI>(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // Takes SetUp apart in reverse; the real function returns only after the transport and the
        // table's adapters are released.
        transport.reset();
        ClearHostAdaptersForTesting();
        SetSgIoFunction(previous);
    }

    CSorvan_FakeClock clock;
    SgIoFunction previous = nullptr;
    std::unique_ptr<CSorvan_ScsiTransportASPI> transport;
};

TEST_F(SgIoTransport, KernelOutcomesReachTheRetryPolicyAndTheRecord)
{
    const UCHAR testUnitReady[6] = {};
    struct Case {
        const char* name;
        std::function<Reply(unsigned)> script;
        LONG status; // EN_SUCCESS: the call returns
        // Attempts including the first: busy for n = 0 and 1, then good at n = 2, makes 3. A 1
        // means no retry.
        unsigned commands;
        UCHAR aspiStatus, targetStatus, hostAdapterStatus;
    } cases[] = {
        { "long write in progress, then good",
            [](unsigned n) {
                return n < 3 ? Reply { 0x02, 0, 0, 2, 0x04, 0x08 } : Reply {};
            },
            EN_SUCCESS, 4, 0, 0, 0 },
        { "busy, then good", [](unsigned n) { return n < 2 ? Reply { 0x08 } : Reply {}; }, EN_SUCCESS, 3, 0, 0, 0 },
        { "medium error",
            [](unsigned) {
                return Reply { 0x02, 0, 0, 3, 0x11, 0x00 };
            },
            EN_SCSI_COMMAND_FAILED, 1, SS_ERR, 2, 0 },
        { "task aborted", [](unsigned) { return Reply { 0x40 }; }, EN_SCSI_COMMAND_FAILED, 1, SS_ERR, 0x40, 0 },
        { "host time-out",
            [](unsigned) {
                return Reply { 0, 0x03 };
            },
            EN_SCSI_COMMAND_FAILED, 1, SS_ERR, 0, HASTAT_COMMAND_TIMEOUT },
        { "busy behind a bus reset is not retried",
            [](unsigned) {
                // BUSY alone is retried, as the second case shows, but a host status beside it
                // ends the command at once.
                return Reply { 0x08, 0x08 };
            },
            EN_SCSI_COMMAND_FAILED, 1, SS_ERR, 8, HASTAT_BUS_RESET },
        { "driver error",
            [](unsigned) {
                return Reply { 0, 0, 0x04 };
            },
            EN_SCSI_COMMAND_FAILED, 1, SS_ERR, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = c.script;
        g_commands = 0;
        CaughtFailure f = Catch([&] { transport->ExecuteCDB(testUnitReady, 6, nullptr, 0, 0); });
        EXPECT_EQ(g_commands, c.commands);
        EXPECT_EQ(f.status, c.status);
        if (c.status != EN_SCSI_COMMAND_FAILED)
            continue;
        // A missing record ends the whole test, because the checks below would have nothing to
        // read.
        ASSERT_TRUE(f.hasRecord);
        EXPECT_EQ(f.record.cdbLength, 6);
        EXPECT_EQ(f.record.aspiStatus, c.aspiStatus);
        EXPECT_EQ(f.record.targetStatus, c.targetStatus);
        EXPECT_EQ(f.record.hostAdapterStatus, c.hostAdapterStatus);
        // Among the failing cases only the medium error has target status 2, so its sense key and
        // code are the ones compared.
        if (c.targetStatus == 2) {
            EXPECT_EQ(f.record.sense[2], 3);
            EXPECT_EQ(f.record.sense[12], 0x11);
        }
    }
}

} // namespace
