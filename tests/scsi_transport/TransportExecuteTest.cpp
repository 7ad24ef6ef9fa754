/*
 * Drives ExecuteCDB against a scripted drive and checks what reaches the drive, which answers are
 * retried, and what a failure carries to the caller. The fixture builds the transport on a
 * one-drive adapter with a fake clock, so retries are measured by counting sleeps. A test sets a
 * script, runs a command inside Catch, then compares the caught failure with the number of
 * commands and sleeps. Message texts and the bytes of the failure record are compared exactly, so
 * both count as fixed interfaces here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "CaughtFailure.h"
#include "ScriptedDevice.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"

using namespace sorvantest;

namespace {

const UCHAR kTestUnitReady[6] = { 0x00, 0, 0, 0, 0, 0 };
// Reads one block at address 0x00010203; the unequal address bytes show up any reordering in the
// logged CDB.
const UCHAR kRead10[10] = { 0x28, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01, 0x00 };

// Every command runs both ways: completed inside SendASPI32Command, and
// pending with completion signalled from another thread.
class TransportExecute : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        device = std::make_shared<ScriptedDevice>(5, GetParam());
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
        // The constructor identifies the drive and throws if it cannot, so the adapter table has
        // to be in place first.
        transport = std::make_unique<CSorvan_ScsiTransportASPI>(0, 0, 0, 0);
        // Drops the constructor's INQUIRY from the log, so that a test's first command is entry 0.
        device->ClearSent();
        // Taken after construction, so that Sleeps() counts only what the test itself causes.
        sleepsBefore = clock.GetSleepCount();
    }
    void TearDown() override
    {
        // The transport goes first, while the adapters it was built on are still in the table.
        transport.reset();
        ClearHostAdaptersForTesting();
    }
    ULONG Sleeps() const { return clock.GetSleepCount() - sleepsBefore; }
    // The last three arguments are the buffer, its length and the direction; this command moves no
    // data.
    void RunTestUnitReady() { transport->ExecuteCDB(kTestUnitReady, 6, nullptr, 0, 0); }

    CSorvan_FakeClock clock;
    std::shared_ptr<ScriptedDevice> device;
    std::unique_ptr<CSorvan_ScsiTransportASPI> transport;
    ULONG sleepsBefore = 0;
};

INSTANTIATE_TEST_SUITE_P(
    Completion, TransportExecute, ::testing::Values(false, true), [](const auto& info) { return info.param ? "Pending" : "Immediate"; });

TEST_P(TransportExecute, ImmediateSuccessNeitherRetriesNorSleeps)
{
    RunTestUnitReady();
    EXPECT_EQ(device->CommandCount(), 1u);
    EXPECT_EQ(Sleeps(), 0u);
}

TEST_P(TransportExecute, MovesDataBothWays)
{
    device->SetFillIn(0xA5);
    UCHAR in[2048] = {};
    // Direction 0 reads. Checking the first and last byte shows that the fill reached both ends of
    // the 2048-byte buffer.
    transport->ExecuteCDB(kRead10, 10, in, sizeof(in), 0);
    EXPECT_EQ(in[0], 0xA5);
    EXPECT_EQ(in[2047], 0xA5);

    UCHAR out[4] = { 1, 2, 3, 4 };
    const UCHAR write10[10] = { 0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0 };
    // Direction 1 sends the buffer to the drive, whose log keeps a copy for the check below.
    transport->ExecuteCDB(write10, 10, out, sizeof(out), 1);
    // Any value but 1 means "not out".
    transport->ExecuteCDB(kRead10, 10, in, sizeof(in), 2);

    auto sent = device->Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].direction, sorvanvr::Direction::In);
    EXPECT_EQ(sent[0].cdb, std::vector<uint8_t>(kRead10, kRead10 + 10));
    EXPECT_EQ(sent[1].direction, sorvanvr::Direction::Out);
    EXPECT_EQ(sent[1].dataOut, (std::vector<uint8_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(sent[2].direction, sorvanvr::Direction::In);
}

// The script receives the command's number from 0; sleeps and commands are the totals for one
// ExecuteCDB call, so a call that is retried has one command more than sleeps.
struct RetryCase {
    const char* name;
    std::function<sorvanvr::Answer(uint32_t)> script;
    LONG status; // EN_SUCCESS: the call returns
    const char* text;
    ULONG sleeps;
    uint32_t commands;
};

TEST_P(TransportExecute, NotReadyAndBusyAreRetriedUpToTheLimit)
{
    // The limit counts retries, not commands: a call may send limit + 1 commands, numbered 0 to
    // limit. The alternating cases also rely on an even limit, because their last command, number
    // limit, decides between message #1 and message #2.
    const uint32_t limit = CSorvan_ScsiTransportASPI::MaxNotReadyRetries;
    auto longWrite = [] { return CheckCondition(sense::kLongWriteInProgress); };
    // Retried are BUSY, a long write in progress (2/04/08), the medium change 6/28/00, and
    // additional codes 02 and 2E with any qualifier. The refused cases change one part at a time,
    // such as the key 3 with 04/08, to show that the whole combination has to match. The key 0xE2
    // counts as 2.
    RetryCase cases[] = {
        { "long write then success", [&](uint32_t n) { return n < limit ? longWrite() : Good(); }, EN_SUCCESS, "", limit, limit + 1 },
        { "long write once too often", [&](uint32_t n) { return n <= limit ? longWrite() : Good(); }, EN_DEVICE_NOT_READY,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Device not ready too long #1!!!", limit, limit + 1 },
        { "busy and medium change share the count, busy last",
            [](uint32_t n) { return n % 2 == 0 ? Busy() : CheckCondition(sense::kNotReadyToReadyChange); }, EN_DEVICE_NOT_READY,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Device not ready too long #2!!!", limit, limit + 1 },
        { "busy and medium change share the count, medium change last",
            [](uint32_t n) { return n % 2 == 1 ? Busy() : CheckCondition(sense::kNotReadyToReadyChange); }, EN_DEVICE_NOT_READY,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Device not ready too long #1!!!", limit, limit + 1 },
        { "busy then success", [](uint32_t n) { return n < 3 ? Busy() : Good(); }, EN_SUCCESS, "", 3, 4 },
        { "no seek complete, any ASCQ", [](uint32_t n) { return n < 2 ? CheckCondition(2, 0x02, n ? 0x7F : 0) : Good(); }, EN_SUCCESS, "",
            2, 3 },
        { "insufficient time, any ASCQ", [](uint32_t n) { return n < 2 ? CheckCondition(6, 0x2E, n ? 0x01 : 0) : Good(); }, EN_SUCCESS, "",
            2, 3 },
        { "sense key taken from the low nibble", [](uint32_t n) { return n < 1 ? CheckCondition(0xE2, 0x04, 0x08) : Good(); }, EN_SUCCESS,
            "", 1, 2 },
        { "becoming ready is not retried", [](uint32_t) { return CheckCondition(sense::kBecomingReady); }, EN_SCSI_COMMAND_FAILED,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!", 0, 1 },
        { "medium change with another ASCQ is not retried", [](uint32_t) { return CheckCondition(6, 0x28, 0x01); }, EN_SCSI_COMMAND_FAILED,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!", 0, 1 },
        { "long write under another key is not retried", [](uint32_t) { return CheckCondition(3, 0x04, 0x08); }, EN_SCSI_COMMAND_FAILED,
            "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!", 0, 1 },
        { "reservation conflict fails at once",
            [](uint32_t) {
                // Only the status is set, so this failure has to be recognised without sense data.
                sorvanvr::Answer a;
                a.status = 0x18;
                return a;
            },
            EN_SCSI_COMMAND_FAILED, "CSorvan_ScsiTransportASPI::ExecuteCDB(): Command failed!!!", 0, 1 },
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts the numbering at 0, which makes CommandCount() below a count for this case
        // alone.
        device->SetScript(c.script);
        // The clock keeps counting across the cases, so each one is measured as a difference.
        ULONG before = clock.GetSleepCount();
        CaughtFailure f = Catch([&] { RunTestUnitReady(); });
        // A call that returns normally must leave the caught status at EN_SUCCESS and the text
        // empty, so the same comparisons serve both outcomes.
        EXPECT_EQ(f.thrown, c.status != EN_SUCCESS);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(clock.GetSleepCount() - before, c.sleeps);
        EXPECT_EQ(device->CommandCount(), c.commands);
        if (c.status == EN_DEVICE_NOT_READY) {
            EXPECT_EQ(f.extra, 0u);
        }
    }
    // Each sleep contributes to this total, which must come out as a multiple of 100 ms.
    EXPECT_EQ(clock.GetSleptMilliseconds() % 100, 0u);
}

TEST_P(TransportExecute, TheCounterStartsAfreshOnEveryCall)
{
    const uint32_t limit = CSorvan_ScsiTransportASPI::MaxNotReadyRetries;
    // Each group of limit + 1 commands ends in one success. The first call uses numbers 0 to limit
    // and the second the next group, so a retry count carried over from the first call would make
    // the second one fail.
    device->SetScript([&](uint32_t n) { return n % (limit + 1) < limit ? Busy() : Good(); });
    RunTestUnitReady();
    RunTestUnitReady();
    EXPECT_EQ(Sleeps(), 2 * limit);
}

TEST_P(TransportExecute, FailureRecordOfATenByteCdb)
{
    device->SetScript([](uint32_t) { return CheckCondition(sense::kLbaOutOfRange); });
    UCHAR in[16];
    CaughtFailure f = Catch([&] { transport->ExecuteCDB(kRead10, 10, in, sizeof(in), 0); });
    ASSERT_EQ(f.status, EN_SCSI_COMMAND_FAILED);
    ASSERT_TRUE(f.hasRecord);
    // The record is 54 bytes: the CDB length at 1, sixteen CDB bytes from 2, the sense length at
    // 18, thirty-two sense bytes from 19, and the three status bytes at 51 to 53. The zero fill
    // also checks the unused tails, such as CDB bytes 12 to 17 of the record after a 10-byte
    // command.
    UCHAR expected[54] = {};
    expected[0] = 1;
    expected[1] = 10;
    memcpy(expected + 2, kRead10, 10);
    expected[18] = 14;
    // Fixed-format sense: key 5 in byte 2, and 0x21 with 0x00 in bytes 12 and 13.
    const UCHAR sense[14] = { 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x21, 0x00 };
    memcpy(expected + 19, sense, 14);
    expected[51] = SS_ERR;
    expected[52] = 2;
    expected[53] = 0;
    // Comparing raw memory also fixes the order and packing of the members; padding between them
    // would shift the bytes.
    EXPECT_EQ(std::vector<UCHAR>(expected, expected + 54),
        std::vector<UCHAR>(reinterpret_cast<UCHAR*>(&f.record), reinterpret_cast<UCHAR*>(&f.record) + 54));
}

TEST_P(TransportExecute, FailureRecordKeepsOnlyFourteenSenseBytes)
{
    device->SetScript([](uint32_t) {
        sorvanvr::Answer a = CheckCondition(sense::kUnrecoveredReadError);
        // Marks the bytes just past the fourteen that are kept. If more were copied, 0xEE would
        // appear in the record, where zeros are expected.
        for (int i = 14; i < 18; ++i)
            a.sense[i] = 0xEE;
        return a;
    });
    CaughtFailure f = Catch([&] { RunTestUnitReady(); });
    ASSERT_TRUE(f.hasRecord);
    EXPECT_EQ(f.record.cdbLength, 6);
    // A 6-byte command leaves the other ten of the sixteen CDB bytes at zero.
    for (int i = 6; i < 16; ++i)
        EXPECT_EQ(f.record.cdb[i], 0) << i;
    for (int i = 14; i < 32; ++i)
        EXPECT_EQ(f.record.sense[i], 0) << i;
}

TEST_P(TransportExecute, AMissingTargetIsAnAdapterError)
{
    // The map puts the drive at target 0 only, so target 4 has nothing to answer.
    SetHostAdaptersForTesting(
        { std::make_shared<CSorvan_VirtualBackend>(std::map<UCHAR, std::shared_ptr<sorvanvr::Device>> { { 0, device } }) });
    // The target is changed on a finished transport, because the constructor would already throw
    // for an address without a drive.
    transport->m__UCHAR__TargetId = 4;
    CaughtFailure f = Catch([&] { RunTestUnitReady(); });
    ASSERT_TRUE(f.hasRecord);
    EXPECT_EQ(f.record.aspiStatus, SS_ERR);
    // No target answered, so the cause is in the host adapter status and the target status stays
    // 0.
    EXPECT_EQ(f.record.targetStatus, 0);
    EXPECT_EQ(f.record.hostAdapterStatus, HASTAT_SEL_TO);
    EXPECT_EQ(Sleeps(), 0u);
}

TEST_P(TransportExecute, OutOfMemoryWhileFailing)
{
    device->SetScript([](uint32_t) { return CheckCondition(sense::kInvalidCommandOperationCode); });
    // Only the failure record cannot be allocated: the exception still arrives with its status,
    // but extra is 0 in place of a record.
    InjectScsiFailureInfoAllocationFailures(1);
    CaughtFailure f = Catch([&] { RunTestUnitReady(); });
    EXPECT_EQ(f.status, EN_SCSI_COMMAND_FAILED);
    EXPECT_EQ(f.extra, 0u);
    EXPECT_FALSE(f.hasRecord);

    // No exception object: a null pointer is thrown and the record is not leaked.
    CSorvan_Exception::InjectAllocationFailures(1);
    f = Catch([&] { RunTestUnitReady(); });
    EXPECT_TRUE(f.null);
}

TEST_P(TransportExecute, EventFailures)
{
    // The event is reset before the command goes out, so this failure leaves the drive's counter
    // at 0.
    InjectResetEventFailures(1, EIO);
    CaughtFailure f = Catch([&] { RunTestUnitReady(); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(EIO));
    EXPECT_EQ(f.text, "CSorvan_ScsiTransportASPI::ExecuteCDB(): ResetEvent() failed, status 5!!!");
    EXPECT_EQ(device->CommandCount(), 0u);

    InjectWaitFailures(1, EINVAL);
    f = Catch([&] { RunTestUnitReady(); });
    // An immediate command never waits and so does not use up the injected failure; clearing it
    // keeps it away from the commands that follow.
    InjectWaitFailures(0, 0);
    if (GetParam()) {
        EXPECT_EQ(f.status, EN_WIN32_ERROR);
        EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(EINVAL));
        EXPECT_EQ(f.text, "CSorvan_ScsiTransportASPI::ExecuteCDB(): WaitForSingleObject() failed, return -1, status 22!!!");
    } else {
        // Nothing to wait for when the command completed at once.
        EXPECT_FALSE(f.thrown);
    }
    // The command that was left behind has finished; the next one runs.
    RunTestUnitReady();
    // The first command was never sent. The one whose wait was made to fail did reach the drive,
    // and the last one makes two.
    EXPECT_EQ(device->CommandCount(), 2u);
}

TEST_P(TransportExecute, ACdbLongerThanTheRequestBlockIsRefused)
{
    // Larger than the 17 bytes passed, so the length alone is what gets the command refused.
    UCHAR cdb[20] = { 0x00 };
    CaughtFailure f = Catch([&] { transport->ExecuteCDB(cdb, 17, nullptr, 0, 0); });
    ASSERT_TRUE(f.hasRecord);
    EXPECT_EQ(f.record.aspiStatus, SS_INVALID_SRB);
    // The record gives the length the caller asked for, although it has room for only sixteen CDB
    // bytes.
    EXPECT_EQ(f.record.cdbLength, 17);
    EXPECT_EQ(device->CommandCount(), 0u);
}

TEST_P(TransportExecute, StaysUsableAfterAFailure)
{
    // Command 0 fails for good, since an invalid field is not a retried answer; the next command
    // succeeds.
    device->SetScript([](uint32_t n) { return n == 0 ? CheckCondition(sense::kInvalidFieldInCdb) : Good(); });
    CaughtFailure f = Catch([&] { RunTestUnitReady(); });
    EXPECT_EQ(f.status, EN_SCSI_COMMAND_FAILED);
    // The lock was left: another thread gets its turn.
    std::thread other([&] { RunTestUnitReady(); });
    // The second command needs a thread of its own, as the lock would let its current owner in
    // again. Were it still held, this join would never return.
    other.join();
    EXPECT_EQ(device->CommandCount(), 2u);
}

TEST_P(TransportExecute, TheLockIsReentrantForItsOwner)
{
    // The test thread already owns the lock when ExecuteCDB takes it, so a lock without recursion
    // would block here for ever.
    EnterCriticalSection(&transport->m__CRITICAL_SECTION__Lock);
    RunTestUnitReady();
    LeaveCriticalSection(&transport->m__CRITICAL_SECTION__Lock);
    EXPECT_EQ(device->CommandCount(), 1u);
}

TEST_P(TransportExecute, CommandsOfTwoThreadsTakeTurns)
{
    std::atomic<int> inFlight { 0 };
    std::atomic<bool> overlapped { false };
    device->SetScript([&](uint32_t) {
        if (++inFlight > 1)
            overlapped = true;
        std::this_thread::yield();
        --inFlight;
        return Good();
    });
    std::vector<std::thread> threads;
    // Four threads with 25 commands each give the 100 commands expected below; a lost or repeated
    // command changes that count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                RunTestUnitReady();
        });
    // All threads must end before the checks, since they use the transport and the script's local
    // counters.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(device->CommandCount(), 100u);
    EXPECT_FALSE(overlapped);
}

} // namespace
