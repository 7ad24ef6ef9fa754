/*
 * Checks the SG_IO backend without a drive by replacing the function that would issue the ioctl. A
 * test sets g_outcome, Execute turns the request block into an sg_io_hdr_t, and FakeSgIo records
 * that header and fills in the prepared answer, which Execute then translates into ASPI status
 * fields. The scan tests go one level up: they point the device scan at a scratch directory and
 * use RecordPath to learn which node each adapter number leads to. The replaced functions, the
 * scan directory and SORVAN_DEVICES are shared by the whole process, so each test puts them back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ScratchDir.h"
#include "passthrough/DeviceList.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/SgIoBackend.h"

namespace {

// What the fake SG_IO layer answers, and what it was asked.
struct Outcome {
    // A negative result makes the call fail with the errno in error, and the fields after it are
    // then unused. The tables below initialize by position, so the order of the fields matters: {
    // 0, 0, 0x02, 0, 0x08, ... } is a call that succeeds with target status 2, host status 0 and
    // driver status 8.
    int result = 0;
    int error = 0;
    unsigned char status = 0;
    unsigned short host = 0;
    unsigned short driver = 0;
    std::vector<unsigned char> sense;
};
Outcome g_outcome;
sg_io_hdr_t g_seen;
// Kept as a copy of its own, because the cmdp stored in g_seen points into memory of the caller
// that may be gone once Execute returns.
std::vector<unsigned char> g_seenCdb;

int FakeSgIo(int, sg_io_hdr_t* header)
{
    g_seen = *header;
    g_seenCdb.assign(header->cmdp, header->cmdp + header->cmd_len);
    // A failed ioctl leaves the header's result fields untouched, so the backend has errno alone
    // to go by.
    if (g_outcome.result < 0) {
        errno = g_outcome.error;
        return -1;
    }
    header->status = g_outcome.status;
    header->masked_status = g_outcome.status >> 1;
    header->host_status = g_outcome.host;
    header->driver_status = g_outcome.driver;
    // Like the kernel, no more sense is delivered than the header has room for: 18 prepared bytes
    // and a limit of 14 give 14.
    size_t n = std::min<size_t>(g_outcome.sense.size(), header->mx_sb_len);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n)
        memcpy(header->sbp, g_outcome.sense.data(), n);
    header->sb_len_wr = static_cast<unsigned char>(n);
    return 0;
}

// Fixed-format sense data: the key is in byte 2, ASC and ASCQ in bytes 12 and 13, and byte 7
// counts the bytes that follow it, so 10 makes 18 in all.
std::vector<unsigned char> Sense(unsigned char key, unsigned char asc, unsigned char ascq)
{
    std::vector<unsigned char> s(18, 0);
    s[0] = 0x70;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    s[16] = 0xEE; // beyond what the caller asked for
    return s;
}

class SgIoBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The function in place before is remembered so that TearDown can restore it; otherwise
        // later tests would talk to the fake.
        previous = SetSgIoFunction(FakeSgIo);
        // A real descriptor, though the requests themselves end in FakeSgIo and do not reach
        // /dev/null.
        backend = std::make_unique<CSorvan_SgIoBackend>(open("/dev/null", O_RDWR | O_CLOEXEC));
        // g_outcome outlives a test, so a failure prepared by an earlier one would otherwise be
        // answered here.
        g_outcome = Outcome();
    }
    void TearDown() override { SetSgIoFunction(previous); }

    SRB_ExecSCSICmd Srb(UCHAR flags, DWORD length, PUCHAR buffer)
    {
        SRB_ExecSCSICmd srb;
        memset(&srb, 0, sizeof(srb));
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_Flags = flags;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = buffer;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = 10;
        // READ(10) of one block at address 10h: bytes 2 to 5 hold the address and bytes 7 and 8
        // the count, so the command implies 2048 bytes.
        const UCHAR cdb[10] = { 0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0 };
        memcpy(srb.CDBByte, cdb, 10);
        // A fill that no expected result contains, so a sense area the backend forgot to clear
        // shows up in the comparison.
        memset(srb.SenseArea, 0x55, sizeof(srb.SenseArea));
        return srb;
    }

    SgIoFunction previous = nullptr;
    std::unique_ptr<CSorvan_SgIoBackend> backend;
};

TEST_F(SgIoBackend, BuildsTheRequest)
{
    static UCHAR buffer[61440];
    // The request is a one-block READ(10): the transfer is that block, or
    // less when the buffer is smaller.
    struct Case {
        // The direction follows the flags and not the operation code, as the READ sent with
        // SRB_DIR_OUT shows. A buffer length of 0 means no transfer whatever the flags say, and a
        // 61440-byte buffer is still cut to the one block of 2048.
        UCHAR flags;
        DWORD length;
        PUCHAR pointer;
        int direction;
        unsigned transfer;
    } cases[] = {
        { SRB_EVENT_NOTIFY | SRB_DIR_IN, 2048, buffer, SG_DXFER_FROM_DEV, 2048 },
        { SRB_DIR_IN, 96, buffer, SG_DXFER_FROM_DEV, 96 },
        { SRB_DIR_IN, 61440, buffer, SG_DXFER_FROM_DEV, 2048 },
        { SRB_EVENT_NOTIFY | SRB_DIR_OUT, 2048, buffer, SG_DXFER_TO_DEV, 2048 },
        { SRB_EVENT_NOTIFY | SRB_DIR_IN, 0, nullptr, SG_DXFER_NONE, 0 },
        { SRB_EVENT_NOTIFY | SRB_DIR_OUT, 0, buffer, SG_DXFER_NONE, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " length " << c.length);
        SRB_ExecSCSICmd srb = Srb(c.flags, c.length, c.pointer);
        EXPECT_EQ(backend->Execute(&srb), SS_COMP);
        EXPECT_EQ(g_seen.interface_id, 'S');
        EXPECT_EQ(g_seen.dxfer_direction, c.direction);
        EXPECT_EQ(g_seen.dxfer_len, c.transfer);
        EXPECT_EQ(g_seen.cmd_len, 10);
        EXPECT_EQ(g_seenCdb, (std::vector<unsigned char> { 0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0 }));
        // The limit is the SRB_SenseLen of the request, not the size of the sense area behind it.
        EXPECT_EQ(g_seen.mx_sb_len, 14);
        EXPECT_EQ(g_seen.timeout, CSorvan_SgIoBackend::CommandTimeoutMilliseconds);
    }
}

TEST_F(SgIoBackend, MapsOutcomesToAspiTerms)
{
    // Driver status 8 only accompanies sense data and is no error by itself: with target status 0
    // the command completes and the sense is still handed over. Bit 0 of the target status is
    // dropped, so 03h is reported as 2, while 28h and 40h pass unchanged. Failed ioctls are told
    // apart by errno and leave the host status at HASTAT_OK. After "driver error" both the host
    // and the target status look good, so a caller has to look at SRB_Status.
    struct Case {
        const char* name;
        Outcome outcome;
        UCHAR status, haStat, targStat;
        bool senseCopied;
    } cases[] = {
        { "good", {}, SS_COMP, HASTAT_OK, 0, false },
        { "good with recovered-error sense", { 0, 0, 0x00, 0, 0x08, Sense(1, 0x17, 0) }, SS_COMP, HASTAT_OK, 0, true },
        { "check condition", { 0, 0, 0x02, 0, 0x08, Sense(2, 0x04, 0x08) }, SS_ERR, HASTAT_OK, 2, true },
        { "busy", { 0, 0, 0x08, 0, 0, {} }, SS_ERR, HASTAT_OK, 8, false },
        { "reservation conflict", { 0, 0, 0x18, 0, 0, {} }, SS_ERR, HASTAT_OK, 0x18, false },
        { "vendor bits dropped from the status", { 0, 0, 0x03, 0, 0x08, Sense(5, 0x20, 0) }, SS_ERR, HASTAT_OK, 2, true },
        { "task set full", { 0, 0, 0x28, 0, 0, {} }, SS_ERR, HASTAT_OK, 0x28, false },
        { "task aborted is no success", { 0, 0, 0x40, 0, 0, {} }, SS_ERR, HASTAT_OK, 0x40, false },
        { "no connect", { 0, 0, 0, 0x01, 0, {} }, SS_ERR, HASTAT_SEL_TO, 0, false },
        { "bad target", { 0, 0, 0, 0x04, 0, {} }, SS_ERR, HASTAT_SEL_TO, 0, false },
        { "host time-out", { 0, 0, 0, 0x03, 0, {} }, SS_ERR, HASTAT_COMMAND_TIMEOUT, 0, false },
        { "bus reset", { 0, 0, 0, 0x08, 0, {} }, SS_ERR, HASTAT_BUS_RESET, 0, false },
        { "parity", { 0, 0, 0, 0x06, 0, {} }, SS_ERR, HASTAT_PARITY_ERROR, 0, false },
        { "other host error", { 0, 0, 0, 0x07, 0, {} }, SS_ERR, HASTAT_PHASE_ERR, 0, false },
        { "driver time-out", { 0, 0, 0, 0, 0x06, {} }, SS_ERR, HASTAT_COMMAND_TIMEOUT, 0, false },
        { "driver error", { 0, 0, 0, 0, 0x04, {} }, SS_ERR, HASTAT_OK, 0, false },
        { "ioctl out of memory", { -1, ENOMEM, 0, 0, 0, {} }, SS_BUFFER_TO_BIG, HASTAT_OK, 0, false },
        { "device gone", { -1, ENODEV, 0, 0, 0, {} }, SS_NO_DEVICE, HASTAT_OK, 0, false },
        { "bad descriptor", { -1, EBADF, 0, 0, 0, {} }, SS_NO_DEVICE, HASTAT_OK, 0, false },
        { "other ioctl failure", { -1, EIO, 0, 0, 0, {} }, SS_ERR, HASTAT_OK, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_outcome = c.outcome;
        UCHAR buffer[16];
        SRB_ExecSCSICmd srb = Srb(SRB_EVENT_NOTIFY | SRB_DIR_IN, sizeof(buffer), buffer);
        EXPECT_EQ(backend->Execute(&srb), c.status);
        EXPECT_EQ(srb.SRB_Status, c.status);
        EXPECT_EQ(srb.SRB_HaStat, c.haStat);
        EXPECT_EQ(srb.SRB_TargStat, c.targStat);
        // Without sense data the area must come back as zeros rather than the 55h it was filled
        // with. With it, the first 14 bytes are copied and the rest is zero.
        std::vector<UCHAR> expectedSense(sizeof(srb.SenseArea), 0);
        if (c.senseCopied)
            std::copy(c.outcome.sense.begin(), c.outcome.sense.begin() + 14, expectedSense.begin());
        EXPECT_EQ(std::vector<UCHAR>(srb.SenseArea, srb.SenseArea + sizeof(srb.SenseArea)), expectedSense);
    }
}

TEST_F(SgIoBackend, OnlyTargetZeroAnswers)
{
    for (auto [target, lun] : { std::pair<UCHAR, UCHAR> { 1, 0 }, { 14, 0 }, { 0, 1 } }) {
        SCOPED_TRACE(testing::Message() << "target " << int(target) << " lun " << int(lun));
        // Cleared first, so that an empty CDB afterwards proves that no ioctl was issued for this
        // address.
        g_seenCdb.clear();
        SRB_ExecSCSICmd srb = Srb(SRB_DIR_IN, 0, nullptr);
        srb.SRB_Target = target;
        srb.SRB_Lun = lun;
        EXPECT_EQ(backend->Execute(&srb), SS_ERR);
        EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
        EXPECT_TRUE(g_seenCdb.empty());
    }
}

// Without a device list every sgN of the device directory that opens is an
// adapter, in numerical order.
std::vector<std::string> g_pathsSeen;

// Finds out which node a request went to by reading the /proc link of its descriptor, and records
// the last path component.
int RecordPath(int descriptor, sg_io_hdr_t* header)
{
    char link[64], path[512] = {};
    snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    // readlink adds no terminator, so the length it returns sets the end of the string.
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    std::string full = n > 0 ? std::string(path, size_t(n)) : std::string("?");
    // If the link cannot be read, rfind finds no slash and returns npos; npos + 1 wraps to 0, so
    // the whole "?" is recorded.
    g_pathsSeen.push_back(full.substr(full.rfind('/') + 1));
    header->status = 0;
    header->host_status = 0;
    header->driver_status = 0;
    header->sb_len_wr = 0;
    return 0;
}

TEST(SgIoScan, TakesSgNodesInNumericalOrder)
{
    const sorvantest::ScratchDir scratch("sorvan-scan");
    const std::string dir = scratch.Root();
    // Three names qualify. By number they are sg0, sg2, sg10, where sorting as text would put sg10
    // before sg2. The others lack a number, have something after it, have another prefix or too
    // many digits, and take no port although the files exist.
    const char* names[] = { "sg10", "sg2", "sg0", "sgx", "sg1a", "sg", "sr0", "sg123456789" };
    for (const char* name : names) {
        std::string path = std::string(dir) + "/" + name;
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fclose(file);
    }
    const char* old = getenv("SORVAN_DEVICES");
    std::string saved = old ? old : "";
    // Unset rather than empty: an empty list means no adapters at all, and the directory is not
    // scanned for it.
    unsetenv("SORVAN_DEVICES");
    SetDeviceScanDirectoryForTesting(dir.c_str());
    SgIoFunction previous = SetSgIoFunction(RecordPath);

    EXPECT_EQ(GetASPI32SupportInfo(), 0x0103u);
    // Asking for the support information has set up the adapters; clearing here leaves only the
    // commands of the loop in the record.
    g_pathsSeen.clear();
    for (UCHAR haId = 0; haId < 3; ++haId) {
        SRB_ExecSCSICmd srb;
        memset(&srb, 0, sizeof(srb));
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = haId;
        srb.SRB_CDBLen = 6;
        srb.SRB_SenseLen = SENSE_LEN;
        EXPECT_EQ(SendASPI32Command(&srb), DWORD(SS_COMP));
    }
    // The position in this list is the adapter number, so adapter 1 is sg2 and not sg1.
    EXPECT_EQ(g_pathsSeen, (std::vector<std::string> { "sg0", "sg2", "sg10" }));

    SetSgIoFunction(previous);
    SetDeviceScanDirectoryForTesting(nullptr);
    if (old)
        setenv("SORVAN_DEVICES", saved.c_str(), 1);
    for (const char* name : names)
        unlink((std::string(dir) + "/" + name).c_str());
}

// Stands in for a system where another program holds sg1 and the other nodes are free.
int OpenAllButSg1(const char* path, int flags)
{
    const std::string name(path);
    // The slash in the suffix keeps a name such as "xsg1" from matching, and the size check keeps
    // size() - 4 from wrapping around for short paths.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "/sg1") == 0) {
        errno = EBUSY;
        return -1;
    }
    // The nodes here are plain files, and O_EXCL without O_CREAT has no defined meaning for those,
    // so it is taken out.
    return open(path, flags & ~O_EXCL);
}

// A node another program holds is a port without a device: the nodes after
// it keep their numbers.
TEST(SgIoScan, ANodeHeldElsewhereKeepsItsPort)
{
    // mkdtemp writes the final name over the X characters, which takes a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/sorvan-scan-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char* names[] = { "sg0", "sg1", "sg2" };
    for (const char* name : names) {
        FILE* file = fopen((std::string(dir) + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fclose(file);
    }
    const char* old = getenv("SORVAN_DEVICES");
    std::string saved = old ? old : "";
    unsetenv("SORVAN_DEVICES");
    SetDeviceOpenFunction(OpenAllButSg1);
    SetDeviceScanDirectoryForTesting(dir);
    SgIoFunction previous = SetSgIoFunction(RecordPath);

    EXPECT_EQ(GetASPI32SupportInfo(), 0x0103u);
    auto table = GetHostAdapterTable();
    ASSERT_EQ(table->m__Problems.size(), 3u);
    // The text starts with the path, not with an entry number of SORVAN_DEVICES, because the node
    // was found by the scan.
    EXPECT_EQ(table->m__Problems[1],
        std::string(dir)
            + "/sg1: the drive is in use by another program (or its disc is mounted); "
              "a drive is used by one program at a time");
    // Gives up this test's share of the table, so that it does not keep the nodes open after the
    // library drops its own.
    table.reset();
    g_pathsSeen.clear();
    for (UCHAR haId = 0; haId < 3; ++haId) {
        SRB_ExecSCSICmd srb;
        memset(&srb, 0, sizeof(srb));
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = haId;
        srb.SRB_CDBLen = 6;
        srb.SRB_SenseLen = SENSE_LEN;
        // Adapter 1 exists but has no device, so its command fails with SS_ERR and not with
        // SS_INVALID_HA.
        EXPECT_EQ(SendASPI32Command(&srb), DWORD(haId == 1 ? SS_ERR : SS_COMP));
    }
    // The command to adapter 1 left no entry, and adapter 2 still leads to sg2 instead of moving
    // up into the gap.
    EXPECT_EQ(g_pathsSeen, (std::vector<std::string> { "sg0", "sg2" }));

    SetSgIoFunction(previous);
    SetDeviceScanDirectoryForTesting(nullptr);
    SetDeviceOpenFunction(nullptr);
    if (old)
        setenv("SORVAN_DEVICES", saved.c_str(), 1);
    for (const char* name : names)
        unlink((std::string(dir) + "/" + name).c_str());
    // rmdir works only on an empty directory, so the files have to be removed first.
    rmdir(dir);
}

} // namespace
