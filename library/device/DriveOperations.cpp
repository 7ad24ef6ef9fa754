// The drive query and control operations of the device handle. Each holds
// the device lock for its whole duration (test unit ready and load take the
// disc type just before).

#include <cstring>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "device/DriveQuirks.h"
#include "device/WriteParametersPage.h"
#include "scsi/DiscType.h"
#include "scsi/ModePages.h"

using namespace sorvan;

namespace {

// Turns requests made on the device handle into drive commands, or answers them from
// identification and capability members already held. Commands report failure by throwing a
// CSorvan_Exception pointer. A probe catches it and takes it as "not supported", while most plain
// operations let it travel to the caller. Queries that must alter the write parameters page do so
// under a WriteParametersKeeper, declared after the device lock so that the page goes back before
// the lock is released. Commands that the drive may still be working on after they return are
// followed by WaitUntilReady.
constexpr DWORD WaitIntervalMs = 5000;
// Attempt counts are paired with WaitIntervalMs: 20 attempts at 5 s allow a close about 100 s, 720
// allow blanking about an hour, and 2 allow a load about 10 s.
constexpr LONG CloseWaitAttempts = 20;
constexpr LONG BlankWaitAttempts = 720;
constexpr LONG LoadWaitAttempts = 2;
// Used where the caller picks the number of attempts, so that number is roughly a wait in seconds.
constexpr DWORD TestUnitReadyIntervalMs = 1000;

constexpr USHORT FeatureDvdPlusRw = 0x002A;
constexpr USHORT FeatureDvdPlusR = 0x002B;

// Track-at-once, data block type 8 (Mode 1), track mode 4 (data).
constexpr UCHAR TaoWriteType = 1;
constexpr UCHAR Mode1DataBlockType = 8;
constexpr UCHAR DataTrackMode = 4;

// Ends a failure that an operation tolerates: no trace of it remains.
void Swallow(CSorvan_Exception* p__PCSorvan_Exception) { CSorvan_Exception::Discard(p__PCSorvan_Exception); }

// An operation that sets the write parameters page only to look at the
// drive puts the page back as it found it when it ends, so the choices made
// for the next burn (multi-session, test write, BUFE, the session format)
// survive a query. A page the drive will not report is left alone; one it
// will not take back leaves the query's answer valid all the same.
class WriteParametersKeeper {
public:
    // Must be constructed before the first SetWriteParameters of an operation, or it saves the
    // changed page. If the sense fails, the saved flag stays FALSE and the destructor sends
    // nothing.
    explicit WriteParametersKeeper(CSorvan_CdvdBurnerGrabber& p__Handle)
        : m__Handle(p__Handle)
    {
        try {
            m__Handle.ModeSense10(m__UCHAR__Saved, sizeof(m__UCHAR__Saved), WriteParametersPageCode, PageControlCurrent);
            m__BOOLEAN__Saved = TRUE;
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
        }
    }

    ~WriteParametersKeeper()
    {
        if (!m__BOOLEAN__Saved)
            return;
        // The header came from a MODE SENSE answer, and its mode data length is reserved in MODE
        // SELECT, so it goes out as zeros.
        memset(m__UCHAR__Saved, 0, ModeParameterHeaderLength);
        // For example, a page that came back with first byte 0x85 is sent as 0x05.
        ModePageOf(m__UCHAR__Saved)[0] &= 0x7F; // PS is reserved in MODE SELECT
        // A destructor is noexcept by default, so an exception leaving it would end the process;
        // it has to be discarded here.
        try {
            m__Handle.ModeSelect10(m__UCHAR__Saved, ModeSelectLengthOf(m__UCHAR__Saved));
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
        }
    }

    // A copy would send the saved page a second time, possibly over a newer one.
    WriteParametersKeeper(const WriteParametersKeeper&) = delete;
    WriteParametersKeeper& operator=(const WriteParametersKeeper&) = delete;

private:
    // Held by reference, so the handle must outlive the keeper; the users here create it as a
    // local inside a method of that same handle.
    CSorvan_CdvdBurnerGrabber& m__Handle;
    BOOLEAN m__BOOLEAN__Saved = FALSE;
    // The whole MODE SENSE answer, header included, because the same buffer is later sent as the
    // MODE SELECT parameter list.
    UCHAR m__UCHAR__Saved[ModeSenseBufferLength] = {};
};

} // namespace

void CSorvan_CdvdBurnerGrabber::GetDeviceInformation(
    PCHAR p__PCHAR__Vendor, PCHAR p__PCHAR__Product, PCHAR p__PCHAR__Revision, PLONG p__PLONG__BufferSize)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    memcpy(p__PCHAR__Vendor, m__CHAR__VendorIdentification, VendorLength + 1);
    memcpy(p__PCHAR__Product, m__CHAR__ProductIdentification, ProductLength + 1);
    memcpy(p__PCHAR__Revision, m__CHAR__ProductRevisionLevel, RevisionLength + 1);
    *p__PLONG__BufferSize = GetBufferSizeInUCHARs();
}

// Reports the capability members as they stand without asking the drive. Each pointer is written
// unconditionally, so none may be null.
void CSorvan_CdvdBurnerGrabber::GetSupportedMediaFormats(PBOOLEAN p__PBOOLEAN__CDRRead, PBOOLEAN p__PBOOLEAN__CDRWRead,
    PBOOLEAN p__PBOOLEAN__DVDROMRead, PBOOLEAN p__PBOOLEAN__DVDRRead, PBOOLEAN p__PBOOLEAN__DVDRAMRead, PBOOLEAN p__PBOOLEAN__TestWrite,
    PBOOLEAN p__PBOOLEAN__CDRWrite, PBOOLEAN p__PBOOLEAN__CDRWWrite, PBOOLEAN p__PBOOLEAN__DVDRWrite, PBOOLEAN p__PBOOLEAN__DVDRAMWrite)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    *p__PBOOLEAN__CDRRead = m__BOOLEAN__CDRRead;
    *p__PBOOLEAN__CDRWRead = m__BOOLEAN__CDRWRead;
    *p__PBOOLEAN__DVDROMRead = m__BOOLEAN__DVDROMRead;
    *p__PBOOLEAN__DVDRRead = m__BOOLEAN__DVDRRead;
    *p__PBOOLEAN__DVDRAMRead = m__BOOLEAN__DVDRAMRead;
    *p__PBOOLEAN__TestWrite = m__BOOLEAN__TestWrite;
    *p__PBOOLEAN__CDRWrite = m__BOOLEAN__CDRWrite;
    *p__PBOOLEAN__CDRWWrite = m__BOOLEAN__CDRWWrite;
    *p__PBOOLEAN__DVDRWrite = m__BOOLEAN__DVDRWrite;
    *p__PBOOLEAN__DVDRAMWrite = m__BOOLEAN__DVDRAMWrite;
}

// Asks the drive about each feature separately, so a drive that refuses one query can still answer
// the other.
void CSorvan_CdvdBurnerGrabber::GetSupportedMediaFormatsEx(PBOOLEAN p__PBOOLEAN__DVDPlusRWFeature, PBOOLEAN p__PBOOLEAN__DVDPlusRFeature,
    PBOOLEAN p__PBOOLEAN__DVDPlusRWWrite, PBOOLEAN p__PBOOLEAN__DVDPlusRWrite)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    struct Query {
        USHORT m__USHORT__Feature;
        PBOOLEAN m__PBOOLEAN__Present;
        PBOOLEAN m__PBOOLEAN__Write;
    } const l__Queries[] = {
        { FeatureDvdPlusRw, p__PBOOLEAN__DVDPlusRWFeature, p__PBOOLEAN__DVDPlusRWWrite },
        { FeatureDvdPlusR, p__PBOOLEAN__DVDPlusRFeature, p__PBOOLEAN__DVDPlusRWrite },
    };
    // Both results are zeroed before the query, so the continue after a failure leaves the feature
    // reported as absent and not writable.
    for (const Query& l__Query : l__Queries) {
        *l__Query.m__PBOOLEAN__Present = 0;
        *l__Query.m__PBOOLEAN__Write = 0;
        UCHAR l__UCHAR__Buffer[4096] = {};
        try {
            // Request type 2 asks for this one feature only. The length in the first four bytes
            // does not count itself: a bare header gives 4, meaning the feature is absent, while a
            // header with an 8-byte descriptor gives 4 + 8 = 12, the smallest value for which byte
            // 12 lies inside the answer.
            GetConfiguration(2, l__Query.m__USHORT__Feature, l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer));
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
            continue;
        }
        // An 8-byte feature header, then the feature descriptor: its byte 4
        // (answer byte 12) bit 0 is the write bit of both features.
        if (ReadBigEndian(l__UCHAR__Buffer, 4) >= 12) {
            *l__Query.m__PBOOLEAN__Present = 1;
            *l__Query.m__PBOOLEAN__Write = l__UCHAR__Buffer[12] & 1;
        }
    }
}

// Waits up to the given number of attempts, then sends one more TEST UNIT READY so that the caller
// gets the drive's state after the wait. The last wait argument is 0 for DVD-RAM and 1 for other
// discs, as in Load and SynchronizeAndWaitReady.
void CSorvan_CdvdBurnerGrabber::WaitAndTestUnitReady(LONG p__LONG__Attempts)
{
    const LONG l__LONG__DiscType = GetDiscType();
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    WaitUntilReady(p__LONG__Attempts, TestUnitReadyIntervalMs, l__LONG__DiscType != DiscTypeDvdRam);
    TestUnitReady();
}

void CSorvan_CdvdBurnerGrabber::GetBUP(PBOOLEAN p__PBOOLEAN__Enabled, PBOOLEAN p__PBOOLEAN__Supported)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    try {
        ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), BufferUnderrunPageCode, PageControlCurrent);
        const BufferUnderrunPage& l__Page = BufferUnderrunPageAt(ModePageOf(l__UCHAR__Buffer));
        *p__PBOOLEAN__Supported = l__Page.supported & 1;
        *p__PBOOLEAN__Enabled = l__Page.enabled & 1;
        return;
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        Swallow(l__PCSorvan_Exception);
    }
    memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), CapabilitiesPageCode, PageControlCurrent);
    *p__PBOOLEAN__Supported = CapabilitiesPage(ModePageOf(l__UCHAR__Buffer)).BufferUnderrunFreeSupported();
    memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), WriteParametersPageCode, PageControlCurrent);
    *p__PBOOLEAN__Enabled = WriteParametersBitsOf(WriteParametersPageAt(ModePageOf(l__UCHAR__Buffer)).writeTypeFlags, BufeBit);
}

void CSorvan_CdvdBurnerGrabber::SetBUP(BOOLEAN p__BOOLEAN__Enable)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    const UCHAR l__UCHAR__Enable = p__BOOLEAN__Enable & 1;
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    try {
        ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), BufferUnderrunPageCode, PageControlCurrent);
        memset(l__UCHAR__Buffer, 0, ModeParameterHeaderLength);
        BufferUnderrunPage& l__Page = BufferUnderrunPageAt(ModePageOf(l__UCHAR__Buffer));
        l__Page.pageCode = BufferUnderrunPageCode;
        l__Page.enabled = static_cast<UCHAR>((l__Page.enabled & ~1) | l__UCHAR__Enable);
        ModeSelect10(l__UCHAR__Buffer, ModeSelectLengthOf(l__UCHAR__Buffer));
        return;
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        Swallow(l__PCSorvan_Exception);
    }
    // No vendor page: the BUFE bit of the write parameters page, which
    // every later write parameters page carries as well.
    memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), WriteParametersPageCode, PageControlCurrent);
    memset(l__UCHAR__Buffer, 0, ModeParameterHeaderLength);
    WriteParametersPage& l__Page = WriteParametersPageAt(ModePageOf(l__UCHAR__Buffer));
    l__Page.pageCode = WriteParametersPageCode;
    SetWriteParametersBits(l__Page.writeTypeFlags, BufeBit, l__UCHAR__Enable);
    ModeSelect10(l__UCHAR__Buffer, ModeSelectLengthOf(l__UCHAR__Buffer));
    m__BOOLEAN__IsBUFE = l__UCHAR__Enable;
}

void CSorvan_CdvdBurnerGrabber::GetSpeeds(
    PLONG p__PLONG__CurrentRead, PLONG p__PLONG__MaximumRead, PLONG p__PLONG__CurrentWrite, PLONG p__PLONG__MaximumWrite)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    UCHAR l__UCHAR__Buffer[ModeSenseBufferLength] = {};
    ModeSense10(l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer), CapabilitiesPageCode, PageControlCurrent);
    const CapabilitiesPage l__Page(ModePageOf(l__UCHAR__Buffer));
    *p__PLONG__CurrentRead = l__Page.CurrentReadSpeed();
    *p__PLONG__MaximumRead = l__Page.MaximumReadSpeed();
    *p__PLONG__CurrentWrite = l__Page.CurrentWriteSpeed();
    *p__PLONG__MaximumWrite = l__Page.MaximumWriteSpeed();
}

void CSorvan_CdvdBurnerGrabber::SetSpeeds(LONG p__LONG__ReadSpeed, LONG p__LONG__WriteSpeed)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // Both speeds are cut to 16 bits, the width of the SET CD SPEED fields: -1 becomes 0xFFFF,
    // which the command takes as the maximum, and 70000 would become 4464.
    SetCdSpeed(static_cast<USHORT>(p__LONG__ReadSpeed), static_cast<USHORT>(p__LONG__WriteSpeed));
}

void CSorvan_CdvdBurnerGrabber::SendOPC()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // No parameter list is sent, so the drive is left to do the power calibration itself.
    SendOpcInformation(nullptr, 0, 1);
}

void CSorvan_CdvdBurnerGrabber::CloseSession()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // A session-at-once burn closed its session itself.
    if (m__UCHAR__WriteMode != WriteTypeTrackAtOnce)
        return;
    const LONG l__LONG__DiscType = GetDiscType();
    switch (l__LONG__DiscType) {
    case DiscTypeDvdPlusR:
        // Close the track, then the session with the third-state bit that
        // finalises a DVD+R.
        CloseTrackSession(1, 1, 0, 0, 1);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        CloseTrackSession(1, 1, 0, 1, 0);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        return;
    case DiscTypeDvdRom:
    case DiscTypeDvdR:
    case DiscTypeDvdRam:
    case DiscTypeDvdRwRestricted:
    case DiscTypeDvdRwSequential:
        return;
    case DiscTypeDvdPlusRw:
        CloseTrackSession(0, 0, 1, 0, 0);
        break;
    default:
        try {
            CloseTrackSession(1, 0, 1, 0, 0);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
            CloseTrackSession(0, 0, 1, 0, 0);
        }
        break;
    }
    WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
}

void CSorvan_CdvdBurnerGrabber::CloseSessionEx(BOOLEAN p__BOOLEAN__Finalize)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    const LONG l__LONG__DiscType = m__UCHAR__WriteMode != WriteTypeTrackAtOnce ? 0 : GetDiscType();
    switch (l__LONG__DiscType) {
    case DiscTypeDvdPlusR:
        if (p__BOOLEAN__Finalize) {
            CloseSession();
            return;
        }
        // Close the track, then the session alone: function 2.
        CloseTrackSession(1, 1, 0, 0, 1);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        CloseTrackSession(1, 0, 1, 0, 0);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        return;
    case DiscTypeDvdR:
    case DiscTypeDvdRwSequential: {
        // Written disc-at-once, the disc closed itself with the flush; the
        // invisible track of an incremental session is still open, and the
        // multi-session field of the write parameters says whether the
        // closed session leaves room for another.
        UCHAR l__UCHAR__Information[36];
        memset(l__UCHAR__Information, 0, sizeof(l__UCHAR__Information));
        ReadDiscInformation(l__UCHAR__Information, sizeof(l__UCHAR__Information));
        if ((l__UCHAR__Information[2] & 0x03) != 0x01)
            return;
        CloseTrackSession(1, 1, 0, 0, l__UCHAR__Information[6]);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        CloseTrackSession(1, 0, 1, 0, 0);
        WaitUntilReady(CloseWaitAttempts, WaitIntervalMs, 1);
        return;
    }
    default:
        CloseSession();
        return;
    }
}

// Some drives, looked up by vendor and product, need a write parameters page before the eject and
// a different first argument. If such a drive refuses the page, the exception leaves before the
// tray command is sent.
void CSorvan_CdvdBurnerGrabber::Eject()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    const DriveQuirk* l__Quirk = FindDriveQuirk(m__CHAR__VendorIdentification, m__CHAR__ProductIdentification);
    if (l__Quirk && l__Quirk->m__BOOLEAN__EjectAfterWriteParameters) {
        SetWriteParameters(TaoWriteType, Mode1DataBlockType, DataTrackMode, 0, 0, 0, 0, 0, 0, 0, 0);
        StartStopUnit(1, 1, 0);
    } else {
        StartStopUnit(0, 1, 0);
    }
}

void CSorvan_CdvdBurnerGrabber::Load()
{
    const LONG l__LONG__DiscType = GetDiscType();
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // The last two arguments, 1 and 1, load the medium; Eject passes 1 and 0 in the same places.
    StartStopUnit(1, 1, 1);
    WaitUntilReady(LoadWaitAttempts, WaitIntervalMs, l__LONG__DiscType != DiscTypeDvdRam);
}

void CSorvan_CdvdBurnerGrabber::LockTray()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // The drive keeps the tray locked after this returns; ReleaseTray sends the opposite value.
    PreventAllowMediumRemoval(1);
}

void CSorvan_CdvdBurnerGrabber::ReleaseTray()
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    PreventAllowMediumRemoval(0);
}

// The blanking type matters only in the default branch, since DVD+RW and DVD-RAM are formatted
// instead.
void CSorvan_CdvdBurnerGrabber::BlankDisc(UCHAR p__UCHAR__BlankingType)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    // Starts from the drive's default page so that settings left by an earlier burn do not affect
    // the erase.
    RestoreWriteParameters();
    switch (GetDiscType()) {
    case DiscTypeDvdPlusRw:
        FormatDvdPlusRw();
        // CloseSession takes the device lock again. That works because a critical section may be
        // re-entered by the thread that owns it.
        CloseSession();
        break;
    case DiscTypeDvdRam:
        FormatDvdRam();
        break;
    default:
        Blank(p__UCHAR__BlankingType, 0, 1);
        WaitUntilReady(BlankWaitAttempts, WaitIntervalMs, 1);
        break;
    }
}

void CSorvan_CdvdBurnerGrabber::GetTrackInformation(LONG p__LONG__TrackNumber, PUCHAR p__PUCHAR__Buffer4096)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    WriteParametersKeeper l__Keeper(*this);
    try {
        SetWriteParameters(TaoWriteType, Mode1DataBlockType, DataTrackMode, 0, 0, 0, 0, 0, 0, 0, 0);
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        Swallow(l__PCSorvan_Exception);
    }
    const LONG l__LONG__DiscType = GetDiscType();
    if (l__LONG__DiscType == DiscTypeDvdPlusRw || l__LONG__DiscType == DiscTypeDvdRam) {
        MakeTrackInformationFromCapacity(p__PUCHAR__Buffer4096);
        return;
    }
    // DVD-ROM, DVD-R and DVD-RW describe their one track as track 1; a
    // DVD-R or sequential DVD-RW written in sessions has more than one.
    bool l__AlwaysTrackOne = IsDvdRFamilyDiscType(l__LONG__DiscType);
    if (l__AlwaysTrackOne && (l__LONG__DiscType == DiscTypeDvdR || l__LONG__DiscType == DiscTypeDvdRwSequential)) {
        UCHAR l__UCHAR__Disc[36];
        memset(l__UCHAR__Disc, 0, sizeof(l__UCHAR__Disc));
        try {
            ReadDiscInformation(l__UCHAR__Disc, sizeof(l__UCHAR__Disc));
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
        }
        l__AlwaysTrackOne = l__UCHAR__Disc[6] <= 1;
    }
    ReadTrackInformation(p__PUCHAR__Buffer4096, 4096, 1, l__AlwaysTrackOne ? 1 : static_cast<ULONG>(p__LONG__TrackNumber));
}

void CSorvan_CdvdBurnerGrabber::GetDiscInformation(PUCHAR p__PUCHAR__Buffer4096)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    ReadDiscInformation(p__PUCHAR__Buffer4096, 4096);
}

void CSorvan_CdvdBurnerGrabber::ProbeSupportedReadModes(PBOOLEAN p__PBOOLEAN__Modes6)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    for (int i = 0; i < 6; ++i)
        p__PBOOLEAN__Modes6[i] = 1;
    TestUnitReady();
    TOC_INFORMATION l__Scratch;
    ReadTOCInformation(&l__Scratch);

    // READ CD byte 9 as (sync, header codes, user data, EDC/ECC), then the
    // sub-channel selection; mode 0 (cooked reading) needs no read.
    struct Probe {
        UCHAR m__UCHAR__Sync, m__UCHAR__HeaderCodes, m__UCHAR__UserData, m__UCHAR__EdcEcc, m__UCHAR__SubChannel;
    } static constexpr l__Probes[5] = {
        { 1, 3, 1, 1, 0 }, // raw 2352-byte sectors
        { 1, 3, 1, 1, 2 }, // raw + formatted Q
        { 1, 3, 1, 1, 1 }, // raw + raw P-W
        { 0, 0, 0, 0, 2 }, // formatted Q alone
        { 0, 0, 0, 0, 1 }, // raw P-W alone
    };
    UCHAR l__UCHAR__Buffer[4096];
    for (int i = 0; i < 5; ++i) {
        const Probe& l__Probe = l__Probes[i];
        memset(l__UCHAR__Buffer, 0, sizeof(l__UCHAR__Buffer));
        try {
            ReadCd(0, 0, 1, 0, l__Probe.m__UCHAR__EdcEcc, l__Probe.m__UCHAR__UserData, l__Probe.m__UCHAR__HeaderCodes,
                l__Probe.m__UCHAR__Sync, l__Probe.m__UCHAR__SubChannel, l__UCHAR__Buffer, sizeof(l__UCHAR__Buffer));
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
            p__PBOOLEAN__Modes6[i + 1] = 0;
        }
    }
}

void CSorvan_CdvdBurnerGrabber::ProbeSupportedWriteModes(PBOOLEAN p__PBOOLEAN__Modes4)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    WriteParametersKeeper l__Keeper(*this);
    const LONG l__LONG__DiscType = GetDiscType();
    struct Probe {
        UCHAR m__UCHAR__WriteType, m__UCHAR__DataBlockType;
    } static constexpr l__Probes[4] = {
        { 1, 8 }, // track-at-once
        { 2, 8 }, // session-at-once
        { 3, 1 }, // raw with 16 bytes of P-Q sub-channel
        { 3, 3 }, // raw with 96 bytes of P-W sub-channel
    };
    for (int i = 0; i < 4; ++i) {
        p__PBOOLEAN__Modes4[i] = 1;
        try {
            SetWriteParameters(
                l__Probes[i].m__UCHAR__WriteType, l__Probes[i].m__UCHAR__DataBlockType, DataTrackMode, 0, 0, 0, 0, 0, 0, 0, 0);
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            Swallow(l__PCSorvan_Exception);
            // A DVD-R drive may refuse the page and still write track-at-once.
            if (!(i == 0 && l__LONG__DiscType == DiscTypeDvdR))
                p__PBOOLEAN__Modes4[i] = 0;
        }
    }
}
