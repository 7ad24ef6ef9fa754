#include "scsi/CSorvan_ScsiDevice.h"

#include <cstring>

#include "scsi/ScsiCommandBuilders.h"

CSorvan_ScsiDevice::CSorvan_ScsiDevice(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun)
    : CSorvan_ScsiTransportASPI(p__UCHAR__PortId, p__UCHAR__PathId, p__UCHAR__TargetId, p__UCHAR__Lun)
{
    memset(m__CHAR__VendorIdentification, 0, sizeof(m__CHAR__VendorIdentification));
    memset(m__CHAR__ProductIdentification, 0, sizeof(m__CHAR__ProductIdentification));
    memset(m__CHAR__ProductRevisionLevel, 0, sizeof(m__CHAR__ProductRevisionLevel));

    UCHAR l__UCHAR__Inquiry[96] = {};
    Inquiry(l__UCHAR__Inquiry, sizeof(l__UCHAR__Inquiry));
    // Kept as the drive sent them, space padding included.
    memcpy(m__CHAR__VendorIdentification, l__UCHAR__Inquiry + 8, VendorLength);
    memcpy(m__CHAR__ProductIdentification, l__UCHAR__Inquiry + 16, ProductLength);
    memcpy(m__CHAR__ProductRevisionLevel, l__UCHAR__Inquiry + 32, RevisionLength);
}

void CSorvan_ScsiDevice::ExecuteCommand(const CSorvan_Cdb& p__Cdb, PVOID p__PVOID__Data, ULONG p__ULONG__DataLength)
{
    ExecuteCDB(
        p__Cdb.Bytes(), p__Cdb.Length(), p__PVOID__Data, p__ULONG__DataLength, p__Cdb.Direction() == sorvan::DataDirection::Out ? 1 : 0);
}

void CSorvan_ScsiDevice::TestUnitReady() { ExecuteCommand(sorvan::cdb::TestUnitReady(m__UCHAR__Lun), nullptr, 0); }

void CSorvan_ScsiDevice::StartStopUnit(UCHAR p__UCHAR__Immed, UCHAR p__UCHAR__LoadEject, UCHAR p__UCHAR__Start)
{
    ExecuteCommand(sorvan::cdb::StartStopUnit(m__UCHAR__Lun, p__UCHAR__Immed, p__UCHAR__LoadEject, p__UCHAR__Start), nullptr, 0);
}

void CSorvan_ScsiDevice::Inquiry(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::Inquiry(m__UCHAR__Lun, p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDevice::ReadCapacity(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ReadCapacity(m__UCHAR__Lun), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDevice::ReadFormatCapacities(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ReadFormatCapacities(m__UCHAR__Lun, p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDevice::Read10(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks)
{
    ExecuteCommand(sorvan::cdb::Read10(m__UCHAR__Lun, p__ULONG__Lba, p__ULONG__Blocks), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDevice::ModeSense10(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__PageCode, UCHAR p__UCHAR__PageControl)
{
    ExecuteCommand(sorvan::cdb::ModeSense10(m__UCHAR__Lun, p__ULONG__Length, p__UCHAR__PageCode, p__UCHAR__PageControl), p__PVOID__Buffer,
        p__ULONG__Length);
}

void CSorvan_ScsiDevice::ModeSelect10(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ModeSelect10(m__UCHAR__Lun, p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}
