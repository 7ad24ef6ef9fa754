// Verify of a laid-out session (a cue sheet with its files, a grabbed CD
// image): every track of the layout is read back raw from its first index
// (its pre-gap, where the layout gives it one; never before LBA 0) up to
// the next track's first index or the lead-out, and compared sector by
// sector with the layout's stream. Audio sectors are compared by their 2352
// bytes of samples; data sectors by their user data: 2048 bytes of a Mode 1
// sector (bytes 16 to 2063 of the raw sector), 2048 or 2324 of a Mode 2
// sector as its sub-header's form says (from byte 24), whatever form the
// layout delivers them in (user data alone, sub-header and data, or raw).
// What the layout's source does not hold (a pre-gap before the first held
// address) is not compared; a sector that reads neither on the disc nor in
// the source (a grabbed image's unread block, such as a run-out) is no
// difference. Each track's MD5 and SHA-256 are those of the compared bytes
// as read.

#include <cstring>
#include <memory>
#include <new>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "device/SessionLayout.h"
#include "grabbing/CSorvan_Md5Digest.h"
#include "grabbing/CSorvan_Sha256Digest.h"
#include "grabbing/GrabbingSupport.h"
#include "platform/Clock.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

constexpr PCSTR Verifier = "CSorvan_CdvdBurnerGrabber::VerifyLayout";
constexpr ULONG RawSector = 2352;
constexpr LONG ChunkBlocks = static_cast<LONG>(GrabBufferLength / RawSector);

// The user data of a sector as it stands in a block of the data form:
// where it starts and how long it is; 0 bytes for a block that holds none
// (a data form the layout does not deliver, a raw block with no sync).
struct UserData {
    ULONG m__ULONG__Offset = 0;
    ULONG m__ULONG__Length = 0;
};

UserData Mode2UserData(const UCHAR* p__PUCHAR__SubHeader, ULONG p__ULONG__DataOffset)
{
    // Sub-header byte 2, the submode: bit 5 is Form 2.
    return UserData { p__ULONG__DataOffset, static_cast<ULONG>((p__PUCHAR__SubHeader[2] & 0x20) ? 2324 : 2048) };
}

UserData OfRawSector(const UCHAR* p__PUCHAR__Raw)
{
    static const UCHAR Sync[12] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    if (memcmp(p__PUCHAR__Raw, Sync, sizeof(Sync)) != 0)
        return {};
    switch (p__PUCHAR__Raw[15] & 0x03) {
    case 1:
        return UserData { 16, 2048 };
    case 2:
        return Mode2UserData(p__PUCHAR__Raw + 16, 24);
    default:
        return {};
    }
}

// The block a grab writes where it read no sector: sync and header, then
// CCh up to the end of the main channel.
bool IsUnreadBlock(UCHAR p__UCHAR__DataForm, const UCHAR* p__PUCHAR__Block)
{
    if (p__UCHAR__DataForm != DataFormMode1Raw && p__UCHAR__DataForm != DataFormXARaw)
        return false;
    for (ULONG l__ULONG__At = 16; l__ULONG__At < RawSector; ++l__ULONG__At)
        if (p__PUCHAR__Block[l__ULONG__At] != 0xCC)
            return false;
    return true;
}

UserData OfLayoutBlock(UCHAR p__UCHAR__DataForm, const UCHAR* p__PUCHAR__Block)
{
    switch (p__UCHAR__DataForm) {
    case DataFormAudio:
        return UserData { 0, RawSector };
    case DataFormMode1:
        return UserData { 0, 2048 };
    case DataFormXA:
        return Mode2UserData(p__PUCHAR__Block, 8);
    case DataFormMode1Raw:
    case DataFormXARaw:
        return OfRawSector(p__PUCHAR__Block);
    default:
        return {};
    }
}

} // namespace

void CSorvan_CdvdBurnerGrabber::VerifyLayout(
    const SessionLayout& p__Layout, ULONG p__ULONG__ProgressIntervalSeconds, SORVAN_VERIFY_RESULT* p__Results, BOOLEAN p__BOOLEAN__Throw)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    const size_t l__size__Tracks = p__Layout.m__Tracks.size();
    for (size_t l__Index = 0; l__Index < l__size__Tracks; ++l__Index) {
        memset(&p__Results[l__Index], 0, sizeof(p__Results[l__Index]));
        p__Results[l__Index].firstDifferingLBA = -1;
    }
    TestUnitReady();
    m__BOOLEAN__IsCancel = 0;
    RestoreErrorRecoveryDefaults();
    TOC_INFORMATION l__Record;
    ReadTOCInformation(&l__Record);
    if (l__Record.medium == 1)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): the disc is a DVD, the session is a CD's!!!", Verifier);

    // The disc's tracks must stand where the layout puts them.
    LONGLONG l__LONGLONG__Total = 0;
    for (size_t l__Index = 0; l__Index < l__size__Tracks; ++l__Index) {
        const SessionLayoutTrack& l__Track = p__Layout.m__Tracks[l__Index];
        const LONG l__LONG__Number = p__Layout.m__UCHAR__FirstTrackNumber + static_cast<LONG>(l__Index);
        const TOC_TRACK_ENTRY* l__Entry = nullptr;
        for (UCHAR l__UCHAR__Entry = 0; l__UCHAR__Entry < l__Record.numberOfTracks; ++l__UCHAR__Entry)
            if (l__Record.tracks[l__UCHAR__Entry].trackNumber == l__LONG__Number)
                l__Entry = &l__Record.tracks[l__UCHAR__Entry];
        if (!l__Entry)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "%s(): the disc has no track %ld!!!", Verifier, l__LONG__Number);
        if (l__Entry->firstLBA != l__Track.m__LONG__Start || (l__Entry->isAudio != 0) != (l__Track.m__UCHAR__DataForm == DataFormAudio))
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "%s(): track %ld is %s at LBA %ld on the disc, the session has it %s at LBA %ld!!!", Verifier, l__LONG__Number,
                l__Entry->isAudio ? "audio" : "data", l__Entry->firstLBA, l__Track.m__UCHAR__DataForm == DataFormAudio ? "audio" : "data",
                l__Track.m__LONG__Start);
        LONG l__LONG__From = p__Layout.FirstAddressOf(l__Index);
        if (l__LONG__From < p__Layout.m__LONG__HeldFrom)
            l__LONG__From = p__Layout.m__LONG__HeldFrom;
        if (l__LONG__From < 0)
            l__LONG__From = 0;
        const LONG l__LONG__To = p__Layout.EndOf(l__Index);
        SORVAN_VERIFY_RESULT& l__Result = p__Results[l__Index];
        l__Result.trackNumber = static_cast<uint8_t>(l__LONG__Number);
        l__Result.isAudio = l__Entry->isAudio ? 1 : 0;
        l__Result.firstLBA = l__LONG__From;
        l__Result.sectors = l__LONG__To > l__LONG__From ? l__LONG__To - l__LONG__From : 0;
        l__Result.trackSectors = l__Entry->lastLBA - l__Entry->firstLBA + 1;
        l__Result.blockSize = l__Entry->isAudio ? 2352 : l__Entry->blockSize;
        l__LONGLONG__Total += l__Result.sectors;
    }

    std::unique_ptr<UCHAR[]> l__Disc(new (std::nothrow) UCHAR[GrabBufferLength]);
    std::unique_ptr<UCHAR[]> l__Source(new (std::nothrow) UCHAR[ChunkBlocks * RawSector]);
    if (!l__Disc || !l__Source)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "%s(): l__PUCHAR__Buffer == NULL!!!", Verifier);
    LONGLONG l__LONGLONG__Done = 0;
    DWORD l__DWORD__Timer = GetTickCount();
    size_t l__size__FirstDiffering = l__size__Tracks;

    for (size_t l__Index = 0; l__Index < l__size__Tracks; ++l__Index) {
        const SessionLayoutTrack& l__Track = p__Layout.m__Tracks[l__Index];
        SORVAN_VERIFY_RESULT& l__Result = p__Results[l__Index];
        const ULONG l__ULONG__BlockBytes = static_cast<ULONG>(l__Track.m__LONG__BlockSize);
        if (l__ULONG__BlockBytes == 0 || l__ULONG__BlockBytes > RawSector)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has %ld-byte blocks!!!", Verifier,
                static_cast<LONG>(l__Result.trackNumber), static_cast<LONG>(l__ULONG__BlockBytes));
        CSorvan_FileChain* l__Stream = l__Track.m__PCSorvan_FileChain;
        l__Stream->SeekToBegin();
        // The stream starts at the track's first index; what lies before
        // LBA 0 is not read from the disc.
        for (LONG l__LONG__Skip = l__Result.firstLBA - p__Layout.FirstAddressOf(l__Index); l__LONG__Skip > 0;) {
            const LONG l__LONG__Blocks = l__LONG__Skip < ChunkBlocks ? l__LONG__Skip : ChunkBlocks;
            l__Stream->Read(static_cast<ULONGLONG>(l__LONG__Blocks) * l__ULONG__BlockBytes, l__Source.get());
            l__LONG__Skip -= l__LONG__Blocks;
        }
        CSorvan_Md5Digest l__Md5;
        CSorvan_Sha256Digest l__Sha256;
        LONG l__LONG__Differing = 0;
        for (LONG l__LONG__Done = 0; l__LONG__Done < l__Result.sectors;) {
            const LONG l__LONG__Lba = l__Result.firstLBA + l__LONG__Done;
            const LONG l__LONG__Left = l__Result.sectors - l__LONG__Done;
            const LONG l__LONG__Blocks = l__LONG__Left < ChunkBlocks ? l__LONG__Left : ChunkBlocks;
            l__Stream->Read(static_cast<ULONGLONG>(l__LONG__Blocks) * l__ULONG__BlockBytes, l__Source.get());
            std::unique_ptr<BOOLEAN[]> l__Unread(new (std::nothrow) BOOLEAN[static_cast<size_t>(l__LONG__Blocks)]());
            if (!l__Unread)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "%s(): l__PUCHAR__Buffer == NULL!!!", Verifier);
            memset(l__Disc.get(), 0, GrabBufferLength);
            try {
                ReadCd(0, static_cast<ULONG>(l__LONG__Lba), static_cast<ULONG>(l__LONG__Blocks), 0, 1, 1, 3, 1, 0, l__Disc.get(),
                    GrabBufferLength);
            } catch (CSorvan_Exception* l__PCSorvan_Exception) {
                CSorvan_Exception::Discard(l__PCSorvan_Exception);
                LONG l__LONG__Reread = l__LONG__Lba;
                RaiseEvent(SORVAN_EVENT_CHUNK_REREAD, &l__LONG__Reread, nullptr);
                for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                    PUCHAR l__PUCHAR__At = l__Disc.get() + static_cast<size_t>(i) * RawSector;
                    try {
                        ReadCd(0, static_cast<ULONG>(l__LONG__Lba + i), 1, 0, 1, 1, 3, 1, 0, l__PUCHAR__At, RawSector);
                    } catch (CSorvan_Exception* l__PCSorvan_Block) {
                        CSorvan_Exception::Discard(l__PCSorvan_Block);
                        memset(l__PUCHAR__At, 0, RawSector);
                        l__Unread[i] = TRUE;
                    }
                }
            }
            for (LONG i = 0; i < l__LONG__Blocks; ++i) {
                const UCHAR* l__PUCHAR__Read = l__Disc.get() + static_cast<size_t>(i) * RawSector;
                const UCHAR* l__PUCHAR__Given = l__Source.get() + static_cast<size_t>(i) * l__ULONG__BlockBytes;
                const UserData l__Given = OfLayoutBlock(l__Track.m__UCHAR__DataForm, l__PUCHAR__Given);
                const UserData l__Read
                    = l__Track.m__UCHAR__DataForm == DataFormAudio ? UserData { 0, RawSector } : OfRawSector(l__PUCHAR__Read);
                if (!l__Unread[i] && l__Read.m__ULONG__Length) {
                    l__Md5.Update(l__PUCHAR__Read + l__Read.m__ULONG__Offset, l__Read.m__ULONG__Length);
                    l__Sha256.Update(l__PUCHAR__Read + l__Read.m__ULONG__Offset, l__Read.m__ULONG__Length);
                }
                if (l__Unread[i] && IsUnreadBlock(l__Track.m__UCHAR__DataForm, l__PUCHAR__Given))
                    continue;
                if (l__Unread[i] || l__Given.m__ULONG__Length == 0 || l__Read.m__ULONG__Length != l__Given.m__ULONG__Length
                    || memcmp(l__PUCHAR__Read + l__Read.m__ULONG__Offset, l__PUCHAR__Given + l__Given.m__ULONG__Offset,
                           l__Read.m__ULONG__Length)
                        != 0) {
                    if (l__LONG__Differing++ == 0)
                        l__Result.firstDifferingLBA = l__LONG__Lba + i;
                }
            }
            l__LONG__Done += l__LONG__Blocks;
            l__LONGLONG__Done += l__LONG__Blocks;
            if (m__BOOLEAN__IsCancel)
                CSorvan_Exception::Throw(EN_CANCELLED, 0, "%s(): Cancel set at LBA offset %ld!!!", Verifier, l__LONG__Lba);
            if (p__ULONG__ProgressIntervalSeconds != 0) {
                const DWORD l__DWORD__Now = GetTickCount();
                if (l__DWORD__Now - l__DWORD__Timer > p__ULONG__ProgressIntervalSeconds * 1000u
                    || l__LONGLONG__Done == l__LONGLONG__Total) {
                    l__DWORD__Timer = l__DWORD__Now;
                    RaiseEvent(SORVAN_EVENT_VERIFY_PROGRESS, &l__LONGLONG__Total, &l__LONGLONG__Done);
                }
            }
        }
        l__Md5.Finish(l__Result.md5);
        l__Sha256.Finish(l__Result.sha256);
        l__Result.differingSectors = l__LONG__Differing;
        if (l__LONG__Differing && l__size__FirstDiffering == l__size__Tracks)
            l__size__FirstDiffering = l__Index;
    }
    if (l__size__FirstDiffering < l__size__Tracks && p__BOOLEAN__Throw) {
        const SORVAN_VERIFY_RESULT& l__Result = p__Results[l__size__FirstDiffering];
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "%s(): track %ld differs from its source in %ld of %ld sectors, the first at LBA %ld!!!", Verifier,
            static_cast<LONG>(l__Result.trackNumber), static_cast<LONG>(l__Result.differingSectors), static_cast<LONG>(l__Result.sectors),
            static_cast<LONG>(l__Result.firstDifferingLBA));
    }
}
