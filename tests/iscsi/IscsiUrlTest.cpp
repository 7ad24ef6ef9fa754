#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "passthrough/IscsiUrl.h"
#include "passthrough/DeviceList.h"

namespace {

TEST(IscsiUrl, PasswordsNeverShow)
{
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        { "iscsi://host/iqn.2003-01.x:cd/1", "iscsi://host/iqn.2003-01.x:cd/1" },
        { "iscsi://alice@host/iqn.x/1", "iscsi://alice@host/iqn.x/1" },
        { "iscsi://alice%s3cret@host:3261/iqn.x/1", "iscsi://alice%***@host:3261/iqn.x/1" },
        { "iscsi://alice:s3cret@host/iqn.x/1", "iscsi://alice:***@host/iqn.x/1" },
        { "iscsi://alice%pa@ss@host/iqn.x/1", "iscsi://alice%***@host/iqn.x/1" },
        { "iscsi://a%p@host/iqn.x/1?target_user=t&target_password=tsecret&header_digest=none",
            "iscsi://a%***@host/iqn.x/1?target_user=t&target_password=***&header_digest=none" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HideIscsiPasswords(c.url), c.shown);
    }
}

TEST(IscsiUrl, ScrubsPasswordsFromOtherTexts)
{
    const std::string url = "iscsi://alice%s3cret@host/iqn.x/1?target_password=tpw";
    EXPECT_EQ(ScrubIscsiPasswords("Invalid URL " + url + " (s3cret, tpw)", url),
        "Invalid URL iscsi://alice%***@host/iqn.x/1?target_password=*** (***, ***)");
    setenv("LIBISCSI_CHAP_PASSWORD", "envpass", 1);
    EXPECT_EQ(ScrubIscsiPasswords("login as alice/envpass failed", "iscsi://host/iqn.x/1"), "login as alice/*** failed");
    unsetenv("LIBISCSI_CHAP_PASSWORD");
}

TEST(IscsiUrl, BadUrlsAreExplainedWithoutTheirPassword)
{
    struct Case {
        const char* list;
        const char* error;
    } cases[] = {
        { "iscsi://target/lun0", "SORVAN_DEVICES entry 1 \"iscsi://target/lun0\": no LUN (expected iscsi://host[:port]/target-iqn/lun)" },
        { "iscsi://host", "SORVAN_DEVICES entry 1 \"iscsi://host\": no target name (expected iscsi://host[:port]/target-iqn/lun)" },
        { "iscsi://u%pa@secret@host/iqn.x/1",
            "SORVAN_DEVICES entry 1 \"iscsi://u%***@host/iqn.x/1\": more than one '@' (a password holding '@' goes in "
            "LIBISCSI_CHAP_PASSWORD)" },
        { "iscsi:///iqn.x/1", "SORVAN_DEVICES entry 1 \"iscsi:///iqn.x/1\": no host" },
        { "iscsi://u%secret@host:99999/iqn.x/1",
            "SORVAN_DEVICES entry 1 \"iscsi://u%***@host:99999/iqn.x/1\": the port is not a number 1-65535" },
        { "iscsi://u%secret@host/iqn.x/lun", "SORVAN_DEVICES entry 1 \"iscsi://u%***@host/iqn.x/lun\": the LUN is not a number 0-16383" },
        { "/dev/null;iscsi://host/iqn.x/1?target_password=secret&bogus=1",
            "SORVAN_DEVICES entry 2 \"iscsi://host/iqn.x/1?target_password=***&bogus=1\": unknown argument \"bogus\" "
            "(known: header_digest, target_user, target_password)" },
        { "iscsi://host/iqn.x/1?header_digest=md5",
            "SORVAN_DEVICES entry 1 \"iscsi://host/iqn.x/1?header_digest=md5\": header_digest is none or crc32c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<CSorvan_DeviceSpec> specs;
        std::string error;
        EXPECT_FALSE(ParseDeviceList(c.list, &specs, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
}

TEST(IscsiUrl, GoodUrlsBecomeIscsiSpecsShownWithoutPassword)
{
    std::vector<CSorvan_DeviceSpec> specs;
    std::string error;
    ASSERT_TRUE(ParseDeviceList("virtual:a.vdisc; iscsi://u%pw@127.0.0.1:3260/iqn.2026-12.test:cd/1", &specs, &error)) << error;
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[1].m__Kind, CSorvan_DeviceSpec::Iscsi);
    EXPECT_EQ(specs[1].m__Target, "iscsi://u%pw@127.0.0.1:3260/iqn.2026-12.test:cd/1");
    EXPECT_EQ(specs[1].m__Entry, "iscsi://u%***@127.0.0.1:3260/iqn.2026-12.test:cd/1");
}

} // namespace
