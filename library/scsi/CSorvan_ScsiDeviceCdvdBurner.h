#pragma once

#include "scsi/CSorvan_ScsiDeviceCdvdRomReader.h"

// Writing commands. Adds nothing at construction.
class CSorvan_ScsiDeviceCdvdBurner : public CSorvan_ScsiDeviceCdvdRomReader {
public:
    CSorvan_ScsiDeviceCdvdBurner(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun)
        : CSorvan_ScsiDeviceCdvdRomReader(p__UCHAR__PortId, p__UCHAR__PathId, p__UCHAR__TargetId, p__UCHAR__Lun)
    {
    }
    ~CSorvan_ScsiDeviceCdvdBurner() override = default;

    void Write10(PVOID p__PVOID__Buffer, ULONG p__ULONG__Blocks, ULONG p__ULONG__Lba, ULONG p__ULONG__ByteCount);
    void SynchronizeCache(UCHAR p__UCHAR__Immed, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks);
    void CloseTrackSession(
        UCHAR p__UCHAR__Immed, UCHAR p__UCHAR__Track, UCHAR p__UCHAR__Session, UCHAR p__UCHAR__Third, UCHAR p__UCHAR__TrackNumber);
    void ReserveTrack(ULONG p__ULONG__Size);
    void SendCueSheet(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length);
    void ReadBufferCapacity(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length);
    void SendOpcInformation(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__DoOpc);
    void Blank(UCHAR p__UCHAR__BlankingType, ULONG p__ULONG__Address, UCHAR p__UCHAR__Immed);
    void FormatUnit(UCHAR p__UCHAR__FormatCode, UCHAR p__UCHAR__CmpList, UCHAR p__UCHAR__FmtData, USHORT p__USHORT__Interleave,
        PVOID p__PVOID__Buffer, ULONG p__ULONG__Length);
};
typedef CSorvan_ScsiDeviceCdvdBurner* PCSorvan_ScsiDeviceCdvdBurner;
