// Growing the file system of an overwritable disc in place, as a session
// is added on a DVD+R: the new image goes after the old volume's end, and
// its volume descriptors are written over those at block 16 last, so that
// an interrupted burn leaves the old volume as it was.

#include <cstring>
#include <memory>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "recording/CSorvan_WritePipeline.h"
#include "recording/WriteParameterSets.h"
#include "scsi/DiscType.h"
#include "scsi/InformationRecords.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

constexpr ULONG TrackInformationLength = 4096;
// The volume descriptor set: from block 16 up to its terminator (type 255).
constexpr ULONG FirstDescriptorBlock = 16;
// Bounds both the scan and the buffer: with the 16 blocks in front, at most 48 * 2048 = 98,304
// bytes of the image are held in memory.
constexpr ULONG MaximumDescriptors = 32;

} // namespace

// Copies the image's descriptor set into memory, checks it and the room on the disc, then writes
// the whole image from the start block on and the copied set over block 16. The image therefore
// carries its descriptors twice: once in its own place and once where the disc's volume is looked
// for.
void CSorvan_CdvdBurnerGrabber::GrowInPlace(CSorvan_FileChain* p__PCSorvan_FileChain__Image, ULONG p__ULONG__StartBlock,
    ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    TestUnitReady();
    // Cleared before the burn starts, so that a cancel flag still set from before does not stop
    // this one.
    __atomic_store_n(&m__BOOLEAN__IsCancel, 0, __ATOMIC_RELAXED);
    m__UCHAR__WriteMode = WriteTypeTrackAtOnce;
    const LONG l__LONG__DiscType = GetDiscType();
    if (l__LONG__DiscType != DiscTypeDvdPlusRw && l__LONG__DiscType != DiscTypeDvdRam && l__LONG__DiscType != DiscTypeDvdRwRestricted)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::GrowInPlace(): disc type %ld is not overwritable: its sessions are added as tracks!!!",
            l__LONG__DiscType);
    if (p__ULONG__StartBlock < FirstDescriptorBlock + 2)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::GrowInPlace(): the image starts at block %ld, inside the volume descriptors!!!",
            static_cast<LONG>(p__ULONG__StartBlock));
    m__LONG__BlockSizeInUCHARs = FormatOfTrackKind(TrackKindData).m__LONG__BlockSizeInUCHARs;

    // Made outside the try block because the catch handler needs it for its cleanup.
    CSorvan_WritePipeline l__Pipeline(*this, "CSorvan_CdvdBurnerGrabber::GrowInPlace", p__ULONG__ProgressIntervalSeconds,
        p__ULONG__BufferIntervalSeconds, l__LONG__DiscType);
    LONG l__LONG__Address = 0;
    // Stays TRUE through all the checks. A failure in that time is passed on as it is, while one
    // after the writing has begun goes through the pipeline's cleanup first.
    BOOLEAN l__BOOLEAN__Refused = TRUE;
    try {
        // The image's descriptor set, taken before anything is written.
        std::unique_ptr<UCHAR[]> l__Descriptors(new (std::nothrow) UCHAR[(FirstDescriptorBlock + MaximumDescriptors) * 2048]);
        // The allocation does not throw, so running out of memory is reported as a
        // CSorvan_Exception, the one type the handler below catches.
        if (!l__Descriptors)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::GrowInPlace(): the descriptor buffer is NULL!!!");
        ULONGLONG l__ULONGLONG__Size = 0;
        p__PCSorvan_FileChain__Image->GetSizeInUCHARs(&l__ULONGLONG__Size);
        const ULONGLONG l__ULONGLONG__Head = (FirstDescriptorBlock + MaximumDescriptors) * 2048ULL;
        if (l__ULONGLONG__Size < (FirstDescriptorBlock + 2) * 2048ULL)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::GrowInPlace(): the image holds no volume descriptors!!!");
        // An image shorter than the 48 blocks leaves zeros behind its end; they do not match the
        // identifier and so end the scan below.
        memset(l__Descriptors.get(), 0, l__ULONGLONG__Head);
        p__PCSorvan_FileChain__Image->SeekToBegin();
        p__PCSorvan_FileChain__Image->Read(
            l__ULONGLONG__Size < l__ULONGLONG__Head ? l__ULONGLONG__Size : l__ULONGLONG__Head, l__Descriptors.get());
        // The read above moved the position; the burn has to send the image from its first byte.
        p__PCSorvan_FileChain__Image->SeekToBegin();
        ULONG l__ULONG__DescriptorBlocks = 0;
        // Counts the blocks of the set, terminator included: a primary descriptor, a supplementary
        // one and the terminator in blocks 16 to 18 give 3. The first block without the identifier
        // ends the scan and is not counted.
        for (; l__ULONG__DescriptorBlocks < MaximumDescriptors; ++l__ULONG__DescriptorBlocks) {
            const UCHAR* l__Block = l__Descriptors.get() + (FirstDescriptorBlock + l__ULONG__DescriptorBlocks) * 2048;
            if (memcmp(l__Block + 1, "CD001", 5) != 0)
                break;
            if (l__Block[0] == 255) {
                ++l__ULONG__DescriptorBlocks;
                break;
            }
        }
        const UCHAR* l__First = l__Descriptors.get() + FirstDescriptorBlock * 2048;
        // The set has to open with type 1, the primary volume descriptor.
        if (l__ULONG__DescriptorBlocks == 0 || l__First[0] != 1)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "CSorvan_CdvdBurnerGrabber::GrowInPlace(): the image holds no primary volume descriptor!!!");

        RestoreWriteParameters();
        l__Pipeline.SetWriteParameters(WriteKind::TrackAtOnceData, 0, 0, 0, 0, 0, 0);
        RaiseEvent(SORVAN_EVENT_WRITE_PARAMETERS_SET, nullptr, nullptr);
        LONGLONG l__LONGLONG__SizeInUCHARs = static_cast<LONGLONG>(l__ULONGLONG__Size);
        // Rounded up to whole sectors: 2,049 bytes take 2.
        LONGLONG l__LONGLONG__Sectors = static_cast<LONGLONG>((l__ULONGLONG__Size + 2047) / 2048);
        RaiseEvent(SORVAN_EVENT_SIZE_KNOWN, &l__LONGLONG__SizeInUCHARs, &l__LONGLONG__Sectors);

        UCHAR l__UCHAR__TrackInformation[TrackInformationLength];
        memset(l__UCHAR__TrackInformation, 0, sizeof(l__UCHAR__TrackInformation));
        MakeTrackInformationFromCapacity(l__UCHAR__TrackInformation);
        TRACK_INFORMATION l__Track;
        TrackInformationFromAnswer(l__UCHAR__TrackInformation, &l__Track);
        // The free blocks, made from the capacity here, serve as the end of the disc and not as
        // the room after the old volume, which is why the start block is added. An image that ends
        // exactly there still fits.
        if (static_cast<LONGLONG>(p__ULONG__StartBlock) + l__LONGLONG__Sectors > static_cast<LONGLONG>(l__Track.freeBlocks))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_CdvdBurnerGrabber::GrowInPlace(): the image ends at block %I64d, the disc has %ld!!!",
                static_cast<LONGLONG>(p__ULONG__StartBlock) + l__LONGLONG__Sectors, static_cast<LONG>(l__Track.freeBlocks));

        // The new session's blocks after the old volume, then the
        // descriptors at block 16.
        l__BOOLEAN__Refused = FALSE;
        l__LONG__Address = static_cast<LONG>(p__ULONG__StartBlock);
        l__Pipeline.StartReaderAndWaitForFullCache(p__PCSorvan_FileChain__Image);
        l__Pipeline.CheckComplete(l__Pipeline.WriteQueuedObjects(&l__LONG__Address, l__LONGLONG__Sectors));
        l__Pipeline.StopReader();
        // Waits until the drive has finished with the image's blocks. Without it the new
        // descriptors could reach the disc first and point at data that is not there yet.
        SynchronizeAndWaitReady();
        // Sent straight from memory, past the pipeline's queue; 3 descriptors are 6,144 bytes for
        // blocks 16 to 18.
        Write10(l__Descriptors.get() + FirstDescriptorBlock * 2048, l__ULONG__DescriptorBlocks, FirstDescriptorBlock,
            l__ULONG__DescriptorBlocks * 2048);
        l__Pipeline.Finish();
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        if (l__BOOLEAN__Refused)
            throw;
        // The address was set to the start block, 18 or more, before the first write, so the
        // second argument is true for failures that come here.
        throw l__Pipeline.CleanUpAfterFailure(l__PCSorvan_Exception, l__LONG__Address > 0);
    }
    l__Pipeline.StopReader();
}
