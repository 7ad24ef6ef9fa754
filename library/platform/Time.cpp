#include "platform/Time.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/LastError.h"
#include "platform/TimeZoneOffset.h"

namespace {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG k__EpochDelta = 116444736000000000ULL;
constexpr ULONGLONG k__TicksPerSecond = 10000000ULL;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<LONGLONG>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(LONGLONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

FILETIME FileTimeFromQuad(ULONGLONG p__ULONGLONG__Quad)
{
    FILETIME l__Time;
    l__Time.dwLowDateTime = static_cast<DWORD>(p__ULONGLONG__Quad);
    l__Time.dwHighDateTime = static_cast<DWORD>(p__ULONGLONG__Quad >> 32);
    return l__Time;
}

ULONGLONG FileTimeToQuad(const FILETIME& p__FILETIME__Time)
{
    return (static_cast<ULONGLONG>(p__FILETIME__Time.dwHighDateTime) << 32) | p__FILETIME__Time.dwLowDateTime;
}

FILETIME FileTimeFromUnix(LONGLONG p__LONGLONG__Seconds, LONG p__LONG__Nanoseconds)
{
    // File systems keep times far beyond what a FILETIME counts (tmpfs
    // takes any 64-bit second): those end at the last FILETIME instead of
    // overflowing.
    LONGLONG l__Ticks;
    if (__builtin_mul_overflow(p__LONGLONG__Seconds, static_cast<LONGLONG>(k__TicksPerSecond), &l__Ticks)
        || __builtin_add_overflow(
            l__Ticks, static_cast<LONGLONG>(p__LONG__Nanoseconds / 100 + static_cast<LONGLONG>(k__EpochDelta)), &l__Ticks))
        l__Ticks = p__LONGLONG__Seconds < 0 ? 0 : LLONG_MAX;
    return FileTimeFromQuad(l__Ticks < 0 ? 0 : static_cast<ULONGLONG>(l__Ticks));
}

void GetSystemTime(PSYSTEMTIME p__PSYSTEMTIME__Time)
{
    struct timespec l__Now;
    clock_gettime(CLOCK_REALTIME, &l__Now);
    const FILETIME l__Time = FileTimeFromUnix(l__Now.tv_sec, static_cast<LONG>(l__Now.tv_nsec));
    FileTimeToSystemTime(&l__Time, p__PSYSTEMTIME__Time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* p__PSYSTEMTIME__Time, PFILETIME p__PFILETIME__Time)
{
    static const unsigned k__DaysInMonth[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const SYSTEMTIME& t = *p__PSYSTEMTIME__Time;
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59
        || t.wMilliseconds > 999) {
        SetLastError(EINVAL);
        return FALSE;
    }
    const unsigned l__Days = k__DaysInMonth[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
    if (t.wDay > l__Days) {
        SetLastError(EINVAL);
        return FALSE;
    }
    const LONGLONG l__Seconds = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400LL + t.wHour * 3600LL + t.wMinute * 60LL + t.wSecond;
    *p__PFILETIME__Time = FileTimeFromUnix(l__Seconds, static_cast<LONG>(t.wMilliseconds) * 1000000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* p__PFILETIME__Time, PSYSTEMTIME p__PSYSTEMTIME__Time)
{
    const ULONGLONG l__Quad = FileTimeToQuad(*p__PFILETIME__Time);
    if (l__Quad >> 63) {
        SetLastError(EINVAL);
        return FALSE;
    }
    const LONGLONG l__Total = static_cast<LONGLONG>(l__Quad / k__TicksPerSecond) - static_cast<LONGLONG>(k__EpochDelta / k__TicksPerSecond);
    const ULONGLONG l__Fraction = l__Quad % k__TicksPerSecond;
    LONGLONG l__Days = l__Total / 86400;
    LONGLONG l__Rest = l__Total % 86400;
    if (l__Rest < 0) {
        l__Rest += 86400;
        --l__Days;
    }
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(l__Days, y, m, d);
    SYSTEMTIME& t = *p__PSYSTEMTIME__Time;
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // 1970-01-01 was a Thursday (4).
    t.wDayOfWeek = static_cast<WORD>(((l__Days % 7) + 11) % 7);
    t.wHour = static_cast<WORD>(l__Rest / 3600);
    t.wMinute = static_cast<WORD>(l__Rest / 60 % 60);
    t.wSecond = static_cast<WORD>(l__Rest % 60);
    t.wMilliseconds = static_cast<WORD>(l__Fraction / 10000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* p__PFILETIME__Utc, PFILETIME p__PFILETIME__Local)
{
    const LONGLONG l__Shift = static_cast<LONGLONG>(CurrentZoneOffsetSeconds()) * static_cast<LONGLONG>(k__TicksPerSecond);
    const ULONGLONG l__Utc = FileTimeToQuad(*p__PFILETIME__Utc);
    LONGLONG l__Local;
    if ((l__Utc >> 63) || __builtin_add_overflow(static_cast<LONGLONG>(l__Utc), l__Shift, &l__Local) || l__Local < 0) {
        SetLastError(EINVAL);
        return FALSE;
    }
    *p__PFILETIME__Local = FileTimeFromQuad(static_cast<ULONGLONG>(l__Local));
    return TRUE;
}

DWORD GetTimeZoneInformation(PTIME_ZONE_INFORMATION p__PTIME_ZONE_INFORMATION__Zone)
{
    memset(p__PTIME_ZONE_INFORMATION__Zone, 0, sizeof(*p__PTIME_ZONE_INFORMATION__Zone));
    p__PTIME_ZONE_INFORMATION__Zone->Bias = static_cast<LONG>(-CurrentZoneOffsetSeconds() / 60);
    return TIME_ZONE_ID_UNKNOWN;
}
