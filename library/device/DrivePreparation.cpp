// Preparing the drive for writing: the write parameters page, track
// information, formatting rewritable DVDs and the final flush.

#include <cstring>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "device/DriveQuirks.h"
#include "device/WriteParametersPage.h"
#include "platform/Clock.h"
#include "scsi/CapacityAnswers.h"
#include "scsi/DiscType.h"
#include "scsi/FormatUnitParameterList.h"
#include "scsi/InformationRecords.h"
#include "scsi/ModePages.h"
#include "scsi/TrackInformationBlock.h"
#include "scsi/UserBlockSize.h"

using namespace sorvan;

namespace {

// Changes the drive's write settings, formats rewritable DVDs, flushes its cache, and gives track
// data a common layout for discs whose size is all that is read. Page changes start from the
// drive's own page, so bytes the code does not set keep the values it reported. None of the
// methods takes the device lock; the public operations that call them hold it. Failures are thrown
// to the caller, except in the underrun protection query and the first flush of a DVD-R.
constexpr LONG FormatWaitAttempts = 720;
// At 5 s an attempt, 100 attempts give a flush about 500 s, and the 720 for formatting give about
// an hour.
constexpr LONG FlushWaitAttempts = 100;
constexpr DWORD WaitIntervalMs = 5000;

} // namespace

// Reads the current page, replaces the fields below and sends it back. A drive that refuses the
// combination makes this throw, which is how ProbeSupportedWriteModes learns what is supported.
void CSorvan_CdvdBurnerGrabber::SetWriteParameters(UCHAR p__UCHAR__WriteType, UCHAR p__UCHAR__DataBlockType, UCHAR p__UCHAR__TrackMode,
    UCHAR p__UCHAR__TestWrite, UCHAR p__UCHAR__MultiSession, UCHAR p__UCHAR__SessionFormat, UCHAR p__UCHAR__SubHeader0,
    UCHAR p__UCHAR__SubHeader1, UCHAR p__UCHAR__SubHeader2, UCHAR p__UCHAR__SubHeader3, UCHAR p__UCHAR__LinkSizeValid)
{
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), WriteParametersPageCode, PageControlCurrent);

    // The header of a MODE SENSE answer holds a length that is reserved in MODE SELECT, so it is
    // cleared before the buffer is reused.
    memset(l__UCHAR__Buffer, 0, ModeParameterHeaderLength);
    WriteParametersPage& l__Page = WriteParametersPageAt(ModePageOf(l__UCHAR__Buffer));
    // Assigning the whole byte also drops the PS bit that the drive may have set.
    l__Page.pageCode = WriteParametersPageCode;

    // Only exactly 1 turns the link size on; a 2, for instance, gives 0. The same flag later
    // decides whether linkSize is filled or zeroed, so the two always agree.
    const UCHAR l__UCHAR__LinkSizeValid = p__UCHAR__LinkSizeValid == 1;
    SetWriteParametersBits(l__Page.writeTypeFlags, WriteTypeBits, p__UCHAR__WriteType);
    SetWriteParametersBits(l__Page.writeTypeFlags, TestWriteBit, p__UCHAR__TestWrite);
    SetWriteParametersBits(l__Page.writeTypeFlags, LinkSizeValidBit, l__UCHAR__LinkSizeValid);
    // Comes from the member set by SetBUP, not from a parameter, so the caller's choice survives
    // each rebuild of the page.
    SetWriteParametersBits(l__Page.writeTypeFlags, BufeBit, m__BOOLEAN__IsBUFE);

    SetWriteParametersBits(l__Page.trackModeFlags, TrackModeBits, p__UCHAR__TrackMode);
    // Any value other than 1 closes the disc to further sessions.
    SetWriteParametersBits(l__Page.trackModeFlags, MultiSessionBits, p__UCHAR__MultiSession == 1 ? MultiSessionNextAllowed : 0);

    SetWriteParametersBits(l__Page.dataBlockType, DataBlockTypeBits, p__UCHAR__DataBlockType);
    l__Page.linkSize = l__UCHAR__LinkSizeValid ? WriteParametersLinkSize : 0;
    l__Page.sessionFormat = p__UCHAR__SessionFormat;
    l__Page.subHeader[0] = p__UCHAR__SubHeader0;
    l__Page.subHeader[1] = p__UCHAR__SubHeader1;
    l__Page.subHeader[2] = p__UCHAR__SubHeader2;
    l__Page.subHeader[3] = p__UCHAR__SubHeader3;

    ModeSelect10(l__UCHAR__Buffer, ModeSelectLengthOf(l__UCHAR__Buffer));

    UCHAR l__UCHAR__Check[ModeSenseBufferLength] = {};
    ModeSense10(l__UCHAR__Check, sizeof(l__UCHAR__Check), WriteParametersPageCode, PageControlCurrent);
}

// Makes the drive's default page the current one by reading the default values and selecting them.
// This also resets the BUFE bit on the drive, until the next SetWriteParameters writes the
// remembered value again.
void CSorvan_CdvdBurnerGrabber::RestoreWriteParameters()
{
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), WriteParametersPageCode, PageControlDefault);
    memset(l__UCHAR__Buffer, 0, ModeParameterHeaderLength);
    // PS is reserved in MODE SELECT; the default values come back with it set.
    ModePageOf(l__UCHAR__Buffer)[0] &= 0x7F;
    ModeSelect10(l__UCHAR__Buffer, ModeSelectLengthOf(l__UCHAR__Buffer));

    UCHAR l__UCHAR__Check[ModeSenseBufferLength] = {};
    ModeSense10(l__UCHAR__Check, sizeof(l__UCHAR__Check), WriteParametersPageCode, PageControlCurrent);
}

// Works on a drive's answer as well as on a block from MakeTrackInformationFromCapacity, because
// both share one layout. The next writable address means something only when its valid flag is
// set.
void CSorvan_CdvdBurnerGrabber::ParseTrackInformation(const UCHAR* p__PUCHAR__Data, PBOOLEAN p__PBOOLEAN__IsBlank,
    PBOOLEAN p__PBOOLEAN__IsNwaValid, PLONG p__PLONG__FreeBlocks, PLONG p__PLONG__Nwa, PUCHAR p__PUCHAR__TrackNumber)
{
    TRACK_INFORMATION l__Record;
    TrackInformationFromAnswer(p__PUCHAR__Data, &l__Record);
    *p__PBOOLEAN__IsBlank = l__Record.isBlank;
    *p__PBOOLEAN__IsNwaValid = l__Record.isNextWritableAddressValid;
    *p__PLONG__Nwa = l__Record.nextWritableAddress;
    *p__PLONG__FreeBlocks = l__Record.freeBlocks;
    *p__PUCHAR__TrackNumber = l__Record.trackNumber;
}

// Builds the block that READ TRACK INFORMATION would otherwise supply, so GetTrackInformation can
// answer in one format for DVD+RW and DVD-RAM too.
void CSorvan_CdvdBurnerGrabber::MakeTrackInformationFromCapacity(PUCHAR p__PUCHAR__Buffer)
{
    UCHAR l__UCHAR__Capacity[8] = {};
    ReadCapacity(l__UCHAR__Capacity, sizeof(l__UCHAR__Capacity));
    // The first four bytes of a READ CAPACITY answer are the last block address; the block length
    // in the other four is not used.
    const ULONG l__ULONG__LastLba = ReadBigEndian(l__UCHAR__Capacity, 4);

    // Clears only the part that the block uses; the rest of the caller's buffer keeps its
    // contents.
    memset(p__PUCHAR__Buffer, 0, TrackInformationBlockUsedLength);
    TrackInformationBlock& l__Block = TrackInformationBlockOf(p__PUCHAR__Buffer);
    l__Block.dataLength.set(TrackInformationBlockUsedLength);
    l__Block.trackNumber = 1;
    l__Block.sessionNumber = 1;
    // Reported as blank whatever the disc holds, since these discs can be overwritten from the
    // start.
    l__Block.dataFlags = TrackInformationBlank | 1; // blank, data mode 1
    // The next writable address is valid and 0: the track starts at block 0.
    l__Block.addressFlags = TrackInformationNwaValid;
    l__Block.freeBlocks.set(l__ULONG__LastLba);
}

// The end event is raised only after the format and the wait have succeeded; an exception leaves a
// begin event without its end.
void CSorvan_CdvdBurnerGrabber::FormatDvdPlusRw()
{
    RaiseEvent(SORVAN_EVENT_DVD_PLUS_RW_FORMAT_BEGIN, nullptr, nullptr);
    FormatUnitParameterList l__List = {};
    // The immediate flag lets the command return while the drive is still formatting, so the wait
    // below is what finds the end of the format.
    l__List.flags = FormatOptionsValid | FormatImmediate;
    l__List.descriptorLength.set(FormatDescriptorLength);
    l__List.numberOfBlocks.set(0xFFFFFFFF); // the whole disc
    l__List.formatType = FormatTypeByte(FormatTypeDvdPlusRwFull);
    FormatUnit(1, 0, 1, 0, &l__List, sizeof(l__List));
    WaitUntilReady(FormatWaitAttempts, WaitIntervalMs, 1);
    RaiseEvent(SORVAN_EVENT_DVD_PLUS_RW_FORMAT_END, nullptr, nullptr);
}

void CSorvan_CdvdBurnerGrabber::FormatDvdRam()
{
    UCHAR l__UCHAR__Capacities[4096] = {};
    ReadFormatCapacities(l__UCHAR__Capacities, sizeof(l__UCHAR__Capacities));
    RaiseEvent(SORVAN_EVENT_DVD_RAM_FORMAT_BEGIN, nullptr, nullptr);
    FormatUnitParameterList l__List = {};
    l__List.flags = FormatOptionsValid | FormatImmediate;
    l__List.descriptorLength.set(FormatDescriptorLength);
    // The block count of the current/maximum capacity descriptor.
    l__List.numberOfBlocks.set(FormatCapacitiesAnswerAt(l__UCHAR__Capacities).current.numberOfBlocks.get());
    l__List.formatType = FormatTypeByte(FormatTypeFull);
    l__List.typeDependent.set(UserBlockSize); // block length
    FormatUnit(1, 0, 1, 0, &l__List, sizeof(l__List));
    WaitUntilReady(FormatWaitAttempts, WaitIntervalMs, 0);
    RaiseEvent(SORVAN_EVENT_DVD_RAM_FORMAT_END, nullptr, nullptr);
}

// Makes the drive write out its cache, then waits until it is ready. The disc type is read first,
// as it selects both the flush and the form of the wait.
void CSorvan_CdvdBurnerGrabber::SynchronizeAndWaitReady()
{
    const LONG l__LONG__DiscType = GetDiscType();
    const DriveQuirk* l__Quirk = FindDriveQuirk(m__CHAR__VendorIdentification, m__CHAR__ProductIdentification);
    // A quirk with a pause of 0 does not count. This case comes before the DVD-R one, so such a
    // drive gets a single flush and a fixed pause, without the retry.
    if (l__Quirk && l__Quirk->m__DWORD__FlushPauseMs) {
        SynchronizeCache(0, 0, 0);
        Sleep(l__Quirk->m__DWORD__FlushPauseMs);
    } else if (l__LONG__DiscType == DiscTypeDvdR) {
        // The first failure on a DVD-R is dropped and the flush sent once more; a second failure
        // reaches the caller.
        try {
            SynchronizeCache(1, 0, 0);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
            SynchronizeCache(1, 0, 0);
        }
    } else {
        SynchronizeCache(1, 0, 0);
    }
    WaitUntilReady(FlushWaitAttempts, WaitIntervalMs, l__LONG__DiscType != DiscTypeDvdRam);
}

BOOLEAN CSorvan_CdvdBurnerGrabber::IsBufferUnderrunProtectionOn()
{
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    try {
        ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), BufferUnderrunPageCode, PageControlCurrent);
        const BufferUnderrunPage& l__Page = BufferUnderrunPageAt(ModePageOf(l__UCHAR__Buffer));
        if ((l__Page.pageCode & 0x3F) == BufferUnderrunPageCode)
            return (l__Page.supported & 1) && (l__Page.enabled & 1);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
    }
    memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
    try {
        ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), WriteParametersPageCode, PageControlCurrent);
        const WriteParametersPage& l__Page = WriteParametersPageAt(ModePageOf(l__UCHAR__Buffer));
        if ((l__Page.pageCode & 0x3F) == WriteParametersPageCode)
            return WriteParametersBitsOf(l__Page.writeTypeFlags, BufeBit) != 0;
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        CSorvan_Exception::Discard(l__PCSorvan_Exception);
    }
    return FALSE;
}
