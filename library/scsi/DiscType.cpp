#include "scsi/DiscType.h"

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "scsi/CSorvan_ScsiDeviceCdvdRomReader.h"

namespace sorvan {
namespace {

    struct DiscTypeRow {
        USHORT m__USHORT__Profile;
        LONG m__LONG__DiscType;
        const char* m__PCSTR__Name;
    };

    constexpr DiscTypeRow DiscTypeTable[] = {
        { 0x0008, 1, "CD-ROM" },
        { 0x0009, 2, "CD-R" },
        { 0x000A, 3, "CD-RW" },
        { 0x0010, 4, "DVD-ROM" },
        { 0x0011, 5, "DVD-R" },
        { 0x0012, 6, "DVD-RAM" },
        { 0x0013, 7, "DVD-RW restricted overwrite" },
        { 0x0014, 8, "DVD-RW sequential" },
        { 0x001A, 9, "DVD+RW" },
        { 0x0020, 10, "DDCD-ROM" },
        { 0x0021, 11, "DDCD-R" },
        { 0x0022, 12, "DDCD-RW" },
        { 0x001B, 13, "DVD+R" },
    };

} // namespace

LONG DiscTypeOfProfile(ULONG p__ULONG__Profile)
{
    for (const DiscTypeRow& l__Row : DiscTypeTable)
        if (l__Row.m__USHORT__Profile == p__ULONG__Profile)
            return l__Row.m__LONG__DiscType;
    return 0;
}

LONG QueryDiscType(CSorvan_ScsiDeviceCdvdRomReader& p__Reader)
{
    UCHAR l__UCHAR__Buffer[4096] = {};
    ULONG l__ULONG__Profile;
    try {
        p__Reader.GetConfiguration(2, 0, l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer));
        // Feature header: data length (0-3), reserved (4-5), current profile (6-7).
        l__ULONG__Profile = ReadBigEndian(l__UCHAR__Buffer + 6, 2);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        l__ULONG__Profile = 0xFFFF;
    }
    return DiscTypeOfProfile(l__ULONG__Profile);
}

const char* DiscTypeName(LONG p__LONG__DiscType)
{
    if (p__LONG__DiscType == 0)
        return "none";
    for (const DiscTypeRow& l__Row : DiscTypeTable)
        if (l__Row.m__LONG__DiscType == p__LONG__DiscType)
            return l__Row.m__PCSTR__Name;
    return "unknown";
}

bool IsDvdDiscType(LONG p__LONG__DiscType) { return (p__LONG__DiscType >= 4 && p__LONG__DiscType <= 9) || p__LONG__DiscType == 13; }

} // namespace sorvan
