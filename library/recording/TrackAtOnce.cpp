// Track-at-once writing: one track from a byte stream, written by the
// caller's thread while the reader thread fills the write cache.

#include <cstring>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "recording/CSorvan_WritePipeline.h"
#include "recording/WriteParameterSets.h"
#include "scsi/DiscType.h"
#include "scsi/InformationRecords.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

constexpr ULONG TrackInformationLength = 4096;

} // namespace

void CSorvan_CdvdBurnerGrabber::TrackAtOnce(CSorvan_FileChain* p__PCSorvan_FileChain__Source, BOOLEAN p__BOOLEAN__IsXA,
    BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds,
    ULONG p__ULONG__BufferIntervalSeconds, LONG p__LONG__TrackKind, UCHAR p__UCHAR__SubHeader0, UCHAR p__UCHAR__SubHeader1,
    UCHAR p__UCHAR__SubHeader2, UCHAR p__UCHAR__SubHeader3, LONGLONG p__LONGLONG__LaidOutStartBlock)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);

    // A burn's later track keeps a cancel that came before it; a new burn
    // forgets the cancel of an earlier one.
    const BOOLEAN l__BOOLEAN__ContinuesBurn = m__BOOLEAN__ContinuesBurn;
    m__BOOLEAN__ContinuesBurn = 0;

    TestUnitReady();

    if (!l__BOOLEAN__ContinuesBurn)
        __atomic_store_n(&m__BOOLEAN__IsCancel, 0, __ATOMIC_RELAXED);
    m__UCHAR__WriteMode = WriteTypeTrackAtOnce;
    const LONG l__LONG__DiscType = GetDiscType();
    // A multisession burn on a DVD-R or a sequential DVD-RW, and any burn
    // onto one that already holds sessions, is written incrementally into
    // the open session, which CloseSessionEx then closes (leaving the disc
    // open for more with multi-session); a single session on a blank one
    // disc-at-once.
    bool l__bool__DvdRIncremental = false;
    if (!p__BOOLEAN__TestWrite && (l__LONG__DiscType == DiscTypeDvdR || l__LONG__DiscType == DiscTypeDvdRwSequential)) {
        l__bool__DvdRIncremental = p__BOOLEAN__MultiSession != 0;
        if (!l__bool__DvdRIncremental) {
            UCHAR l__UCHAR__Disc[36];
            memset(l__UCHAR__Disc, 0, sizeof(l__UCHAR__Disc));
            ReadDiscInformation(l__UCHAR__Disc, sizeof(l__UCHAR__Disc));
            l__bool__DvdRIncremental = (l__UCHAR__Disc[2] & 0x03) == 0x01;
        }
    }
    const bool l__bool__DvdRFamily = IsDvdRFamilyDiscType(l__LONG__DiscType) && !l__bool__DvdRIncremental;

    m__LONG__BlockSizeInUCHARs = FormatOfTrackKind(p__LONG__TrackKind).m__LONG__BlockSizeInUCHARs;

    CSorvan_WritePipeline l__Pipeline(*this, "CSorvan_CdvdBurnerGrabber::TrackAtOnce", p__ULONG__ProgressIntervalSeconds,
        p__ULONG__BufferIntervalSeconds, l__LONG__DiscType);

    // The next address to write: 0 until the track information is known,
    // then the next writable address, advancing with every WRITE.
    LONG l__LONG__Address = 0;
    // A request refused before anything was sent for writing leaves the disc
    // as it was: no flush, no eject.
    BOOLEAN l__BOOLEAN__Refused = FALSE;

    try {
        RestoreWriteParameters();
        l__Pipeline.SetWriteParameters(
            TrackAtOnceWriteKind(p__LONG__TrackKind, p__BOOLEAN__IsXA, l__bool__DvdRFamily, l__bool__DvdRIncremental),
            p__BOOLEAN__TestWrite, p__BOOLEAN__MultiSession, p__UCHAR__SubHeader0, p__UCHAR__SubHeader1, p__UCHAR__SubHeader2,
            p__UCHAR__SubHeader3);
        RaiseEvent(SORVAN_EVENT_WRITE_PARAMETERS_SET, nullptr, nullptr);

        ULONGLONG l__ULONGLONG__Size = 0;
        p__PCSorvan_FileChain__Source->GetSizeInUCHARs(&l__ULONGLONG__Size);
        LONGLONG l__LONGLONG__SizeInUCHARs = static_cast<LONGLONG>(l__ULONGLONG__Size);
        // A partial last sector is padded and written: it counts.
        const ULONGLONG l__ULONGLONG__BlockSize = static_cast<ULONGLONG>(m__LONG__BlockSizeInUCHARs);
        LONGLONG l__LONGLONG__Sectors = static_cast<LONGLONG>((l__ULONGLONG__Size + l__ULONGLONG__BlockSize - 1) / l__ULONGLONG__BlockSize);
        RaiseEvent(SORVAN_EVENT_SIZE_KNOWN, &l__LONGLONG__SizeInUCHARs, &l__LONGLONG__Sectors);

        UCHAR l__UCHAR__TrackInformation[TrackInformationLength];
        memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
        if (l__LONG__DiscType == DiscTypeDvdPlusRw || l__LONG__DiscType == DiscTypeDvdRam)
            MakeTrackInformationFromCapacity(l__UCHAR__TrackInformation);
        else
            ReadTrackInformation(l__UCHAR__TrackInformation, TrackInformationLength, 1, l__bool__DvdRFamily ? 1 : 0xFF);
        TRACK_INFORMATION l__Track;
        TrackInformationFromAnswer(l__UCHAR__TrackInformation, &l__Track);
        l__LONG__Address = l__Track.nextWritableAddress;

        if ((l__LONG__DiscType == DiscTypeDvdPlusRw || l__LONG__DiscType == DiscTypeDvdRam) && l__Track.freeBlocks == 0) {
            if (l__LONG__DiscType == DiscTypeDvdRam)
                FormatDvdRam();
            else
                FormatDvdPlusRw();
            memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
            MakeTrackInformationFromCapacity(l__UCHAR__TrackInformation);
            TrackInformationFromAnswer(l__UCHAR__TrackInformation, &l__Track);
            l__LONG__Address = l__Track.nextWritableAddress;
        }

        if (!l__Track.isBlank)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): Track is not blank!!!");
        if (!l__Track.isNextWritableAddressValid && l__LONG__DiscType != DiscTypeDvdR)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): NWA not valid!!!");

        // An image built for another start block than the one it is about
        // to be written at points its file system into other data (the
        // previous track, or blocks not yet written): refused before anything
        // is written. Overwritable discs are always written from block 0.
        const CSorvan_ISO9660FileTree* l__PCSorvan_ISO9660FileTree__Image
            = dynamic_cast<const CSorvan_ISO9660FileTree*>(p__PCSorvan_FileChain__Source);
        LONGLONG l__LONGLONG__LaidOutStart = p__LONGLONG__LaidOutStartBlock;
        if (l__PCSorvan_ISO9660FileTree__Image && l__PCSorvan_ISO9660FileTree__Image->GetIsImageBuild())
            l__LONGLONG__LaidOutStart = static_cast<LONGLONG>(l__PCSorvan_ISO9660FileTree__Image->GetStartBlock());
        if (l__LONGLONG__LaidOutStart >= 0 && l__LONG__DiscType != DiscTypeDvdPlusRw && l__LONG__DiscType != DiscTypeDvdRam
            && l__LONGLONG__LaidOutStart != static_cast<LONGLONG>(l__Track.nextWritableAddress)) {
            l__BOOLEAN__Refused = TRUE;
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): the image was built to start at block %I64d, the next writable address is "
                "%ld!!!",
                l__LONGLONG__LaidOutStart, static_cast<LONG>(l__Track.nextWritableAddress));
        }

        if (l__bool__DvdRFamily)
            ReserveTrack(static_cast<ULONG>(static_cast<ULONGLONG>(l__LONGLONG__Sectors)) + 1);

        l__Pipeline.StartReaderAndWaitForFullCache(p__PCSorvan_FileChain__Source);
        l__Pipeline.CheckComplete(l__Pipeline.WriteQueuedObjects(&l__LONG__Address, l__LONGLONG__Sectors));
        l__Pipeline.Finish();
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        if (l__BOOLEAN__Refused)
            throw;
        throw l__Pipeline.CleanUpAfterFailure(l__PCSorvan_Exception, l__LONG__Address > 0);
    }

    // The reader may still be ending (a cancel it saw after queueing the
    // last object): nothing of it may stay behind in the queue.
    l__Pipeline.StopReader();
}
