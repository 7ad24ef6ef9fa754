#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DeviceArgument.h"

namespace {

using sorvancli::DeviceAddress;

class DeviceArgument : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("SORVAN_DEVICES"); }
    void TearDown() override { unsetenv("SORVAN_DEVICES"); }
};

TEST_F(DeviceArgument, Addresses)
{
    struct Case {
        const char* value;
        uint8_t port, target;
    } cases[] = { { "0:0", 0, 0 }, { "1:2", 1, 2 }, { "255:14", 255, 14 }, { "007:010", 7, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DeviceAddress address;
        std::string error;
        bool usage = false;
        ASSERT_TRUE(sorvancli::ResolveDeviceArgument(c.value, &address, &error, &usage)) << error;
        EXPECT_EQ(address.portId, c.port);
        EXPECT_EQ(address.targetId, c.target);
        // An address leaves the device list alone.
        EXPECT_EQ(getenv("SORVAN_DEVICES"), nullptr);
    }
}

TEST_F(DeviceArgument, ASpecBecomesTheDeviceList)
{
    DeviceAddress address { 9, 9 };
    std::string error;
    bool usage = false;
    ASSERT_TRUE(sorvancli::ResolveDeviceArgument("/dev/null", &address, &error, &usage)) << error;
    EXPECT_EQ(address.portId, 0);
    EXPECT_EQ(address.targetId, 0);
    ASSERT_NE(getenv("SORVAN_DEVICES"), nullptr);
    EXPECT_STREQ(getenv("SORVAN_DEVICES"), "/dev/null");
}

TEST_F(DeviceArgument, BadValuesAreExplained)
{
    const std::string expected = "expected PORT:TARGET as \"sorvan devices\" prints it, or one device spec "
                                 "(virtual:FILE[?key=value&...], /dev/sgN, /dev/srN)";
    struct Case {
        const char* value;
        bool usage;
        std::string error;
    } cases[] = {
        { "", true, "invalid device \"\": " + expected },
        { "cdrom", true, "invalid device \"cdrom\": " + expected },
        { "1:", true, "invalid device address \"1:\": PORT and TARGET are numbers 0-255" },
        { ":1", true, "invalid device address \":1\": PORT and TARGET are numbers 0-255" },
        { "1:2:3", true, "invalid device address \"1:2:3\": PORT and TARGET are numbers 0-255" },
        { "256:0", true, "invalid device address \"256:0\": PORT and TARGET are numbers 0-255" },
        { "0:1000", true, "invalid device address \"0:1000\": PORT and TARGET are numbers 0-255" },
        { "-1:0", true, "invalid device \"-1:0\": " + expected },
        { "virtual:", true, "invalid device \"virtual:\": " + expected },
        { "/dev/null;/dev/null", true, "invalid device \"/dev/null;/dev/null\": one device only (no ';')" },
        { "/dev/sorvan-no-such-node", false, "the drive /dev/sorvan-no-such-node cannot be opened: no such file or directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DeviceAddress address;
        std::string error;
        bool usage = !c.usage;
        EXPECT_FALSE(sorvancli::ResolveDeviceArgument(c.value, &address, &error, &usage));
        EXPECT_EQ(usage, c.usage);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(getenv("SORVAN_DEVICES"), nullptr);
    }
}

TEST_F(DeviceArgument, ThrowsWithTheExitCode)
{
    try {
        sorvancli::ResolveDeviceArgumentOrThrow("x");
        FAIL();
    } catch (const sorvancli::CommandFailure& e) {
        EXPECT_EQ(e.ExitCode(), sorvancli::ExitUsage);
    }
    try {
        sorvancli::ResolveDeviceArgumentOrThrow("/dev/sorvan-no-such-node");
        FAIL();
    } catch (const sorvancli::CommandFailure& e) {
        EXPECT_EQ(e.ExitCode(), sorvancli::ExitFailure);
    }
}

} // namespace
