#pragma once
// The CDB of every command operation, built from its arguments: the command
// layers send these, the tests compare them byte for byte. Arguments wider
// than their field are cut to it.

#include "scsi/CSorvan_Cdb.h"

namespace sorvan::cdb {

// --- commands of any SCSI device ---------------------------------------

constexpr CSorvan_Cdb TestUnitReady(UCHAR p__UCHAR__Lun) { return CSorvan_Cdb(0x00, p__UCHAR__Lun); }

constexpr CSorvan_Cdb StartStopUnit(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Immed, ULONG p__ULONG__LoadEject, ULONG p__ULONG__Start)
{
    return CSorvan_Cdb(0x1B, p__UCHAR__Lun)
        .Bits(1, 0, 1, p__ULONG__Immed)
        .Bits(4, 1, 1, p__ULONG__LoadEject)
        .Bits(4, 0, 1, p__ULONG__Start);
}

constexpr CSorvan_Cdb Inquiry(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length)
{
    return CSorvan_Cdb(0x12, p__UCHAR__Lun).TransferLength(p__ULONG__Length);
}

// RelAdr and PMI stay 0: the capacity of the whole medium.
constexpr CSorvan_Cdb ReadCapacity(UCHAR p__UCHAR__Lun) { return CSorvan_Cdb(0x25, p__UCHAR__Lun); }

constexpr CSorvan_Cdb ReadFormatCapacities(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length)
{
    return CSorvan_Cdb(0x23, p__UCHAR__Lun).TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb Read10(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks)
{
    return CSorvan_Cdb(0x28, p__UCHAR__Lun).BigEndian(2, 4, p__ULONG__Lba).BigEndian(7, 2, p__ULONG__Blocks);
}

// DBD is always set: no block descriptor comes back.
constexpr CSorvan_Cdb ModeSense10(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length, ULONG p__ULONG__PageCode, ULONG p__ULONG__PageControl)
{
    return CSorvan_Cdb(0x5A, p__UCHAR__Lun)
        .Bits(1, 3, 1, 1)
        .Bits(2, 6, 2, p__ULONG__PageControl)
        .Bits(2, 0, 6, p__ULONG__PageCode)
        .TransferLength(p__ULONG__Length);
}

// PF is always set: the pages follow the MMC page format.
constexpr CSorvan_Cdb ModeSelect10(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length)
{
    return CSorvan_Cdb(0x55, p__UCHAR__Lun).Bits(1, 4, 1, 1).TransferLength(p__ULONG__Length);
}

// --- CD/DVD reading ----------------------------------------------------

constexpr CSorvan_Cdb ReadTocPmaAtip(
    UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length, ULONG p__ULONG__Msf, ULONG p__ULONG__Format, ULONG p__ULONG__TrackOrSession)
{
    return CSorvan_Cdb(0x43, p__UCHAR__Lun)
        .Bits(1, 1, 1, p__ULONG__Msf)
        .Bits(2, 0, 4, p__ULONG__Format)
        .Byte(6, p__ULONG__TrackOrSession)
        .TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb ReadDiscInformation(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length)
{
    return CSorvan_Cdb(0x51, p__UCHAR__Lun).TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb ReadTrackInformation(
    UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length, ULONG p__ULONG__AddressType, ULONG p__ULONG__Address)
{
    return CSorvan_Cdb(0x52, p__UCHAR__Lun)
        .Bits(1, 0, 1, p__ULONG__AddressType)
        .BigEndian(2, 4, p__ULONG__Address)
        .TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb ReadDvdStructure(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Length, ULONG p__ULONG__Address, ULONG p__ULONG__Layer,
    ULONG p__ULONG__Format, ULONG p__ULONG__Agid)
{
    return CSorvan_Cdb(0xAD, p__UCHAR__Lun)
        .BigEndian(2, 4, p__ULONG__Address)
        .Byte(6, p__ULONG__Layer)
        .Byte(7, p__ULONG__Format)
        .TransferLength(p__ULONG__Length)
        .Bits(10, 6, 2, p__ULONG__Agid);
}

constexpr CSorvan_Cdb ReadCd(ULONG p__ULONG__SectorType, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks, ULONG p__ULONG__ErrorField,
    ULONG p__ULONG__EdcEcc, ULONG p__ULONG__UserData, ULONG p__ULONG__HeaderCodes, ULONG p__ULONG__Sync, ULONG p__ULONG__SubChannel)
{
    return CSorvan_Cdb(0xBE, 0)
        .Bits(1, 2, 3, p__ULONG__SectorType)
        .BigEndian(2, 4, p__ULONG__Lba)
        .BigEndian(6, 3, p__ULONG__Blocks)
        .Bits(9, 1, 2, p__ULONG__ErrorField)
        .Bits(9, 3, 1, p__ULONG__EdcEcc)
        .Bits(9, 4, 1, p__ULONG__UserData)
        .Bits(9, 5, 2, p__ULONG__HeaderCodes)
        .Bits(9, 7, 1, p__ULONG__Sync)
        .Bits(10, 0, 3, p__ULONG__SubChannel);
}

// Only the low 16 bits of the length fit the field.
constexpr CSorvan_Cdb GetConfiguration(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Rt, ULONG p__ULONG__StartingFeature, ULONG p__ULONG__Length)
{
    return CSorvan_Cdb(0x46, p__UCHAR__Lun)
        .Bits(1, 0, 2, p__ULONG__Rt)
        .BigEndian(2, 2, p__ULONG__StartingFeature)
        .TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb SetCdSpeed(ULONG p__ULONG__ReadSpeed, ULONG p__ULONG__WriteSpeed)
{
    return CSorvan_Cdb(0xBB, 0).BigEndian(2, 2, p__ULONG__ReadSpeed).BigEndian(4, 2, p__ULONG__WriteSpeed);
}

constexpr CSorvan_Cdb PreventAllowMediumRemoval(UCHAR p__UCHAR__Lun, ULONG p__ULONG__Prevent)
{
    return CSorvan_Cdb(0x1E, p__UCHAR__Lun).Bits(4, 0, 1, p__ULONG__Prevent);
}

// --- writing -----------------------------------------------------------

constexpr CSorvan_Cdb Write10(ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks)
{
    return CSorvan_Cdb(0x2A, 0).BigEndian(2, 4, p__ULONG__Lba).BigEndian(7, 2, p__ULONG__Blocks);
}

constexpr CSorvan_Cdb SynchronizeCache(ULONG p__ULONG__Immed, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks)
{
    return CSorvan_Cdb(0x35, 0).Bits(1, 1, 1, p__ULONG__Immed).BigEndian(2, 4, p__ULONG__Lba).BigEndian(7, 2, p__ULONG__Blocks);
}

constexpr CSorvan_Cdb CloseTrackSession(
    ULONG p__ULONG__Immed, ULONG p__ULONG__Track, ULONG p__ULONG__Session, ULONG p__ULONG__Third, ULONG p__ULONG__TrackNumber)
{
    return CSorvan_Cdb(0x5B, 0)
        .Bits(1, 0, 1, p__ULONG__Immed)
        .Bits(2, 0, 1, p__ULONG__Track)
        .Bits(2, 1, 1, p__ULONG__Session)
        .Bits(2, 2, 1, p__ULONG__Third)
        .Byte(5, p__ULONG__TrackNumber);
}

constexpr CSorvan_Cdb ReserveTrack(ULONG p__ULONG__Size) { return CSorvan_Cdb(0x53, 0).BigEndian(5, 4, p__ULONG__Size); }

constexpr CSorvan_Cdb SendCueSheet(ULONG p__ULONG__Length) { return CSorvan_Cdb(0x5D, 0).TransferLength(p__ULONG__Length); }

constexpr CSorvan_Cdb ReadBufferCapacity(ULONG p__ULONG__Length) { return CSorvan_Cdb(0x5C, 0).TransferLength(p__ULONG__Length); }

constexpr CSorvan_Cdb SendOpcInformation(ULONG p__ULONG__Length, ULONG p__ULONG__DoOpc)
{
    return CSorvan_Cdb(0x54, 0).Bits(1, 0, 1, p__ULONG__DoOpc).TransferLength(p__ULONG__Length);
}

constexpr CSorvan_Cdb Blank(ULONG p__ULONG__BlankingType, ULONG p__ULONG__Address, ULONG p__ULONG__Immed)
{
    return CSorvan_Cdb(0xA1, 0).Bits(1, 0, 3, p__ULONG__BlankingType).Bits(1, 4, 1, p__ULONG__Immed).BigEndian(2, 4, p__ULONG__Address);
}

constexpr CSorvan_Cdb FormatUnit(
    UCHAR p__UCHAR__Lun, ULONG p__ULONG__FormatCode, ULONG p__ULONG__CmpList, ULONG p__ULONG__FmtData, ULONG p__ULONG__Interleave)
{
    return CSorvan_Cdb(0x04, p__UCHAR__Lun)
        .Bits(1, 0, 3, p__ULONG__FormatCode)
        .Bits(1, 3, 1, p__ULONG__CmpList)
        .Bits(1, 4, 1, p__ULONG__FmtData)
        .BigEndian(3, 2, p__ULONG__Interleave);
}

} // namespace sorvan::cdb
