#include "scsi/TocInformation.h"

#include <cstring>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "scsi/CSorvan_ScsiDeviceCdvdRomReader.h"
#include "scsi/MsfAddress.h"
#include "scsi/ScsiAnswer.h"
#include "scsi/UserBlockSize.h"

namespace sorvan {
namespace {

    constexpr UCHAR LeadOutPoint = 0xA2;
    constexpr ULONG FullTocHeaderLength = 4;
    // The largest number of descriptors a full-TOC buffer can hold.
    constexpr ULONG MaxDescriptorsInBuffer = (FullTocBufferLength - FullTocHeaderLength) / FullTocDescriptorLength;

    bool IsTrackPoint(UCHAR p__UCHAR__Point) { return p__UCHAR__Point >= 1 && p__UCHAR__Point <= 100; }

    LONG PLbaOf(const FULL_TOC_DESCRIPTOR& p__Descriptor) { return LbaOfMsf(p__Descriptor.pmin, p__Descriptor.psec, p__Descriptor.pframe); }

    void StoreMsf(uint8_t (&p__Msf)[3], const MsfAddress& p__Address)
    {
        p__Msf[0] = p__Address.m__UCHAR__Minute;
        p__Msf[1] = p__Address.m__UCHAR__Second;
        p__Msf[2] = p__Address.m__UCHAR__Frame;
    }

    // Marks which of the descriptors are kept: all of them when they fit,
    // otherwise the tracks and lead-outs first and then the others, in order.
    ULONG SelectDescriptors(const FULL_TOC_DESCRIPTOR* p__Descriptors, ULONG p__ULONG__Count, bool* p__Kept)
    {
        ULONG l__ULONG__Kept = 0;
        for (ULONG k = 0; k < p__ULONG__Count; ++k) {
            const UCHAR l__UCHAR__Point = p__Descriptors[k].point;
            p__Kept[k] = l__ULONG__Kept < TocCapacity && (IsTrackPoint(l__UCHAR__Point) || l__UCHAR__Point == LeadOutPoint);
            l__ULONG__Kept += p__Kept[k];
        }
        for (ULONG k = 0; k < p__ULONG__Count && l__ULONG__Kept < TocCapacity; ++k)
            if (!p__Kept[k]) {
                p__Kept[k] = true;
                ++l__ULONG__Kept;
            }
        return l__ULONG__Kept;
    }

    void FillTrackEntry(const FULL_TOC_DESCRIPTOR& p__Descriptor, LONG p__LONG__LastLba, TOC_TRACK_ENTRY* p__Entry,
        const SectorHeaderReader& p__ReadSectorHeader)
    {
        const UCHAR l__UCHAR__Adr = p__Descriptor.adrControl >> 4;
        const UCHAR l__UCHAR__Control = p__Descriptor.adrControl & 0x0F;
        const bool l__IsData = (l__UCHAR__Control & 0x04) != 0;
        const LONG l__LONG__FirstLba = PLbaOf(p__Descriptor);

        p__Entry->isValid = 1;
        p__Entry->trackNumber = p__Descriptor.point;
        p__Entry->sessionNumber = p__Descriptor.sessionNumber;
        p__Entry->firstLBA = l__LONG__FirstLba;
        p__Entry->firstMSF[0] = p__Descriptor.pmin;
        p__Entry->firstMSF[1] = p__Descriptor.psec;
        p__Entry->firstMSF[2] = p__Descriptor.pframe;
        p__Entry->lastLBA = p__LONG__LastLba;
        StoreMsf(p__Entry->lastMSF, MsfOfLba(p__LONG__LastLba));
        p__Entry->isADR2 = l__UCHAR__Adr == 2;
        p__Entry->isADR3 = l__UCHAR__Adr == 3;
        p__Entry->isFourChannel = !l__IsData && (l__UCHAR__Control & 0x08) != 0;
        p__Entry->isPreEmphasis = !l__IsData && (l__UCHAR__Control & 0x01) != 0;
        p__Entry->isData = l__IsData;
        p__Entry->isAudio = !l__IsData;
        p__Entry->isDigitalCopyPermitted = (l__UCHAR__Control & 0x02) != 0;

        UCHAR l__UCHAR__DataMode = 0;
        UCHAR l__UCHAR__SubMode = 0;
        if (l__IsData) {
            UCHAR l__UCHAR__Sector[4096] = {};
            p__ReadSectorHeader(l__LONG__FirstLba, l__UCHAR__Sector);
            // 12 sync bytes, then the header (minute, second, frame, mode) and,
            // for Mode 2, the sub-header whose submode byte is at 18.
            l__UCHAR__DataMode = l__UCHAR__Sector[15] & 3;
            l__UCHAR__SubMode = l__UCHAR__Sector[18];
        }
        p__Entry->dataMode = l__UCHAR__DataMode;
        LONG l__LONG__BlockSize = 0;
        switch (l__UCHAR__DataMode) {
        case 0:
            l__LONG__BlockSize = 2352;
            break;
        case 1:
            l__LONG__BlockSize = UserBlockSize;
            break;
        case 2:
            p__Entry->mode2Form = (l__UCHAR__SubMode & 0x20) ? 2 : 1;
            l__LONG__BlockSize = p__Entry->mode2Form == 2 ? 2324 : UserBlockSize;
            break;
        default:
            break;
        }
        p__Entry->blockSize = l__LONG__BlockSize;
    }

} // namespace

void ParseFullToc(
    const UCHAR* p__PUCHAR__Answer, ULONG p__ULONG__AnswerLength, TOC_INFORMATION* p__Record, const SectorHeaderReader& p__ReadSectorHeader)
{
    const ULONG l__ULONG__DataLength = p__ULONG__AnswerLength >= 2 ? ReadBigEndian(p__PUCHAR__Answer, 2) : 0;
    if (l__ULONG__DataLength < 6)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::ReadTOCForCD(): TOC size %ld UCHARs, expected at least %ld UCHARs!!!",
            static_cast<LONG>(l__ULONG__DataLength), static_cast<LONG>(6));

    // The data length counts the bytes after its own field; only what the
    // buffer holds is read.
    const ULONG l__ULONG__Available = BoundedAnswerLength(p__PUCHAR__Answer, p__ULONG__AnswerLength, 2, 2);
    ULONG l__ULONG__Count
        = l__ULONG__Available > FullTocHeaderLength ? (l__ULONG__Available - FullTocHeaderLength) / FullTocDescriptorLength : 0;
    if (l__ULONG__Count > MaxDescriptorsInBuffer)
        l__ULONG__Count = MaxDescriptorsInBuffer;

    FULL_TOC_DESCRIPTOR l__Descriptors[MaxDescriptorsInBuffer];
    memcpy(l__Descriptors, p__PUCHAR__Answer + FullTocHeaderLength, l__ULONG__Count * FullTocDescriptorLength);
    bool l__Kept[MaxDescriptorsInBuffer];
    SelectDescriptors(l__Descriptors, l__ULONG__Count, l__Kept);

    UCHAR l__UCHAR__Sessions = 0;
    UCHAR l__UCHAR__Tracks = 0;
    UCHAR l__UCHAR__Stored = 0;
    LONG l__LONG__LeadOutLba = 0;
    for (ULONG k = 0; k < l__ULONG__Count; ++k) {
        if (!l__Kept[k])
            continue;
        const FULL_TOC_DESCRIPTOR& l__Descriptor = l__Descriptors[k];
        p__Record->descriptors[l__UCHAR__Stored++] = l__Descriptor;
        if (l__Descriptor.sessionNumber > l__UCHAR__Sessions)
            l__UCHAR__Sessions = l__Descriptor.sessionNumber;
        if (l__Descriptor.point == LeadOutPoint)
            l__LONG__LeadOutLba = PLbaOf(l__Descriptor);
        if (!IsTrackPoint(l__Descriptor.point) || l__UCHAR__Tracks >= TocCapacity)
            continue;

        ULONG l__ULONG__Next = k + 1;
        while (l__ULONG__Next < l__ULONG__Count && !l__Kept[l__ULONG__Next])
            ++l__ULONG__Next;
        LONG l__LONG__EndLba = l__LONG__LeadOutLba;
        if (l__ULONG__Next < l__ULONG__Count && l__Descriptors[l__ULONG__Next].point == l__Descriptor.point + 1)
            l__LONG__EndLba = PLbaOf(l__Descriptors[l__ULONG__Next]);

        // A drive's addresses are outside input: a track must lie on a CD
        // before anything is read from it or set out to be grabbed.
        const LONG l__LONG__FirstLba = PLbaOf(l__Descriptor);
        // (Minutes of 90 and more stand for the lead-in: such a track or
        // lead-out lies before LBA -150, or ends before it starts.)
        if (l__LONG__FirstLba < -PregapBlocks || l__LONG__FirstLba >= MaxCdBlocks || l__LONG__EndLba > MaxCdBlocks
            || l__LONG__EndLba < l__LONG__FirstLba)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "CSorvan_CdvdBurnerGrabber::ReadTOCForCD(): Track %ld from LBA %ld to LBA %ld does not fit a CD of %ld blocks!!!",
                static_cast<LONG>(l__Descriptor.point), l__LONG__FirstLba, l__LONG__EndLba - 1, MaxCdBlocks);
        FillTrackEntry(l__Descriptor, l__LONG__EndLba - 1, &p__Record->tracks[l__UCHAR__Tracks], p__ReadSectorHeader);
        p__Record->trackDescriptors[l__UCHAR__Tracks] = l__Descriptor;
        ++l__UCHAR__Tracks;
    }

    p__Record->numberOfSessions = l__UCHAR__Sessions;
    p__Record->numberOfTracks = l__UCHAR__Tracks;
    p__Record->numberOfDescriptors = l__UCHAR__Stored;
    p__Record->medium = 0;
    p__Record->isValid = 1;
}

void FillDvdToc(LONG p__LONG__LastLba, TOC_INFORMATION* p__Record)
{
    p__Record->numberOfSessions = 1;
    p__Record->numberOfTracks = 1;
    p__Record->numberOfDescriptors = 1;

    const MsfAddress l__LastMsf = MsfOfLba(p__LONG__LastLba);
    TOC_TRACK_ENTRY& l__Entry = p__Record->tracks[0];
    l__Entry.isValid = 1;
    l__Entry.trackNumber = 1;
    l__Entry.sessionNumber = 1;
    l__Entry.firstLBA = 0;
    StoreMsf(l__Entry.firstMSF, MsfAddress { 0, 2, 0 });
    l__Entry.lastLBA = p__LONG__LastLba;
    StoreMsf(l__Entry.lastMSF, l__LastMsf);
    l__Entry.isData = 1;
    l__Entry.isDigitalCopyPermitted = 1;
    l__Entry.dataMode = 1;
    l__Entry.blockSize = UserBlockSize;

    FULL_TOC_DESCRIPTOR l__Descriptor = {};
    l__Descriptor.sessionNumber = 1;
    l__Descriptor.adrControl = 0x14;
    l__Descriptor.point = 1;
    l__Descriptor.min = 0;
    l__Descriptor.sec = 2;
    l__Descriptor.frame = 0;
    l__Descriptor.pmin = l__LastMsf.m__UCHAR__Minute;
    l__Descriptor.psec = l__LastMsf.m__UCHAR__Second;
    l__Descriptor.pframe = l__LastMsf.m__UCHAR__Frame;
    p__Record->trackDescriptors[0] = l__Descriptor;
    p__Record->descriptors[0] = l__Descriptor;

    p__Record->medium = 1;
    p__Record->isValid = 1;
}

void ReadTocForCd(CSorvan_ScsiDeviceCdvdRomReader& p__Reader, TOC_INFORMATION* p__Record)
{
    UCHAR l__UCHAR__Answer[FullTocBufferLength] = {};
    p__Reader.ReadTocPmaAtip(l__UCHAR__Answer, sizeof(l__UCHAR__Answer), 1, 2, 0);
    ParseFullToc(l__UCHAR__Answer, sizeof(l__UCHAR__Answer), p__Record, [&p__Reader](LONG p__LONG__Lba, PUCHAR p__PUCHAR__Buffer) {
        p__Reader.ReadCd(0, static_cast<ULONG>(p__LONG__Lba), 1, 0, 0, 0, 3, 1, 0, p__PUCHAR__Buffer, 4096);
    });
}

LONG DvdLastLba(const UCHAR* p__PUCHAR__Capacity, const UCHAR* p__PUCHAR__Sector16)
{
    const ULONG l__ULONG__Last = ReadBigEndian(p__PUCHAR__Capacity, 4);
    if (l__ULONG__Last >= static_cast<ULONG>(MaxDvdBlocks))
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::ReadTOCForDVD(): Last LBA %lu does not fit a DVD of %ld blocks!!!",
            static_cast<unsigned long>(l__ULONG__Last), MaxDvdBlocks);
    LONG l__LONG__LastLba = static_cast<LONG>(l__ULONG__Last);
    // A DVD holding an ISO 9660 volume ends where its volume space ends,
    // when that lies on the disc.
    if (p__PUCHAR__Sector16 && memcmp(p__PUCHAR__Sector16 + 1, "CD001", 5) == 0) {
        const ULONG l__ULONG__Volume = ReadLittleEndian(p__PUCHAR__Sector16 + 80, 4);
        if (l__ULONG__Volume >= 1 && l__ULONG__Volume <= l__ULONG__Last + 1)
            l__LONG__LastLba = static_cast<LONG>(l__ULONG__Volume) - 1;
    }
    return l__LONG__LastLba;
}

void ReadTocForDvd(CSorvan_ScsiDeviceCdvdRomReader& p__Reader, TOC_INFORMATION* p__Record)
{
    UCHAR l__UCHAR__Capacity[8] = {};
    p__Reader.ReadCapacity(l__UCHAR__Capacity, sizeof(l__UCHAR__Capacity));

    UCHAR l__UCHAR__Sector[UserBlockSize] = {};
    bool l__Read = false;
    try {
        p__Reader.Read10(l__UCHAR__Sector, sizeof(l__UCHAR__Sector), 16, 1);
        l__Read = true;
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
    }
    FillDvdToc(DvdLastLba(l__UCHAR__Capacity, l__Read ? l__UCHAR__Sector : nullptr), p__Record);
}

bool AnswersDvdStructure(CSorvan_ScsiDeviceCdvdRomReader& p__Reader)
{
    UCHAR l__UCHAR__Buffer[4096] = {};
    try {
        p__Reader.ReadDvdStructure(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), 0, 0, 0, 0);
        return true;
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
        return false;
    }
}

} // namespace sorvan
