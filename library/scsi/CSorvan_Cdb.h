#pragma once
// One command descriptor block under construction. It starts zeroed with
// the operation code in byte 0 and, for commands that carry it, the LUN in
// bits 5-7 of byte 1; the builders then place their fields. Every value is
// cut to its field's width.

#include "core/ByteOrderFields.h"
#include "platform/WinTypes.h"
#include "scsi/ScsiCommandTable.h"

class CSorvan_Cdb {
public:
    constexpr CSorvan_Cdb(UCHAR p__UCHAR__OperationCode, UCHAR p__UCHAR__Lun)
        : m__PDescription(sorvan::FindScsiCommand(p__UCHAR__OperationCode))
    {
        // An operation code missing from the table does not compile in a
        // constant expression and dereferences null otherwise: both are
        // programming errors caught by the command tests.
        m__UCHAR__Length = m__PDescription->m__UCHAR__CdbLength;
        m__UCHAR__Bytes[0] = p__UCHAR__OperationCode;
        if (m__PDescription->m__BOOLEAN__CarriesLun)
            Bits(1, 5, 3, p__UCHAR__Lun);
    }

    // Byte offset := value.
    constexpr CSorvan_Cdb& Byte(UCHAR p__UCHAR__Offset, ULONG p__ULONG__Value)
    {
        m__UCHAR__Bytes[p__UCHAR__Offset] = static_cast<UCHAR>(p__ULONG__Value);
        return *this;
    }
    // Bits shift .. shift+width-1 of byte offset := value (other bits kept).
    constexpr CSorvan_Cdb& Bits(UCHAR p__UCHAR__Offset, UCHAR p__UCHAR__Shift, UCHAR p__UCHAR__Width, ULONG p__ULONG__Value)
    {
        const UCHAR l__UCHAR__Mask = static_cast<UCHAR>(((1u << p__UCHAR__Width) - 1) << p__UCHAR__Shift);
        m__UCHAR__Bytes[p__UCHAR__Offset] = static_cast<UCHAR>(
            (m__UCHAR__Bytes[p__UCHAR__Offset] & ~l__UCHAR__Mask) | ((p__ULONG__Value << p__UCHAR__Shift) & l__UCHAR__Mask));
        return *this;
    }
    // A big-endian field of width bytes starting at offset.
    constexpr CSorvan_Cdb& BigEndian(UCHAR p__UCHAR__Offset, UCHAR p__UCHAR__Width, ULONG p__ULONG__Value)
    {
        sorvan::WriteBigEndian(m__UCHAR__Bytes + p__UCHAR__Offset, p__UCHAR__Width, p__ULONG__Value);
        return *this;
    }
    // The allocation or parameter list length, where the table puts it.
    constexpr CSorvan_Cdb& TransferLength(ULONG p__ULONG__Length)
    {
        return BigEndian(m__PDescription->m__UCHAR__LengthOffset, m__PDescription->m__UCHAR__LengthWidth, p__ULONG__Length);
    }

    constexpr const UCHAR* Bytes() const { return m__UCHAR__Bytes; }
    constexpr UCHAR Length() const { return m__UCHAR__Length; }
    constexpr sorvan::DataDirection Direction() const { return m__PDescription->m__Direction; }
    constexpr const char* Name() const { return m__PDescription->m__PCSTR__Name; }
    constexpr UCHAR operator[](UCHAR p__UCHAR__Offset) const { return m__UCHAR__Bytes[p__UCHAR__Offset]; }

private:
    const sorvan::ScsiCommandDescription* m__PDescription;
    UCHAR m__UCHAR__Length = 0;
    UCHAR m__UCHAR__Bytes[16] = {};
};
