#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "ScratchDir.h"
#include "passthrough/DeviceList.h"
#include "passthrough/HostAdapterTable.h"

namespace {

TEST(DeviceList, ParsesEntriesInOrder)
{
    std::vector<CSorvan_DeviceSpec> specs;
    std::string error;
    ASSERT_TRUE(ParseDeviceList(" virtual:disc.vdisc?media=cdr&speed=8 ;/dev/sg3;; /dev/sr0 ", &specs, &error));
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].m__Kind, CSorvan_DeviceSpec::Virtual);
    EXPECT_EQ(specs[0].m__Target, "disc.vdisc?media=cdr&speed=8");
    EXPECT_EQ(specs[0].m__Position, 1);
    EXPECT_EQ(specs[1].m__Kind, CSorvan_DeviceSpec::PassThrough);
    EXPECT_EQ(specs[1].m__Target, "/dev/sg3");
    EXPECT_EQ(specs[2].m__Target, "/dev/sr0");
    EXPECT_EQ(specs[2].m__Position, 3);

    ASSERT_TRUE(ParseDeviceList("", &specs, &error));
    EXPECT_TRUE(specs.empty());
}

TEST(DeviceList, ExplainsBadEntries)
{
    struct Case {
        const char* list;
        const char* error;
    } cases[] = {
        { "sg3", "SORVAN_DEVICES entry 1 \"sg3\": not a device (expected virtual:FILE[?key=value&...], /dev/sgN or /dev/srN)" },
        { "/dev/sg0;virtual:", "SORVAN_DEVICES entry 2 \"virtual:\": no disc file after \"virtual:\"" },
        { "virtual:?media=cdr", "SORVAN_DEVICES entry 1 \"virtual:?media=cdr\": no disc file after \"virtual:\"" },
        { "iscsi://host/iqn.2003-01.x:disk",
            "SORVAN_DEVICES entry 1 \"iscsi://host/iqn.2003-01.x:disk\": no LUN (expected iscsi://host[:port]/target-iqn/lun)" },
        { "Virtual:a", "SORVAN_DEVICES entry 1 \"Virtual:a\": not a device (expected virtual:FILE[?key=value&...], /dev/sgN or /dev/srN)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<CSorvan_DeviceSpec> specs;
        std::string error;
        EXPECT_FALSE(ParseDeviceList(c.list, &specs, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(CheckDeviceList(c.list), c.error);
    }
}

TEST(DeviceList, CheckOpensEveryDevice)
{
    EXPECT_EQ(CheckDeviceList("/dev/null; /dev/null"), "");
    EXPECT_EQ(CheckDeviceList("/dev/null;/nonexistent/sg9"),
        "SORVAN_DEVICES entry 2 \"/nonexistent/sg9\": cannot open: No such file or directory");
}

// Only device nodes receive commands: a regular file or a pipe named in the
// list is refused (and not left open).
TEST(DeviceList, RefusesPathsThatAreNotDeviceNodes)
{
    const sorvantest::ScratchDir scratch("sorvan-speclist");
    const std::string directory = scratch.Root();
    const std::string file = std::string(directory) + "/sg0";
    const std::string fifo = std::string(directory) + "/sg1";
    FILE* created = fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    fclose(created);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(CheckDeviceList("/dev/null;" + file), "SORVAN_DEVICES entry 2 \"" + file + "\": not a device node");
    EXPECT_EQ(CheckDeviceList(fifo), "SORVAN_DEVICES entry 1 \"" + fifo + "\": not a device node");
    EXPECT_EQ(CheckDeviceList(directory), std::string("SORVAN_DEVICES entry 1 \"") + directory + "\": cannot open: Is a directory");

    unlink(file.c_str());
    unlink(fifo.c_str());
}

// These tests use /dev/full, which no other test of this program holds.
// A stand-in for open(2) that behaves like a drive's node under the
// kernel's exclusive open: held once, every further open answers EBUSY.
struct FakeNode {
    static inline int calls = 0;
    static inline int flags = 0;
    static inline bool busy = false;
    static int Open(const char* p__Path, int p__Flags)
    {
        ++calls;
        flags = p__Flags;
        if (busy) {
            errno = EBUSY;
            return -1;
        }
        const int fd = open(p__Path, O_RDWR | O_CLOEXEC);
        busy = fd >= 0;
        return fd;
    }
};

class ExclusiveOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeNode::calls = 0;
        FakeNode::flags = 0;
        FakeNode::busy = false;
        SetDeviceOpenFunction(FakeNode::Open);
    }
    void TearDown() override { SetDeviceOpenFunction(nullptr); }
};

TEST_F(ExclusiveOpen, OpensReadWriteExclusiveWithoutWaiting)
{
    std::string reason;
    const int fd = OpenDeviceNode("/dev/full", &reason);
    ASSERT_GE(fd, 0) << reason;
    EXPECT_EQ(FakeNode::flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(FakeNode::flags & (O_EXCL | O_NONBLOCK | O_CLOEXEC), O_EXCL | O_NONBLOCK | O_CLOEXEC);
    CloseDeviceNode(fd);
}

// Another program holds the drive: the entry says so instead of "Device or
// resource busy".
TEST_F(ExclusiveOpen, ADriveHeldElsewhereIsReportedAsInUse)
{
    FakeNode::busy = true;
    EXPECT_EQ(CheckDeviceList("/dev/full"),
        "SORVAN_DEVICES entry 1 \"/dev/full\": the drive is in use by another program (or its disc is mounted); "
        "a drive is used by one program at a time");
}

// The process's own claim never locks it out: while it holds the node, a new
// device list (or a check of it) shares the open node instead of opening it
// again; once everything is closed, the node is opened anew.
TEST_F(ExclusiveOpen, TheProcessSharesTheNodeItHolds)
{
    const char* saved = getenv("SORVAN_DEVICES");
    const std::string savedList = saved ? saved : "";
    setenv("SORVAN_DEVICES", "/dev/full", 1);
    std::shared_ptr<const CSorvan_HostAdapterTable> held = GetHostAdapterTable(); // as a live handle keeps it
    ASSERT_EQ(held->m__Error, "");
    ASSERT_EQ(held->m__Adapters.size(), 1u);
    EXPECT_EQ(FakeNode::calls, 1);

    EXPECT_EQ(CheckDeviceList("/dev/full"), "");
    setenv("SORVAN_DEVICES", " /dev/full ; /dev/full", 1);
    auto rebuilt = GetHostAdapterTable();
    EXPECT_EQ(rebuilt->m__Error, "");
    EXPECT_EQ(rebuilt->m__Adapters.size(), 2u);
    EXPECT_EQ(FakeNode::calls, 1);

    // Every table gone (the library's own one is replaced by an empty list).
    setenv("SORVAN_DEVICES", "", 1);
    GetHostAdapterTable();
    held.reset();
    rebuilt.reset();
    FakeNode::busy = false;
    std::string reason;
    const int fd = OpenDeviceNode("/dev/full", &reason);
    EXPECT_GE(fd, 0) << reason;
    EXPECT_EQ(FakeNode::calls, 2);
    CloseDeviceNode(fd);
    if (saved)
        setenv("SORVAN_DEVICES", savedList.c_str(), 1);
    else
        unsetenv("SORVAN_DEVICES");
}

// A bad entry holds its port as an adapter without a device; trying it
// again (as discovery does) keeps the working adapters as they are.
TEST_F(ExclusiveOpen, ABadEntryIsAnAdapterWithoutADeviceAndIsTriedAgainAlone)
{
    const char* saved = getenv("SORVAN_DEVICES");
    const std::string savedList = saved ? saved : "";
    setenv("SORVAN_DEVICES", "/dev/sorvan-no-such-node;/dev/full", 1);
    auto table = GetHostAdapterTable();
    ASSERT_EQ(table->m__Adapters.size(), 2u);
    EXPECT_EQ(table->m__Problems[0], "SORVAN_DEVICES entry 1 \"/dev/sorvan-no-such-node\": cannot open: No such file or directory");
    EXPECT_EQ(table->m__Problems[1], "");
    EXPECT_EQ(table->m__Error, table->m__Problems[0]);
    EXPECT_EQ(GetHostAdapterTable(), table) << "commands do not reopen the list";
    auto retried = GetHostAdapterTable(true);
    EXPECT_NE(retried, table);
    EXPECT_EQ(retried->m__Adapters[1], table->m__Adapters[1]) << "the working adapter is kept";
    EXPECT_EQ(FakeNode::calls, 3) << "only the bad entry was opened again";
    table.reset();
    retried.reset();
    setenv("SORVAN_DEVICES", "", 1);
    GetHostAdapterTable();
    if (saved)
        setenv("SORVAN_DEVICES", savedList.c_str(), 1);
    else
        unsetenv("SORVAN_DEVICES");
}

} // namespace
