#include <gtest/gtest.h>

#include <string>

#include "core/CSorvan_Exception.h"

namespace {

struct FormatCase {
    const char* name;
    std::string (*make)();
    const char* expected;
};

std::string Text(CSorvan_Exception&& e) { return e.GetText(); }

TEST(CSorvan_Exception, FormatsByArgumentWidth)
{
    const LONG negative = -5;
    const ULONG big = 0xFFFFFFF0u;
    const LONGLONG huge = -1234567890123LL;
    const UCHAR status = 4;
    const FormatCase cases[] = {
        { "ld of LONG", [] { return Text(CSorvan_Exception(EN_WIN32_ERROR, 2, "x, status %ld!!!", LONG(2))); }, "x, status 2!!!" },
        { "ld negative", [] { return Text(CSorvan_Exception(3, 0, "%ld", LONG(-5))); }, "-5" },
        { "ld of ULONG", [] { return Text(CSorvan_Exception(3, 0, "%ld", ULONG(4000000000u))); }, "4000000000" },
        { "I64d", [] { return Text(CSorvan_Exception(3, 0, "at %I64d", LONGLONG(-1234567890123LL))); }, "at -1234567890123" },
        { "02X of UCHAR", [] { return Text(CSorvan_Exception(6, 0, "ASPI status 0x%02X!!!", UCHAR(4))); }, "ASPI status 0x04!!!" },
        { "s", [] { return Text(CSorvan_Exception(3, 0, "%s: %s", "a", std::string("bc").c_str())); }, "a: bc" },
        { "percent", [] { return Text(CSorvan_Exception(3, 0, "100%% done")); }, "100% done" },
        { "missing argument", [] { return Text(CSorvan_Exception(3, 0, "%ld and %ld", LONG(1))); }, "1 and 0" },
    };
    (void)negative;
    (void)big;
    (void)huge;
    (void)status;
    for (const auto& c : cases)
        EXPECT_EQ(c.make(), c.expected) << c.name;
}

// Conversions beyond the plain ones the messages use: each must print what
// printf would for an argument of that type, and never shift or misread the
// arguments that follow.
TEST(CSorvan_Exception, FormatsFlagsStarsAndOddConversions)
{
    const std::string wide(600, 'w');
    const FormatCase cases[] = {
        { "X of a negative LONG keeps 32 bits", [] { return Text(CSorvan_Exception(3, 0, "0x%lX", LONG(-2))); }, "0xFFFFFFFE" },
        { "X of a negative LONGLONG keeps 64 bits", [] { return Text(CSorvan_Exception(3, 0, "0x%I64X", LONGLONG(-2))); },
            "0xFFFFFFFFFFFFFFFE" },
        { "u of a negative char is promoted", [] { return Text(CSorvan_Exception(3, 0, "%u", static_cast<signed char>(-1))); },
            "4294967295" },
        { "u of a negative LONGLONG", [] { return Text(CSorvan_Exception(3, 0, "%I64u", LONGLONG(-1))); }, "18446744073709551615" },
        { "width and zero fill", [] { return Text(CSorvan_Exception(3, 0, "[%5ld|%-4ld|%03ld]", LONG(42), LONG(7), LONG(9))); },
            "[   42|7   |009]" },
        { "c", [] { return Text(CSorvan_Exception(3, 0, "<%c%c>", 'o', 'k')); }, "<ok>" },
        { "star width", [] { return Text(CSorvan_Exception(3, 0, "[%*ld]", 4, LONG(5))); }, "[   5]" },
        { "star precision of a string", [] { return Text(CSorvan_Exception(3, 0, "[%.*s] %ld", 3, "abcdef", LONG(8))); }, "[abc] 8" },
        { "negative star precision is none", [] { return Text(CSorvan_Exception(3, 0, "[%.*s]", -1, "abc")); }, "[abc]" },
        { "unknown conversion takes no argument", [] { return Text(CSorvan_Exception(3, 0, "%k %ld %s", LONG(3), "x")); }, "%k 3 x" },
        { "n is not written through", [] { return Text(CSorvan_Exception(3, 0, "a%nb %ld", LONG(1))); }, "a%nb 1" },
        { "percent at the end", [] { return Text(CSorvan_Exception(3, 0, "50%")); }, "50%" },
        { "s of a number is not read as a string", [] { return Text(CSorvan_Exception(3, 0, "%s!", LONG(5))); }, "(null)!" },
        { "s of a null string", [] { return Text(CSorvan_Exception(3, 0, "%s!", static_cast<const char*>(nullptr))); }, "(null)!" },
        { "more conversions than arguments", [] { return Text(CSorvan_Exception(3, 0, "%s|%c|0x%02X", "a")); }, "a| |0x00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.make(), c.expected) << c.name;

    // A width or precision wider than any fixed piece buffer is honoured.
    CSorvan_Exception padded(3, 0, "%700ld|%.650s|", LONG(1), wide.c_str());
    std::string text = padded.GetText();
    ASSERT_EQ(text.size(), 700u + 1 + 600 + 1);
    EXPECT_EQ(text.substr(0, 700), std::string(699, ' ') + "1");
    EXPECT_EQ(text.substr(701, 600), wide);
}

TEST(CSorvan_Exception, LongMessageIsTruncatedTo4095)
{
    std::string longText(5000, 'a');
    CSorvan_Exception e(EN_INTERNAL_ERROR, 0, "%s", longText.c_str());
    EXPECT_EQ(strlen(e.GetText()), 4095u);
    EXPECT_EQ(e.m__CHAR__Text[4095], 0);
    EXPECT_EQ(e.GetStatus(), EN_INTERNAL_ERROR);
}

TEST(CSorvan_Exception, InjectedAllocationFailureThrowsNull)
{
    CSorvan_Exception::InjectAllocationFailures(1);
    try {
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "x");
    } catch (CSorvan_Exception* e) {
        EXPECT_EQ(e, nullptr);
    }
    try {
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "y");
    } catch (CSorvan_Exception* e) {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->GetText(), "y");
        CSorvan_Exception::Discard(e);
    }
}

} // namespace
