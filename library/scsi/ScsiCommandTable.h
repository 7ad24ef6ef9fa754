#pragma once
// Every SCSI/MMC command the library sends, one row per operation code: its
// name for messages and tools, its CDB length, which way its data flows,
// whether byte 1 carries the LUN, and where the allocation (or parameter
// list) length sits. The command builders take their shape from here.

#include "platform/WinTypes.h"

namespace sorvan {

enum class DataDirection : UCHAR { None, In, Out };

struct ScsiCommandDescription {
    UCHAR m__UCHAR__OperationCode;
    const char* m__PCSTR__Name;
    UCHAR m__UCHAR__CdbLength;
    DataDirection m__Direction;
    BOOLEAN m__BOOLEAN__CarriesLun;
    UCHAR m__UCHAR__LengthOffset; // first byte of the length field
    UCHAR m__UCHAR__LengthWidth;  // its width in bytes; 0: the command has none
};

// Sorted by operation code.
inline constexpr ScsiCommandDescription ScsiCommandTable[] = {
    { 0x00, "TEST UNIT READY", 6, DataDirection::None, 1, 0, 0 },
    { 0x04, "FORMAT UNIT", 6, DataDirection::Out, 1, 0, 0 },
    { 0x12, "INQUIRY", 6, DataDirection::In, 1, 4, 1 },
    { 0x1B, "START STOP UNIT", 6, DataDirection::None, 1, 0, 0 },
    { 0x1E, "PREVENT ALLOW MEDIUM REMOVAL", 6, DataDirection::None, 1, 0, 0 },
    { 0x23, "READ FORMAT CAPACITIES", 10, DataDirection::In, 0, 7, 2 },
    { 0x25, "READ CAPACITY", 10, DataDirection::In, 1, 0, 0 },
    { 0x28, "READ(10)", 10, DataDirection::In, 1, 0, 0 },
    { 0x2A, "WRITE(10)", 10, DataDirection::Out, 0, 0, 0 },
    { 0x35, "SYNCHRONIZE CACHE", 10, DataDirection::None, 0, 0, 0 },
    { 0x43, "READ TOC/PMA/ATIP", 10, DataDirection::In, 1, 7, 2 },
    { 0x46, "GET CONFIGURATION", 10, DataDirection::In, 1, 7, 2 },
    { 0x51, "READ DISC INFORMATION", 10, DataDirection::In, 1, 7, 2 },
    { 0x52, "READ TRACK INFORMATION", 10, DataDirection::In, 1, 7, 2 },
    { 0x53, "RESERVE TRACK", 10, DataDirection::None, 0, 0, 0 },
    { 0x54, "SEND OPC INFORMATION", 10, DataDirection::Out, 0, 7, 2 },
    { 0x55, "MODE SELECT(10)", 10, DataDirection::Out, 1, 7, 2 },
    { 0x5A, "MODE SENSE(10)", 10, DataDirection::In, 1, 7, 2 },
    { 0x5B, "CLOSE TRACK/SESSION", 10, DataDirection::None, 0, 0, 0 },
    { 0x5C, "READ BUFFER CAPACITY", 10, DataDirection::In, 0, 7, 2 },
    { 0x5D, "SEND CUE SHEET", 10, DataDirection::Out, 0, 6, 3 },
    { 0xA1, "BLANK", 12, DataDirection::None, 0, 0, 0 },
    { 0xAD, "READ DVD STRUCTURE", 12, DataDirection::In, 1, 8, 2 },
    { 0xBB, "SET CD SPEED", 12, DataDirection::None, 0, 0, 0 },
    { 0xBE, "READ CD", 12, DataDirection::In, 0, 0, 0 },
};

// The row of an operation code, or null for a command the library never sends.
constexpr const ScsiCommandDescription* FindScsiCommand(UCHAR p__UCHAR__OperationCode)
{
    for (const ScsiCommandDescription& l__Row : ScsiCommandTable)
        if (l__Row.m__UCHAR__OperationCode == p__UCHAR__OperationCode)
            return &l__Row;
    return nullptr;
}

namespace detail {
    constexpr bool ScsiCommandTableIsWellFormed()
    {
        UCHAR l__UCHAR__Previous = 0;
        bool l__First = true;
        for (const ScsiCommandDescription& l__Row : ScsiCommandTable) {
            if (!l__First && l__Row.m__UCHAR__OperationCode <= l__UCHAR__Previous)
                return false;
            if (l__Row.m__UCHAR__CdbLength != 6 && l__Row.m__UCHAR__CdbLength != 10 && l__Row.m__UCHAR__CdbLength != 12)
                return false;
            if (l__Row.m__UCHAR__LengthWidth
                && l__Row.m__UCHAR__LengthOffset + l__Row.m__UCHAR__LengthWidth > l__Row.m__UCHAR__CdbLength - 1)
                return false;
            l__UCHAR__Previous = l__Row.m__UCHAR__OperationCode;
            l__First = false;
        }
        return true;
    }
} // namespace detail
static_assert(detail::ScsiCommandTableIsWellFormed(), "command rows must be sorted and fit their CDB");

} // namespace sorvan
