#include "device/DriveQuirks.h"

#include <cstring>

namespace sorvan {

const DriveQuirk* FindDriveQuirk(const char* p__PCSTR__Vendor, const char* p__PCSTR__Product)
{
    for (const DriveQuirk& l__Row : DriveQuirkTable)
        if (strstr(p__PCSTR__Vendor, l__Row.m__PCSTR__Vendor) && strstr(p__PCSTR__Product, l__Row.m__PCSTR__Product))
            return &l__Row;
    return nullptr;
}

} // namespace sorvan
