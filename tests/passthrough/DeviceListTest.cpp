#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>

#include "passthrough/DeviceList.h"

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
        { "iscsi://host/iqn.2003-01.x:disk", "SORVAN_DEVICES entry 1 \"iscsi://host/iqn.2003-01.x:disk\": no LUN (expected iscsi://host[:port]/target-iqn/lun)" },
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
    char directory[] = "/tmp/sorvan-speclist-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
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
    rmdir(directory);
}

} // namespace
