#pragma once
// The process's time zone offset in effect now, east of UTC, in seconds:
// the zone of TZ on POSIX, the system's time zone on Windows
// (platform/win32/TimeZoneOffset.cpp).

long CurrentZoneOffsetSeconds();
