// Win32 time conversions over POSIX: calendar round trips, the 1601 epoch,
// and the zone's bias.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ScopedTimeZone.h"
#include "platform/Time.h"

namespace {

struct Civil {
    WORD y, mo, d, h, mi, s, ms;
    ULONGLONG quad;
    WORD dayOfWeek;
};

// Shown by its fields: printing the record's bytes would show its padding,
// which differs from run to run.
void PrintTo(const Civil& c, std::ostream* os)
{
    *os << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s << "." << c.ms;
}

class CalendarTimes : public ::testing::TestWithParam<Civil> { };

TEST_P(CalendarTimes, ConvertBothWays)
{
    const Civil& c = GetParam();
    SYSTEMTIME st = {};
    st.wYear = c.y;
    st.wMonth = c.mo;
    st.wDay = c.d;
    st.wHour = c.h;
    st.wMinute = c.mi;
    st.wSecond = c.s;
    st.wMilliseconds = c.ms;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(FileTimeToQuad(ft), c.quad);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.y);
    EXPECT_EQ(back.wMonth, c.mo);
    EXPECT_EQ(back.wDay, c.d);
    EXPECT_EQ(back.wHour, c.h);
    EXPECT_EQ(back.wMinute, c.mi);
    EXPECT_EQ(back.wSecond, c.s);
    EXPECT_EQ(back.wMilliseconds, c.ms);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
}

INSTANTIATE_TEST_SUITE_P(Dates, CalendarTimes,
    ::testing::Values(Civil { 1601, 1, 1, 0, 0, 0, 0, 0, 1 },             // the epoch, a Monday
        Civil { 1970, 1, 1, 0, 0, 0, 0, 116444736000000000ULL, 4 },       // Thursday
        Civil { 2000, 2, 29, 12, 30, 15, 250, 125963010152500000ULL, 2 }, // leap day
        Civil { 2026, 12, 18, 23, 59, 59, 999, 134421119999990000ULL, 5 }),
    [](const ::testing::TestParamInfo<Civil>& p__Info) { return "Year" + std::to_string(p__Info.param.y); });

TEST(CalendarTimes, OutOfRangeDatesAreRefused)
{
    const std::vector<SYSTEMTIME> bad = {
        { 1600, 12, 0, 31, 0, 0, 0, 0 },
        { 2001, 2, 0, 29, 0, 0, 0, 0 },
        { 2000, 13, 0, 1, 0, 0, 0, 0 },
        { 2000, 1, 0, 1, 24, 0, 0, 0 },
        { 2000, 1, 0, 0, 0, 0, 0, 0 },
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
}

TEST(CalendarTimes, SystemTimeIsNow)
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    const LONGLONG seconds = LONGLONG(FileTimeToQuad(ft) / 10000000) - 11644473600LL;
    EXPECT_LE(std::llabs(seconds - time(nullptr)), 2);
}

class Zone : public ::testing::Test {
protected:
    void Use(const char* tz) { m__Zone.Use(tz); }
    sorvantest::ScopedTimeZone m__Zone;
};

TEST_F(Zone, BiasAndLocalTimeAgree)
{
    struct Case {
        const char* tz;
        LONG bias;
    };
    for (const Case& c : { Case { "UTC0", 0 }, Case { "<+01>-1", -60 }, Case { "<-05>5", 300 }, Case { "<+0530>-5:30", -330 } }) {
        Use(c.tz);
        TIME_ZONE_INFORMATION zone;
        EXPECT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
        EXPECT_EQ(zone.Bias, c.bias) << c.tz;
        const FILETIME utc = FileTimeFromQuad(116444736000000000ULL + 36000ULL * 10000000);
        FILETIME local;
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(LONGLONG(FileTimeToQuad(local) - FileTimeToQuad(utc)), -LONGLONG(c.bias) * 60 * 10000000) << c.tz;
    }
}

TEST(FileTimes, UnixTimesBeyondTheRangeEndAtItsLimits)
{
    struct Case {
        const char* name;
        LONGLONG seconds;
        ULONGLONG quad;
    };
    const std::vector<Case> cases = {
        { "the Unix epoch", 0, 116444736000000000ULL },
        { "the FILETIME epoch", -11644473600LL, 0 },
        { "before the FILETIME epoch", -11644473601LL, 0 },
        { "a second that overflows the ticks", 999999999999999LL, 0x7FFFFFFFFFFFFFFFULL },
        { "the most negative second", LLONG_MIN, 0 },
        { "the greatest second", LLONG_MAX, 0x7FFFFFFFFFFFFFFFULL },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTimeToQuad(FileTimeFromUnix(c.seconds, 0)), c.quad) << c.name;
}

TEST_F(Zone, LocalTimeOfTheLastFileTimesFailsInsteadOfWrapping)
{
    Use("<+01>-1");
    for (ULONGLONG quad : { 0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL }) {
        FILETIME local;
        const FILETIME utc = FileTimeFromQuad(quad);
        EXPECT_FALSE(FileTimeToLocalFileTime(&utc, &local)) << std::hex << quad;
    }
    Use("<-01>1");
    const FILETIME first = FileTimeFromQuad(0);
    FILETIME local;
    EXPECT_FALSE(FileTimeToLocalFileTime(&first, &local));
}

} // namespace
