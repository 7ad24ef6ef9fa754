#include "platform/TimeZoneOffset.h"

#include "platform/win32/Kernel32.h"

// The bias is minutes to add to local time to get UTC (west positive).
long CurrentZoneOffsetSeconds() { return -static_cast<long>(Kernel32::CurrentBiasMinutes()) * 60; }
