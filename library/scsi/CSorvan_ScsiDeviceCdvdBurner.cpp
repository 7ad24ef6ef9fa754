#include "scsi/CSorvan_ScsiDeviceCdvdBurner.h"

#include "scsi/ScsiCommandBuilders.h"

void CSorvan_ScsiDeviceCdvdBurner::Write10(PVOID p__PVOID__Buffer, ULONG p__ULONG__Blocks, ULONG p__ULONG__Lba, ULONG p__ULONG__ByteCount)
{
    ExecuteCommand(sorvan::cdb::Write10(p__ULONG__Lba, p__ULONG__Blocks), p__PVOID__Buffer, p__ULONG__ByteCount);
}

void CSorvan_ScsiDeviceCdvdBurner::SynchronizeCache(UCHAR p__UCHAR__Immed, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks)
{
    ExecuteCommand(sorvan::cdb::SynchronizeCache(p__UCHAR__Immed, p__ULONG__Lba, p__ULONG__Blocks), nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdBurner::CloseTrackSession(
    UCHAR p__UCHAR__Immed, UCHAR p__UCHAR__Track, UCHAR p__UCHAR__Session, UCHAR p__UCHAR__Third, UCHAR p__UCHAR__TrackNumber)
{
    ExecuteCommand(
        sorvan::cdb::CloseTrackSession(p__UCHAR__Immed, p__UCHAR__Track, p__UCHAR__Session, p__UCHAR__Third, p__UCHAR__TrackNumber),
        nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdBurner::ReserveTrack(ULONG p__ULONG__Size)
{
    ExecuteCommand(sorvan::cdb::ReserveTrack(p__ULONG__Size), nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdBurner::SendCueSheet(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::SendCueSheet(p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdBurner::ReadBufferCapacity(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ReadBufferCapacity(p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdBurner::SendOpcInformation(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__DoOpc)
{
    ExecuteCommand(sorvan::cdb::SendOpcInformation(p__ULONG__Length, p__UCHAR__DoOpc), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdBurner::Blank(UCHAR p__UCHAR__BlankingType, ULONG p__ULONG__Address, UCHAR p__UCHAR__Immed)
{
    ExecuteCommand(sorvan::cdb::Blank(p__UCHAR__BlankingType, p__ULONG__Address, p__UCHAR__Immed), nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdBurner::FormatUnit(UCHAR p__UCHAR__FormatCode, UCHAR p__UCHAR__CmpList, UCHAR p__UCHAR__FmtData,
    USHORT p__USHORT__Interleave, PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(
        sorvan::cdb::FormatUnit(m__UCHAR__Lun, p__UCHAR__FormatCode, p__UCHAR__CmpList, p__UCHAR__FmtData, p__USHORT__Interleave),
        p__PVOID__Buffer, p__ULONG__Length);
}
