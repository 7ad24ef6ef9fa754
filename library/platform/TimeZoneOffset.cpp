#include "platform/TimeZoneOffset.h"

#include <ctime>

long CurrentZoneOffsetSeconds()
{
    const time_t l__Now = time(nullptr);
    struct tm l__Tm;
    if (!localtime_r(&l__Now, &l__Tm))
        return 0;
    return l__Tm.tm_gmtoff;
}
