// Reading what an audio CD holds besides its TOC: the CD-TEXT packs of the
// lead-in (READ TOC format 5) and raw audio sectors for a verifying rip.

#include <cstring>
#include <new>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "scsi/SenseTriple.h"

using namespace sorvan;

namespace {

constexpr UCHAR CdTextTocFormat = 5;
constexpr ULONG CdTextPackSizeInUCHARs = 18;
constexpr ULONG TocHeaderLength = 4;
// Eight blocks of 256 packs: the most a lead-in carries.
constexpr ULONG CdTextAnswerLength = TocHeaderLength + 8 * 256 * CdTextPackSizeInUCHARs;
constexpr LONG AudioSectorSize = 2352;
constexpr LONG MostAudioSectorsPerRead = 26;

// TRUE for a drive's "invalid field in CDB" (05/24/00): a disc without
// CD-TEXT answers format 5 so on many drives. The failure is discarded
// then; otherwise it is left to the caller.
BOOLEAN IsInvalidField(CSorvan_Exception* p__PCSorvan_Exception)
{
    if (!p__PCSorvan_Exception || p__PCSorvan_Exception->GetStatus() != EN_SCSI_COMMAND_FAILED
        || !p__PCSorvan_Exception->m__ULONG_PTR__Extra)
        return FALSE;
    const auto* l__Failure = reinterpret_cast<const ScsiFailureInfo*>(p__PCSorvan_Exception->m__ULONG_PTR__Extra);
    if (!l__Failure->isPresent || l__Failure->targetStatus != 2)
        return FALSE;
    const FixedSenseData& l__Sense = FixedSenseDataOf(l__Failure->sense);
    return SenseIllegalRequestInvalidFieldInCdb.Matches(l__Sense);
}

} // namespace

LONG CSorvan_CdvdBurnerGrabber::ReadCdText(PUCHAR p__PUCHAR__Buffer, LONG p__LONG__Length, PLONG p__PLONG__Needed)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    UCHAR* l__PUCHAR__Answer = new (std::nothrow) UCHAR[CdTextAnswerLength];
    if (!l__PUCHAR__Answer)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::ReadCdText(): no memory for the answer!!!");
    LONG l__LONG__Packs = 0;
    try {
        memset(l__PUCHAR__Answer, 0, CdTextAnswerLength);
        BOOLEAN l__BOOLEAN__None = FALSE;
        try {
            ReadTocPmaAtip(l__PUCHAR__Answer, CdTextAnswerLength, 0, CdTextTocFormat, 0);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            if (!IsInvalidField(l__PCSorvan_Exception))
                throw;
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
            l__BOOLEAN__None = TRUE;
        }
        if (!l__BOOLEAN__None) {
            // The data length counts the two bytes after it and the packs.
            const ULONG l__ULONG__DataLength = (static_cast<ULONG>(l__PUCHAR__Answer[0]) << 8) | l__PUCHAR__Answer[1];
            ULONG l__ULONG__PackBytes = l__ULONG__DataLength >= 2 ? l__ULONG__DataLength - 2 : 0;
            if (l__ULONG__PackBytes > CdTextAnswerLength - TocHeaderLength)
                l__ULONG__PackBytes = CdTextAnswerLength - TocHeaderLength;
            l__LONG__Packs = static_cast<LONG>(l__ULONG__PackBytes / CdTextPackSizeInUCHARs);
        }
        if (p__PLONG__Needed)
            *p__PLONG__Needed = l__LONG__Packs;
        if (static_cast<LONGLONG>(l__LONG__Packs) * CdTextPackSizeInUCHARs > p__LONG__Length || (l__LONG__Packs > 0 && !p__PUCHAR__Buffer))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_CdvdBurnerGrabber::ReadCdText(): %ld packs of CD-TEXT do not fit into %ld bytes!!!", l__LONG__Packs,
                p__LONG__Length);
        if (l__LONG__Packs > 0)
            memcpy(p__PUCHAR__Buffer, l__PUCHAR__Answer + TocHeaderLength, static_cast<size_t>(l__LONG__Packs) * CdTextPackSizeInUCHARs);
    } catch (CSorvan_Exception*) {
        delete[] l__PUCHAR__Answer;
        throw;
    }
    delete[] l__PUCHAR__Answer;
    return l__LONG__Packs;
}

void CSorvan_CdvdBurnerGrabber::ReadAudioSectors(LONG p__LONG__Lba, LONG p__LONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    if (!p__PUCHAR__Buffer)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::ReadAudioSectors(): buffer == NULL!!!");
    if (p__LONG__Count < 1 || p__LONG__Count > MostAudioSectorsPerRead)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::ReadAudioSectors(): %ld sectors, 1 to %ld are allowed!!!", p__LONG__Count, MostAudioSectorsPerRead);
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // Sector type CD-DA, the 2352 bytes of user data, no sub-channel.
    ReadCd(1, static_cast<ULONG>(p__LONG__Lba), static_cast<ULONG>(p__LONG__Count), 0, 0, 1, 0, 0, 0, p__PUCHAR__Buffer,
        static_cast<ULONG>(p__LONG__Count * AudioSectorSize));
}

void CSorvan_CdvdBurnerGrabber::ReadSubChannelQ(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Q)
{
    if (!p__PUCHAR__Q)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::ReadSubChannelQ(): q == NULL!!!");
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // The sector's user data and then its Q; the data is not kept.
    UCHAR l__UCHAR__Sector[AudioSectorSize + 16];
    memset(l__UCHAR__Sector, 0, sizeof(l__UCHAR__Sector));
    ReadCd(0, static_cast<ULONG>(p__LONG__Lba), 1, 0, 0, 1, 0, 0, 2, l__UCHAR__Sector, sizeof(l__UCHAR__Sector));
    memcpy(p__PUCHAR__Q, l__UCHAR__Sector + AudioSectorSize, 16);
}
