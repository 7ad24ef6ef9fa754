#pragma once

#include "platform/CriticalSection.h"
#include "platform/WinTypes.h"
#include "device/CSorvan_CacheManager.h"
#include "device/CSorvan_LockedCacheList.h"
#include "device/CSorvan_SectorEncoder.h"
#include "scsi/CSorvan_ScsiDeviceCdvdBurner.h"
#include "sorvan.h"

class CSorvan_FileChain;
class CSorvan_WritePipeline;
namespace sorvan {
struct SessionLayout;
}

// The device handle: one CD/DVD drive with its command layers (the primary
// base chain), the filled queue of its write cache, the sector encoder, the
// cache pool, the two cache events and the device lock that every drive
// operation holds for its whole duration.
//
// Construction runs bottom-up (transport, identification, capabilities,
// cache, events, lock); a step that fails leaves nothing behind. The caller
// sees the handle as the address of its primary CSorvan_Object base
// (ToCallerHandle / FromCallerHandle).
//
// The handle's operations belong to the areas that use them; each group
// below names the file that defines it. The device area (this folder) holds
// construction, the events, disc information, drive query and control,
// drive preparation and the reader thread; the writers live in recording/,
// the grabbers in grabbing/.
class CSorvan_CdvdBurnerGrabber : public CSorvan_ScsiDeviceCdvdBurner, public CSorvan_LockedCacheList, public CSorvan_SectorEncoder {
public:
    CSorvan_CdvdBurnerGrabber(EventCallback p__EventCallback__Callback, ULONG p__ULONG__Context, UCHAR p__UCHAR__PortId,
        UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun, LONG p__LONG__CacheSizeInMB);
    ~CSorvan_CdvdBurnerGrabber() override;

    CSorvan_CdvdBurnerGrabber(const CSorvan_CdvdBurnerGrabber&) = delete;
    CSorvan_CdvdBurnerGrabber& operator=(const CSorvan_CdvdBurnerGrabber&) = delete;

    // The caller's view of a handle and back.
    static PVOID ToCallerHandle(CSorvan_CdvdBurnerGrabber* p__Handle)
    {
        return static_cast<CSorvan_Object*>(static_cast<CSorvan_ScsiTransport*>(p__Handle));
    }
    static CSorvan_CdvdBurnerGrabber* FromCallerHandle(PVOID p__PVOID__Handle)
    {
        return static_cast<CSorvan_CdvdBurnerGrabber*>(static_cast<CSorvan_ScsiTransport*>(static_cast<CSorvan_Object*>(p__PVOID__Handle)));
    }

    // The handle behind a caller's value, only when the value is a device
    // handle given out by Create and not yet destroyed (the register of live
    // objects, core/CSorvan_ObjectRegister.h); null for anything else.
    static CSorvan_CdvdBurnerGrabber* FromLiveCallerHandle(PVOID p__PVOID__Handle);
    // The same, or EN_INVALID_PARAMETER thrown in the name of the export.
    static CSorvan_CdvdBurnerGrabber* FromLiveCallerHandle(PVOID p__PVOID__Handle, PCSTR p__PCSTR__Export);

    // Raises one event through the caller's callback; a null callback
    // raises nothing.
    void RaiseEvent(LONG p__LONG__Event, PVOID p__PVOID__First, PVOID p__PVOID__Second);

    // --- disc, TOC and track information: device/CSorvan_CdvdBurnerGrabber.cpp
    LONG GetDiscType();
    void ReadTOCInformation(TOC_INFORMATION* p__Record);
    void ReadTOCForCD(TOC_INFORMATION* p__Record);
    void ReadTOCForDVD(TOC_INFORMATION* p__Record);

    // --- drive query and control: device/DriveOperations.cpp ---------------
    void GetDeviceInformation(PCHAR p__PCHAR__Vendor, PCHAR p__PCHAR__Product, PCHAR p__PCHAR__Revision, PLONG p__PLONG__BufferSize);
    void GetSupportedMediaFormats(PBOOLEAN p__PBOOLEAN__CDRRead, PBOOLEAN p__PBOOLEAN__CDRWRead, PBOOLEAN p__PBOOLEAN__DVDROMRead,
        PBOOLEAN p__PBOOLEAN__DVDRRead, PBOOLEAN p__PBOOLEAN__DVDRAMRead, PBOOLEAN p__PBOOLEAN__TestWrite, PBOOLEAN p__PBOOLEAN__CDRWrite,
        PBOOLEAN p__PBOOLEAN__CDRWWrite, PBOOLEAN p__PBOOLEAN__DVDRWrite, PBOOLEAN p__PBOOLEAN__DVDRAMWrite);
    void GetSupportedMediaFormatsEx(PBOOLEAN p__PBOOLEAN__DVDPlusRWFeature, PBOOLEAN p__PBOOLEAN__DVDPlusRFeature,
        PBOOLEAN p__PBOOLEAN__DVDPlusRWWrite, PBOOLEAN p__PBOOLEAN__DVDPlusRWrite);
    // Waits until the drive is ready (attempts 1 s apart), then TEST UNIT READY.
    void WaitAndTestUnitReady(LONG p__LONG__Attempts);
    void GetBUP(PBOOLEAN p__PBOOLEAN__Enabled, PBOOLEAN p__PBOOLEAN__Supported);
    void SetBUP(BOOLEAN p__BOOLEAN__Enable);
    void GetSpeeds(PLONG p__PLONG__CurrentRead, PLONG p__PLONG__MaximumRead, PLONG p__PLONG__CurrentWrite, PLONG p__PLONG__MaximumWrite);
    void SetSpeeds(LONG p__LONG__ReadSpeed, LONG p__LONG__WriteSpeed);
    void SendOPC();
    void CloseSession();
    // Closes the session of a track-at-once burn, finalising the disc or
    // leaving it open for a further session: without finalize a DVD+R's
    // session is closed with close function 2, an incrementally written
    // DVD-R's or sequential DVD-RW's track and session with functions 1 and
    // 2; every other case is CloseSession's.
    void CloseSessionEx(BOOLEAN p__BOOLEAN__Finalize);
    void Eject();
    void Load();
    void LockTray();
    void ReleaseTray();
    void BlankDisc(UCHAR p__UCHAR__BlankingType);
    // Fill the caller's zeroed 4096-byte buffer with the drive's answer.
    void GetTrackInformation(LONG p__LONG__TrackNumber, PUCHAR p__PUCHAR__Buffer4096);
    void GetDiscInformation(PUCHAR p__PUCHAR__Buffer4096);
    void ProbeSupportedReadModes(PBOOLEAN p__PBOOLEAN__Modes6);
    void ProbeSupportedWriteModes(PBOOLEAN p__PBOOLEAN__Modes4);

    // --- drive preparation for writing: device/DrivePreparation.cpp -------
    void SetWriteParameters(UCHAR p__UCHAR__WriteType, UCHAR p__UCHAR__DataBlockType, UCHAR p__UCHAR__TrackMode, UCHAR p__UCHAR__TestWrite,
        UCHAR p__UCHAR__MultiSession, UCHAR p__UCHAR__SessionFormat, UCHAR p__UCHAR__SubHeader0, UCHAR p__UCHAR__SubHeader1,
        UCHAR p__UCHAR__SubHeader2, UCHAR p__UCHAR__SubHeader3, UCHAR p__UCHAR__LinkSizeValid);
    void RestoreWriteParameters();
    static void ParseTrackInformation(const UCHAR* p__PUCHAR__Data, PBOOLEAN p__PBOOLEAN__IsBlank, PBOOLEAN p__PBOOLEAN__IsNwaValid,
        PLONG p__PLONG__FreeBlocks, PLONG p__PLONG__Nwa, PUCHAR p__PUCHAR__TrackNumber);
    void MakeTrackInformationFromCapacity(PUCHAR p__PUCHAR__Buffer);
    void FormatDvdPlusRw();
    void FormatDvdRam();
    void SynchronizeAndWaitReady();
    // TRUE when the drive reports its buffer-underrun protection on: the
    // vendor page 30h where the drive has one, the BUFE bit of the write
    // parameters page otherwise.
    BOOLEAN IsBufferUnderrunProtectionOn();

    // --- track-at-once writing: recording/TrackAtOnce.cpp ------------------
    // Burns the whole stream of the chain as one track; trackKind 1 data
    // (2048-byte sectors, isXA 1: Mode 2 Form 1), 2 audio (2352), any other
    // value Mode 2 with the sub-header inside each sector (2332). An image
    // tree built for a start block is written there only; so is a stream
    // that carries such an image (a fan-out's tap) when laidOutStartBlock
    // says its block (-1: the stream is not laid out for one).
    void TrackAtOnce(CSorvan_FileChain* p__PCSorvan_FileChain__Source, BOOLEAN p__BOOLEAN__IsXA, BOOLEAN p__BOOLEAN__TestWrite,
        BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds,
        LONG p__LONG__TrackKind, UCHAR p__UCHAR__SubHeader0, UCHAR p__UCHAR__SubHeader1, UCHAR p__UCHAR__SubHeader2,
        UCHAR p__UCHAR__SubHeader3, LONGLONG p__LONGLONG__LaidOutStartBlock = -1);
    // Grows the ISO 9660 file system of an overwritable disc (DVD+RW,
    // DVD-RAM, DVD-RW restricted overwrite) in place: the image, built to
    // start after the old volume's end, is written there, and then its
    // volume descriptors over those at block 16, so that the disc reads as
    // the grown volume only once all of it is written.
    void GrowInPlace(CSorvan_FileChain* p__PCSorvan_FileChain__Image, ULONG p__ULONG__StartBlock, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds);
    // --- session-at-once writing: recording/SessionAtOnce.cpp --------------
    // Burns the list's tracks as one CD session: trees[k] is the stream of
    // record k (the record's own object fields hold cookies only). Fills in
    // each record's length. A list of 0 or more than 100 tracks, or with a
    // negative gap, is refused before the drive is touched.
    // With pregaps, track k's whole pre-gap is pregaps[k] sectors (0: none,
    // the track follows the one before without a gap) instead of 150 plus
    // its extra pre-gap. With CD-TEXT packs, the lead-in's R-W sub-channel
    // carries them: it is written from the lead-in's start before track 1.
    void SessionAtOnce(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, CSorvan_FileChain* const* p__Trees, BOOLEAN p__BOOLEAN__IsXA,
        BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds, const LONG* p__PLONG__Pregaps = nullptr, const UCHAR* p__PUCHAR__CdTextPacks = nullptr,
        LONG p__LONG__CdTextPacks = 0);
    // Writes the lead-in's CD-TEXT (4 packs per 96-byte block) from its
    // start, as READ DISC INFORMATION gives it, up to the first pre-gap.
    void WriteCdTextLeadIn(const UCHAR* p__PUCHAR__Packs, LONG p__LONG__Packs);
    // The CD-TEXT packs of the disc (READ TOC format 5) into a buffer of
    // p__LONG__Length bytes; returns their number, 0 for none. A buffer too
    // small fails with EN_INVALID_PARAMETER after *p__PLONG__Needed is set.
    LONG ReadCdText(PUCHAR p__PUCHAR__Buffer, LONG p__LONG__Length, PLONG p__PLONG__Needed);
    // count raw audio sectors from lba (READ CD, user data of 2352 bytes).
    void ReadAudioSectors(LONG p__LONG__Lba, LONG p__LONG__Count, PUCHAR p__PUCHAR__Buffer);
    // The 16 bytes of formatted Q sub-channel of one sector.
    void ReadSubChannelQ(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Q);
    // One track of the session, its pre-gap starting at startAddress, with
    // the handle's sector size; event 11 reports the session's sectors.
    void SessionAtOnceTrack(CSorvan_WritePipeline& p__Pipeline, CSorvan_FileChain* p__PCSorvan_FileChain__Tree,
        LONGLONG p__LONGLONG__SessionSectors, LONG p__LONG__StartAddress, LONG p__LONG__ExtraPregap, LONG p__LONG__Postgap);
    // Burns a laid-out session (a cue sheet's, a grabbed image's) as it is:
    // every sector of every track comes from the track's stream, gaps
    // included, and the cue sheet carries its index points, ISRCs and
    // catalog number. The layout is checked, and the disc (a blank CD whose
    // free blocks hold the session), before anything is sent to write.
    // With streams (one per track, each as long as the layout's own), the
    // tracks are read from them instead (a fan-out's consumer).
    void SessionAtOnceFromLayout(const sorvan::SessionLayout& p__Layout, BOOLEAN p__BOOLEAN__TestWrite, BOOLEAN p__BOOLEAN__MultiSession,
        ULONG p__ULONG__ProgressIntervalSeconds, ULONG p__ULONG__BufferIntervalSeconds, CSorvan_FileChain* const* p__Streams = nullptr);
    // EN_INVALID_PARAMETER, naming the caller, for a null list, a count
    // outside 1..100 or a negative gap.
    static void CheckSessionTrackList(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, PCSTR p__PCSTR__Caller);

    // --- the reader thread: device/WriteCacheThread.cpp --------------------
    // The reader: fills the write cache from m__PCSorvan_FileChain__Source.
    virtual DWORD WriteCacheThread(CSorvan_CdvdBurnerGrabber* p__PCSorvan_CdvdBurnerGrabber);
    static DWORD WriteCacheThreadProc(PVOID p__PVOID__Parameter);
    // Asks the reader to stop and waits for it; when it returns, no reader
    // started by this handle is running any more.
    DWORD StopWriteCacheThread();

    // --- grabbing a track: grabbing/TrackGrabbing.cpp ----------------------
    // One track into a file of its own (audio tracks behind a wave header).
    void GrabTrack(UCHAR p__UCHAR__TrackNumber, PCSTR p__PCSTR__FileName, LONG p__LONG__Retries, BOOLEAN p__BOOLEAN__IgnoreErrors,
        BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds);
    // The readers: the sectors of a track (level 0) or of a range (level > 0)
    // appended to the open file, user data only or raw with sub-channel.
    void GrabTrackCooked(UCHAR p__UCHAR__TrackNumber, const TOC_INFORMATION* p__Record, HANDLE p__HANDLE__File,
        ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba,
        BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, BOOLEAN p__BOOLEAN__IsImagePart);
    void GrabTrackRaw(UCHAR p__UCHAR__TrackNumber, LONG p__LONG__ReadMode, const TOC_INFORMATION* p__Record, HANDLE p__HANDLE__File,
        ULONG p__ULONG__ProgressIntervalSeconds, LONG p__LONG__Level, LONG p__LONG__Retries, LONG p__LONG__FirstLba, LONG p__LONG__LastLba,
        BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads);
    // The last block of a track as burned: a track-at-once data track's two
    // run-out blocks left out (event 4100 when asked), an ISO 9660 volume's
    // end where it lies within them.
    LONG ExactLastLba(const TOC_INFORMATION* p__Record, UCHAR p__UCHAR__TrackNumber, BOOLEAN p__BOOLEAN__Note);
    // The first of the two run-out blocks of a track-at-once data track, at
    // the end of its range or before a following track's pre-gap; -1 where
    // there are none (audio, packets, pressed discs, blocks that read).
    LONG RunOutStart(const TOC_INFORMATION* p__Record, UCHAR p__UCHAR__TrackNumber);
    // TRUE when the block reads as user data (2048 bytes into the buffer, if any).
    BOOLEAN ReadsCooked(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Block2048);
    // Compares the track with a source stream read from its start (image
    // file, built tree, wave data): its sectors, read from the disc, with the
    // source's, padded with zeros to whole sectors. Fills the result; a
    // difference fails with the first differing LBA and the count.
    // firstLba: where the source starts within the track (a built tree's
    // start block; -1: the track's first block).
    void VerifyTrack(UCHAR p__UCHAR__TrackNumber, CSorvan_FileChain* p__PCSorvan_FileChain__Source, ULONG p__ULONG__ProgressIntervalSeconds,
        SORVAN_VERIFY_RESULT* p__Result, BOOLEAN p__BOOLEAN__Throw, LONG p__LONG__FirstLba = -1);
    // Compares a laid-out session (a cue sheet's, a grabbed CD image's) with
    // the disc, each track from its first index (LBA 0 at the earliest) up
    // to the next track's: audio by its samples, data by its user data.
    // Fills one result per track of the layout; a difference fails with the
    // first track that differs.
    void VerifyLayout(const sorvan::SessionLayout& p__Layout, ULONG p__ULONG__ProgressIntervalSeconds, SORVAN_VERIFY_RESULT* p__Results,
        BOOLEAN p__BOOLEAN__Throw);
    // Error recovery page 01h back to its defaults; any failure is swallowed.
    void RestoreErrorRecoveryDefaults();
    // Page 01h for raw reading (DCR only, no read retries); TRUE when the
    // drive now reports it so.
    BOOLEAN SetRawErrorRecovery();
    // --- grabbing a disc: grabbing/DiscGrabbing.cpp ------------------------
    // A whole CD into "<base>.xmd" and "<base>.xmf" (2448-byte raw sectors).
    void GrabDisc(PCSTR p__PCSTR__BaseName, LONG p__LONG__ReadMode, LONG p__LONG__Retries, BOOLEAN p__BOOLEAN__IgnoreErrors,
        BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds, BOOLEAN p__BOOLEAN__RawErrorRecovery);
    // A whole DVD into "<base>.xmd" and data files of splitSize MiB.
    void GrabDiscSplit(PCSTR p__PCSTR__BaseName, LONG p__LONG__SplitSizeInMB, LONG p__LONG__Retries, BOOLEAN p__BOOLEAN__IgnoreErrors,
        BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds);
    // --- the media descriptor file: grabbing/MediaDescriptorFile.cpp -------
    // The media descriptor file, written at the open file's position.
    void FormatFileMDSForCD(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, PCSTR p__PCSTR__BaseName);
    void FormatFileMDSForDVD(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, PCSTR p__PCSTR__BaseName,
        PULONG p__PULONG__EndOffset, LONG p__LONG__DataFiles);
    void UpdateMediaTitles(HANDLE p__HANDLE__File, const TOC_INFORMATION* p__Record, ULONG p__ULONG__EndOffset);

    // The write type of the last burn (as in the write parameters page),
    // recorded by the writers and read by CloseSession.
    static constexpr UCHAR WriteTypeTrackAtOnce = 1;
    static constexpr UCHAR WriteTypeSessionAtOnce = 2;

    UCHAR m__UCHAR__WriteMode;
    BOOLEAN m__BOOLEAN__IsCancel;
    BOOLEAN m__BOOLEAN__IsBUFE;
    PCSorvan_CacheManager m__PCSorvan_CacheManager;
    CSorvan_FileChain* m__PCSorvan_FileChain__Source;
    CRITICAL_SECTION m__CRITICAL_SECTION__DeviceLock;
    HANDLE m__HANDLE__CacheFull;
    HANDLE m__HANDLE__CacheThreadDead;
    LONG m__LONG__StopCacheThread;
    // The running reader thread of a burn, null between burns.
    HANDLE m__HANDLE__CacheThread = nullptr;
    // Set by a burn of several tracks before the next track-at-once track:
    // that track keeps the cancel flag instead of clearing it, so that a
    // cancel that came between the tracks stops the burn. The track clears
    // it again as it starts.
    BOOLEAN m__BOOLEAN__ContinuesBurn = 0;
    LONG m__LONG__CacheSizeInUCHARs;
    LONG m__LONG__BlockSizeInUCHARs;
    EventCallback m__EventCallback__Callback;
    ULONG m__ULONG__Context;
};
typedef CSorvan_CdvdBurnerGrabber* PCSorvan_CdvdBurnerGrabber;
