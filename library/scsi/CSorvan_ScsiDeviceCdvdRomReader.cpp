#include "scsi/CSorvan_ScsiDeviceCdvdRomReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/CSorvan_Exception.h"
#include "platform/Clock.h"
#include "scsi/ModePages.h"
#include "scsi/ScsiCommandBuilders.h"
#include "scsi/SenseTriple.h"

namespace {

// Whether the failure is a check condition that no wait can clear; the
// failure is discarded either way.
bool DiscardAndTellIfHopeless(CSorvan_Exception* p__PCSorvan_Exception)
{
    bool l__BOOLEAN__Hopeless = false;
    if (p__PCSorvan_Exception && p__PCSorvan_Exception->GetStatus() == EN_SCSI_COMMAND_FAILED
        && p__PCSorvan_Exception->m__ULONG_PTR__Extra) {
        const auto* l__Failure = reinterpret_cast<const ScsiFailureInfo*>(p__PCSorvan_Exception->m__ULONG_PTR__Extra);
        if (l__Failure->isPresent && l__Failure->targetStatus == 2) {
            const sorvan::FixedSenseData& l__Sense = sorvan::FixedSenseDataOf(l__Failure->sense);
            l__BOOLEAN__Hopeless = std::any_of(std::begin(sorvan::HopelessSenses), std::end(sorvan::HopelessSenses),
                [&](const sorvan::SenseTriple& p__Triple) { return p__Triple.Matches(l__Sense); });
        }
    }
    CSorvan_Exception::Discard(p__PCSorvan_Exception);
    return l__BOOLEAN__Hopeless;
}

} // namespace

CSorvan_ScsiDeviceCdvdRomReader::CSorvan_ScsiDeviceCdvdRomReader(
    UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun)
    : CSorvan_ScsiDevice(p__UCHAR__PortId, p__UCHAR__PathId, p__UCHAR__TargetId, p__UCHAR__Lun)
{
    if (m__UCHAR__DeviceType != CdDvdDeviceType)
        CSorvan_Exception::Throw(EN_WRONG_DEVICE_TYPE, 0,
            "CSorvan_ScsiDeviceCdvdRomReader::CSorvan_ScsiDeviceCdvdRomReader(): Device type 0x%02X instead of 0x%02X!!!",
            m__UCHAR__DeviceType, CdDvdDeviceType);

    m__LONG__BufferSizeInUCHARs = 0;
    m__BOOLEAN__CDRRead = 0;
    m__BOOLEAN__CDRWRead = 0;
    m__BOOLEAN__DVDROMRead = 0;
    m__BOOLEAN__DVDRRead = 0;
    m__BOOLEAN__DVDRAMRead = 0;
    m__BOOLEAN__TestWrite = 0;
    m__BOOLEAN__CDRWrite = 0;
    m__BOOLEAN__CDRWWrite = 0;
    m__BOOLEAN__DVDRWrite = 0;
    m__BOOLEAN__DVDRAMWrite = 0;

    UCHAR l__UCHAR__Buffer[sorvan::ModeSenseBufferLength] = {};
    try {
        ModeSense10(l__UCHAR__Buffer, sorvan::ModeSenseBufferLength, sorvan::CapabilitiesPageCode, 0);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return;
    }
    const sorvan::CapabilitiesPage l__Page(sorvan::ModePageOf(l__UCHAR__Buffer));
    m__LONG__BufferSizeInUCHARs = l__Page.BufferSizeInUCHARs();
    m__BOOLEAN__CDRRead = l__Page.Reads(sorvan::CapabilityCdR);
    m__BOOLEAN__CDRWRead = l__Page.Reads(sorvan::CapabilityCdRw);
    m__BOOLEAN__DVDROMRead = l__Page.Reads(sorvan::CapabilityDvdRom);
    m__BOOLEAN__DVDRRead = l__Page.Reads(sorvan::CapabilityDvdR);
    m__BOOLEAN__DVDRAMRead = l__Page.Reads(sorvan::CapabilityDvdRam);
    m__BOOLEAN__TestWrite = l__Page.Writes(sorvan::CapabilityTestWrite);
    m__BOOLEAN__CDRWrite = l__Page.Writes(sorvan::CapabilityCdR);
    m__BOOLEAN__CDRWWrite = l__Page.Writes(sorvan::CapabilityCdRw);
    m__BOOLEAN__DVDRWrite = l__Page.Writes(sorvan::CapabilityDvdR);
    m__BOOLEAN__DVDRAMWrite = l__Page.Writes(sorvan::CapabilityDvdRam);
}

void CSorvan_ScsiDeviceCdvdRomReader::ReadTocPmaAtip(
    PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__Msf, UCHAR p__UCHAR__Format, UCHAR p__UCHAR__TrackOrSession)
{
    ExecuteCommand(sorvan::cdb::ReadTocPmaAtip(m__UCHAR__Lun, p__ULONG__Length, p__UCHAR__Msf, p__UCHAR__Format, p__UCHAR__TrackOrSession),
        p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::ReadDiscInformation(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ReadDiscInformation(m__UCHAR__Lun, p__ULONG__Length), p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::ReadTrackInformation(
    PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, UCHAR p__UCHAR__AddressType, ULONG p__ULONG__Address)
{
    ExecuteCommand(sorvan::cdb::ReadTrackInformation(m__UCHAR__Lun, p__ULONG__Length, p__UCHAR__AddressType, p__ULONG__Address),
        p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::ReadDvdStructure(PVOID p__PVOID__Buffer, ULONG p__ULONG__Length, ULONG p__ULONG__Address,
    UCHAR p__UCHAR__Layer, UCHAR p__UCHAR__Format, UCHAR p__UCHAR__Agid)
{
    ExecuteCommand(sorvan::cdb::ReadDvdStructure(
                       m__UCHAR__Lun, p__ULONG__Length, p__ULONG__Address, p__UCHAR__Layer, p__UCHAR__Format, p__UCHAR__Agid),
        p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::ReadCd(UCHAR p__UCHAR__SectorType, ULONG p__ULONG__Lba, ULONG p__ULONG__Blocks,
    UCHAR p__UCHAR__ErrorField, UCHAR p__UCHAR__EdcEcc, UCHAR p__UCHAR__UserData, UCHAR p__UCHAR__HeaderCodes, UCHAR p__UCHAR__Sync,
    UCHAR p__UCHAR__SubChannel, PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::ReadCd(p__UCHAR__SectorType, p__ULONG__Lba, p__ULONG__Blocks, p__UCHAR__ErrorField, p__UCHAR__EdcEcc,
                       p__UCHAR__UserData, p__UCHAR__HeaderCodes, p__UCHAR__Sync, p__UCHAR__SubChannel),
        p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::GetConfiguration(
    UCHAR p__UCHAR__Rt, USHORT p__USHORT__StartingFeature, PVOID p__PVOID__Buffer, ULONG p__ULONG__Length)
{
    ExecuteCommand(sorvan::cdb::GetConfiguration(m__UCHAR__Lun, p__UCHAR__Rt, p__USHORT__StartingFeature, p__ULONG__Length),
        p__PVOID__Buffer, p__ULONG__Length);
}

void CSorvan_ScsiDeviceCdvdRomReader::SetCdSpeed(USHORT p__USHORT__ReadSpeed, USHORT p__USHORT__WriteSpeed)
{
    ExecuteCommand(sorvan::cdb::SetCdSpeed(p__USHORT__ReadSpeed, p__USHORT__WriteSpeed), nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdRomReader::PreventAllowMediumRemoval(UCHAR p__UCHAR__Prevent)
{
    ExecuteCommand(sorvan::cdb::PreventAllowMediumRemoval(m__UCHAR__Lun, p__UCHAR__Prevent), nullptr, 0);
}

void CSorvan_ScsiDeviceCdvdRomReader::WaitUntilReady(
    LONG p__LONG__Attempts, DWORD p__DWORD__IntervalMs, BOOLEAN p__BOOLEAN__PollDiscInformation)
{
    if (p__BOOLEAN__PollDiscInformation == 1) {
        UCHAR l__UCHAR__Buffer[4096];
        for (LONG l__LONG__Attempt = 0; l__LONG__Attempt < p__LONG__Attempts; ++l__LONG__Attempt) {
            memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
            try {
                ReadDiscInformation(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer));
                break;
            } catch (CSorvan_Exception* l__PCSorvan_Exception) {
                // No medium, or a drive that does not know the command:
                // the unit's own readiness is asked below.
                if (DiscardAndTellIfHopeless(l__PCSorvan_Exception))
                    break;
            }
            Sleep(p__DWORD__IntervalMs);
        }
    }
    for (LONG l__LONG__Attempt = 0; l__LONG__Attempt < p__LONG__Attempts; ++l__LONG__Attempt) {
        try {
            TestUnitReady();
            return;
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            // The caller's next command meets the same condition and
            // reports it.
            if (DiscardAndTellIfHopeless(l__PCSorvan_Exception))
                return;
        }
        Sleep(p__DWORD__IntervalMs);
    }
}
