// UTF-8 to UTF-16 conversion: what converts, what is refused and how the
// output space is honoured.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace {

struct Good {
    std::string text;
    std::u16string wide;
};

TEST(MultiByteToWideChar, ConvertsUtf8)
{
    const std::vector<Good> cases = {
        { "abc", u"abc" },
        { "R\xC3\xA9sum\xC3\xA9", u"R\u00E9sum\u00E9" },
        { "\xE2\x82\xAC", u"\u20AC" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" }, // beyond the BMP: a surrogate pair
        { std::string("a\0b", 3), std::u16string(u"a\0b", 3) },
    };
    for (const Good& c : cases) {
        WCHAR out[16] = {};
        const int n = MultiByteToWideChar(CP_ACP, 0, c.text.data(), int(c.text.size()), out, 16);
        EXPECT_EQ(std::u16string(out, size_t(n)), c.wide);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.text.data(), int(c.text.size()), nullptr, 0), int(c.wide.size()));
    }
    WCHAR out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "xy", -1, out, 8), 3) << "-1 counts the NUL";
    EXPECT_EQ(out[2], 0);
}

TEST(MultiByteToWideChar, RefusesMalformedInput)
{
    const std::vector<std::string> bad = {
        "\xFF",
        "\x80",
        "\xC3",
        "\xC3\x28",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "ok\xE2\x82",
    };
    for (const std::string& b : bad) {
        WCHAR out[16];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, b.data(), int(b.size()), out, 16), 0);
        EXPECT_EQ(GetLastError(), DWORD(EILSEQ));
    }
}

TEST(MultiByteToWideChar, HonoursTheOutputSpaceAndArguments)
{
    WCHAR out[2];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ENOBUFS));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x98\x80", 4, out, 1), 0) << "a pair does not fit one unit";
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, out, 2), 0);
}

} // namespace
