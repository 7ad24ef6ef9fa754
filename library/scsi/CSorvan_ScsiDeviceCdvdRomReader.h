#pragma once

#include "scsi/CSorvan_ScsiDevice.h"

// CD/DVD reading commands, the device-type check and the drive's
// capabilities. Construction requires peripheral device type 5 and reads
// the capabilities page (2Ah); a drive that cannot answer it leaves every
// capability 0 and the buffer size 0.
class CSorvan_ScsiDeviceCdvdRomReader : public CSorvan_ScsiDevice {
public:
    CSorvan_ScsiDeviceCdvdRomReader(UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun);
    ~CSorvan_ScsiDeviceCdvdRomReader() override = default;

    static constexpr UCHAR CdDvdDeviceType = 5;

    void ReadTocPmaAtip(
        PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__Msf, UCHAR p__UCHAR__Format, UCHAR p__UCHAR__TrackOrSession);
    void ReadDiscInformation(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length);
    void ReadTrackInformation(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__AddressType, ULONG p__ULONG__Address);
    void ReadDvdStructure(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, ULONG p__ULONG__Address, UCHAR p__UCHAR__Layer,
        UCHAR p__UCHAR__Format, UCHAR p__UCHAR__Agid);
    void ReadCd(UCHAR p__UCHAR__SectorType, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks, UCHAR p__UCHAR__ErrorField, UCHAR p__UCHAR__EdcEcc,
        UCHAR p__UCHAR__UserData, UCHAR p__UCHAR__HeaderCodes, UCHAR p__UCHAR__Sync, UCHAR p__UCHAR__SubChannel, PVOID p__PVOID__Buffer,
        ULONG p__ULONG__Length);
    void GetConfiguration(UCHAR p__UCHAR__Rt, USHORT p__USHORT__StartingFeature, PVOID p__PVOID__Buffer, ULONG p__ULONG__Length);
    void SetCdSpeed(USHORT p__USHORT__ReadSpeed, USHORT p__USHORT__WriteSpeed);
    void PreventAllowMediumRemoval(UCHAR p__UCHAR__Prevent);

    // Polls until the drive answers: first READ DISC INFORMATION (when
    // asked), then TEST UNIT READY, each up to attempts times with a pause
    // of intervalMs after every failure. A check condition no wait can
    // clear (no medium, a command or field the drive does not know) ends
    // that poll at once. Never fails and tells nothing.
    void WaitUntilReady(LONG p__LONG__Attempts, DWORD p__DWORD__IntervalMs, BOOLEAN p__BOOLEAN__PollDiscInformation);

    LONG GetBufferSizeInUCHARs() const { return m__LONG__BufferSizeInUCHARs; }

    LONG m__LONG__BufferSizeInUCHARs;
    BOOLEAN m__BOOLEAN__CDRRead;
    BOOLEAN m__BOOLEAN__CDRWRead;
    BOOLEAN m__BOOLEAN__DVDROMRead;
    BOOLEAN m__BOOLEAN__DVDRRead;
    BOOLEAN m__BOOLEAN__DVDRAMRead;
    BOOLEAN m__BOOLEAN__TestWrite;
    BOOLEAN m__BOOLEAN__CDRWrite;
    BOOLEAN m__BOOLEAN__CDRWWrite;
    BOOLEAN m__BOOLEAN__DVDRWrite;
    BOOLEAN m__BOOLEAN__DVDRAMWrite;
};
typedef CSorvan_ScsiDeviceCdvdRomReader* PCSorvan_ScsiDeviceCdvdRomReader;
