// Verify: a track read back and compared with its source stream, chunk by
// chunk. The track ends where it was burned (ExactLastLba); the source is
// padded with zeros to whole sectors. A chunk that fails to read is read
// again block by block; a block that still fails counts as differing. The
// MD5 and SHA-256 are those of the compared sectors as read.

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/CSorvan_Md5Digest.h"
#include "grabbing/CSorvan_Sha256Digest.h"
#include "grabbing/GrabbingSupport.h"
#include "platform/Clock.h"
#include "streams/CSorvan_FileChain.h"

using namespace sorvan;

namespace {

// Reads blocks of the track into the buffer: user data of a CD track
// (2048, 2324 or 2352 bytes), 2048-byte blocks of a DVD.
void ReadBlocks(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__IsDvd, LONG p__LONG__Lba, LONG p__LONG__Blocks,
    PUCHAR p__PUCHAR__Buffer, ULONG p__ULONG__Length)
{
    if (p__BOOLEAN__IsDvd)
        p__Handle.Read10(p__PUCHAR__Buffer, p__ULONG__Length, static_cast<ULONG>(p__LONG__Lba), static_cast<ULONG>(p__LONG__Blocks));
    else
        p__Handle.ReadCd(0, static_cast<ULONG>(p__LONG__Lba), static_cast<ULONG>(p__LONG__Blocks), 0, 0, 1, 0, 0, 0, p__PUCHAR__Buffer,
            p__ULONG__Length);
}

// The two digests of what was read, made on a thread of their own while the
// next chunk is read: a drive's read then hides their cost. One chunk waits
// at most; the thread ends with the object, on every way out.
class DigestWorker {
public:
    DigestWorker()
        : m__Thread([this] { Run(); })
    {
    }
    ~DigestWorker()
    {
        {
            std::lock_guard<std::mutex> l__Guard(m__Mutex);
            m__Stop = true;
        }
        m__Changed.notify_all();
        m__Thread.join();
    }
    DigestWorker(const DigestWorker&) = delete;
    DigestWorker& operator=(const DigestWorker&) = delete;

    // Hands over a copy of the bytes once the chunk before is digested.
    void Add(const UCHAR* p__Data, size_t p__Length)
    {
        std::unique_lock<std::mutex> l__Lock(m__Mutex);
        m__Changed.wait(l__Lock, [this] { return !m__Queued; });
        m__Next.assign(p__Data, p__Data + p__Length);
        m__Queued = true;
        l__Lock.unlock();
        m__Changed.notify_all();
    }
    // Waits for the last chunk and gives the digests.
    void Finish(uint8_t p__Md5[16], uint8_t p__Sha256[32])
    {
        std::unique_lock<std::mutex> l__Lock(m__Mutex);
        m__Changed.wait(l__Lock, [this] { return !m__Queued && !m__Busy; });
        m__Md5.Finish(p__Md5);
        m__Sha256.Finish(p__Sha256);
    }

private:
    void Run()
    {
        std::vector<UCHAR> l__Chunk;
        for (;;) {
            {
                std::unique_lock<std::mutex> l__Lock(m__Mutex);
                m__Busy = false;
                m__Changed.notify_all();
                m__Changed.wait(l__Lock, [this] { return m__Queued || m__Stop; });
                if (!m__Queued)
                    return;
                l__Chunk.swap(m__Next);
                m__Queued = false;
                m__Busy = true;
            }
            m__Changed.notify_all();
            m__Md5.Update(l__Chunk.data(), l__Chunk.size());
            m__Sha256.Update(l__Chunk.data(), l__Chunk.size());
        }
    }

    std::mutex m__Mutex;
    std::condition_variable m__Changed;
    std::vector<UCHAR> m__Next;
    bool m__Queued = false;
    bool m__Busy = false;
    bool m__Stop = false;
    CSorvan_Md5Digest m__Md5;
    CSorvan_Sha256Digest m__Sha256;
    std::thread m__Thread;
};

} // namespace

void CSorvan_CdvdBurnerGrabber::VerifyTrack(UCHAR p__UCHAR__TrackNumber, CSorvan_FileChain* p__PCSorvan_FileChain__Source,
    ULONG p__ULONG__ProgressIntervalSeconds, SORVAN_VERIFY_RESULT* p__Result, BOOLEAN p__BOOLEAN__Throw, LONG p__LONG__FirstLba)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    memset(p__Result, 0, sizeof(*p__Result));
    p__Result->firstDifferingLBA = -1;
    TestUnitReady();
    m__BOOLEAN__IsCancel = 0;
    RestoreErrorRecoveryDefaults();
    TOC_INFORMATION l__Record;
    ReadTOCInformation(&l__Record);
    // The record holds a DVD as one track over the whole disc: the track
    // asked for is the drive's, as its track information gives it (up to
    // its last recorded address where that is known).
    if (l__Record.medium == 1 && p__UCHAR__TrackNumber != 0) {
        UCHAR l__UCHAR__Info[36];
        memset(l__UCHAR__Info, 0, sizeof(l__UCHAR__Info));
        ReadTrackInformation(l__UCHAR__Info, sizeof(l__UCHAR__Info), 1, p__UCHAR__TrackNumber);
        auto l__Be32 = [&](size_t p__At) {
            return static_cast<LONG>(static_cast<ULONG>(l__UCHAR__Info[p__At]) << 24 | static_cast<ULONG>(l__UCHAR__Info[p__At + 1]) << 16
                | static_cast<ULONG>(l__UCHAR__Info[p__At + 2]) << 8 | l__UCHAR__Info[p__At + 3]);
        };
        TOC_TRACK_ENTRY l__Entry = l__Record.tracks[0];
        l__Entry.firstLBA = l__Be32(8);
        l__Entry.lastLBA = (l__UCHAR__Info[7] & 0x02) ? l__Be32(28) : l__Be32(8) + l__Be32(24) - 1;
        l__Entry.blockSize = 2048;
        l__Entry.isAudio = 0;
        if (p__UCHAR__TrackNumber > 100)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "CSorvan_CdvdBurnerGrabber::VerifyTrack(): Track number %ld exceeds TOC tracks %ld!!!",
                static_cast<LONG>(p__UCHAR__TrackNumber), 100L);
        l__Record.tracks[p__UCHAR__TrackNumber - 1] = l__Entry;
        if (l__Record.numberOfTracks < p__UCHAR__TrackNumber)
            l__Record.numberOfTracks = p__UCHAR__TrackNumber;
    }
    if (p__UCHAR__TrackNumber == 0 || p__UCHAR__TrackNumber > l__Record.numberOfTracks)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::VerifyTrack(): Track number %ld exceeds TOC tracks %ld!!!",
            static_cast<LONG>(p__UCHAR__TrackNumber), static_cast<LONG>(l__Record.numberOfTracks));
    TOC_TRACK_ENTRY& l__Track = l__Record.tracks[p__UCHAR__TrackNumber - 1];
    // A source that starts within the track (an image grown in place after
    // the old volume) is compared from there.
    if (p__LONG__FirstLba > l__Track.firstLBA && p__LONG__FirstLba <= l__Track.lastLBA)
        l__Track.firstLBA = p__LONG__FirstLba;
    const BOOLEAN l__BOOLEAN__IsDvd = l__Record.medium == 1;
    const ULONG l__ULONG__SectorBytes = l__BOOLEAN__IsDvd ? 2048 : static_cast<ULONG>(l__Track.blockSize);
    if (l__ULONG__SectorBytes == 0)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): LB size %ld is unsupported!!!",
            static_cast<LONG>(l__Track.blockSize));
    const LONG l__LONG__Last = ExactLastLba(&l__Record, p__UCHAR__TrackNumber, TRUE);

    ULONGLONG l__ULONGLONG__SourceBytes = 0;
    p__PCSorvan_FileChain__Source->SeekToBegin();
    p__PCSorvan_FileChain__Source->GetSizeInUCHARs(&l__ULONGLONG__SourceBytes);
    const LONGLONG l__LONGLONG__Sectors
        = static_cast<LONGLONG>((l__ULONGLONG__SourceBytes + l__ULONG__SectorBytes - 1) / l__ULONG__SectorBytes);
    const LONGLONG l__LONGLONG__TrackSectors = static_cast<LONGLONG>(l__LONG__Last) - l__Track.firstLBA + 1;
    if (l__LONGLONG__Sectors > 0x7FFFFFFFLL)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::VerifyTrack(): the source has %I64d sectors, more than a disc holds!!!", l__LONGLONG__Sectors);
    p__Result->trackNumber = p__UCHAR__TrackNumber;
    p__Result->isAudio = l__Track.isAudio ? 1 : 0;
    p__Result->runOutLeftOut = static_cast<uint8_t>(l__Track.lastLBA - l__LONG__Last);
    p__Result->firstLBA = l__Track.firstLBA;
    p__Result->sectors = static_cast<int32_t>(l__LONGLONG__Sectors);
    p__Result->trackSectors = static_cast<int32_t>(l__LONGLONG__TrackSectors);
    p__Result->blockSize = static_cast<int32_t>(l__ULONG__SectorBytes);

    const LONG l__LONG__ChunkBlocks = static_cast<LONG>(ChunkLimit(m__ULONG__MaxTransferInUCHARs) / l__ULONG__SectorBytes);
    std::unique_ptr<UCHAR[]> l__Disc(new (std::nothrow) UCHAR[GrabBufferLength]);
    std::unique_ptr<UCHAR[]> l__Source(new (std::nothrow) UCHAR[GrabBufferLength]);
    if (!l__Disc || !l__Source)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): l__PUCHAR__Buffer == NULL!!!");
    std::unique_ptr<DigestWorker> l__Digests;
    try {
        l__Digests.reset(new DigestWorker());
    } catch (const std::exception&) {
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): the digest thread cannot be started!!!");
    }
    LONGLONG l__LONGLONG__Total = l__LONGLONG__Sectors;
    LONGLONG l__LONGLONG__Done = 0;
    DWORD l__DWORD__Timer = GetTickCount();
    ULONGLONG l__ULONGLONG__SourceLeft = l__ULONGLONG__SourceBytes;
    LONGLONG l__LONGLONG__Differing = 0;
    auto l__Differs = [&](LONG p__LONG__Lba) {
        if (l__LONGLONG__Differing++ == 0)
            p__Result->firstDifferingLBA = p__LONG__Lba;
    };

    while (l__LONGLONG__Done < l__LONGLONG__Sectors) {
        const LONG l__LONG__Lba = static_cast<LONG>(l__Track.firstLBA + l__LONGLONG__Done);
        const LONGLONG l__LONGLONG__Left = l__LONGLONG__Sectors - l__LONGLONG__Done;
        const LONG l__LONG__Blocks = static_cast<LONG>(l__LONGLONG__Left < l__LONG__ChunkBlocks ? l__LONGLONG__Left : l__LONG__ChunkBlocks);
        const ULONG l__ULONG__Bytes = static_cast<ULONG>(l__LONG__Blocks) * l__ULONG__SectorBytes;
        memset(l__Source.get(), 0, l__ULONG__Bytes);
        const ULONGLONG l__ULONGLONG__Take = l__ULONGLONG__SourceLeft < l__ULONG__Bytes ? l__ULONGLONG__SourceLeft : l__ULONG__Bytes;
        if (l__ULONGLONG__Take)
            p__PCSorvan_FileChain__Source->Read(l__ULONGLONG__Take, l__Source.get());
        l__ULONGLONG__SourceLeft -= l__ULONGLONG__Take;

        // The blocks the track has of this chunk, read whole or one by one.
        memset(l__Disc.get(), 0, l__ULONG__Bytes);
        const LONGLONG l__LONGLONG__OnTrack = l__LONGLONG__TrackSectors - l__LONGLONG__Done;
        const LONG l__LONG__Readable = static_cast<LONG>(l__LONGLONG__OnTrack <= 0 ? 0
                : l__LONGLONG__OnTrack < l__LONG__Blocks                           ? l__LONGLONG__OnTrack
                                                                                   : l__LONG__Blocks);
        std::unique_ptr<BOOLEAN[]> l__Unread(new (std::nothrow) BOOLEAN[static_cast<size_t>(l__LONG__Blocks)]());
        if (!l__Unread)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): l__PUCHAR__Buffer == NULL!!!");
        for (LONG i = l__LONG__Readable; i < l__LONG__Blocks; ++i)
            l__Unread[i] = TRUE;
        if (l__LONG__Readable > 0) {
            try {
                ReadBlocks(*this, l__BOOLEAN__IsDvd, l__LONG__Lba, l__LONG__Readable, l__Disc.get(), GrabBufferLength);
            } catch (CSorvan_Exception* l__PCSorvan_Exception) {
                CSorvan_Exception::Discard(l__PCSorvan_Exception);
                LONG l__LONG__Reread = l__LONG__Lba;
                RaiseEvent(SORVAN_EVENT_CHUNK_REREAD, &l__LONG__Reread, nullptr);
                for (LONG i = 0; i < l__LONG__Readable; ++i) {
                    PUCHAR l__PUCHAR__At = l__Disc.get() + static_cast<size_t>(i) * l__ULONG__SectorBytes;
                    try {
                        ReadBlocks(*this, l__BOOLEAN__IsDvd, l__LONG__Lba + i, 1, l__PUCHAR__At, l__ULONG__SectorBytes);
                    } catch (CSorvan_Exception* l__PCSorvan_Block) {
                        CSorvan_Exception::Discard(l__PCSorvan_Block);
                        memset(l__PUCHAR__At, 0, l__ULONG__SectorBytes);
                        l__Unread[i] = TRUE;
                    }
                }
            }
        }
        for (LONG i = 0; i < l__LONG__Blocks; ++i) {
            const size_t l__Offset = static_cast<size_t>(i) * l__ULONG__SectorBytes;
            if (l__Unread[i] || memcmp(l__Disc.get() + l__Offset, l__Source.get() + l__Offset, l__ULONG__SectorBytes) != 0)
                l__Differs(l__LONG__Lba + i);
        }
        try {
            l__Digests->Add(l__Disc.get(), l__ULONG__Bytes);
        } catch (const std::bad_alloc&) {
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): l__PUCHAR__Buffer == NULL!!!");
        }
        l__LONGLONG__Done += l__LONG__Blocks;
        if (m__BOOLEAN__IsCancel)
            CSorvan_Exception::Throw(
                EN_CANCELLED, 0, "CSorvan_CdvdBurnerGrabber::VerifyTrack(): Cancel set at LBA offset %ld!!!", l__LONG__Lba);
        if (p__ULONG__ProgressIntervalSeconds != 0) {
            const DWORD l__DWORD__Now = GetTickCount();
            if (l__DWORD__Now - l__DWORD__Timer > p__ULONG__ProgressIntervalSeconds * 1000u || l__LONGLONG__Done == l__LONGLONG__Sectors) {
                l__DWORD__Timer = l__DWORD__Now;
                RaiseEvent(SORVAN_EVENT_VERIFY_PROGRESS, &l__LONGLONG__Total, &l__LONGLONG__Done);
            }
        }
    }
    l__Digests->Finish(p__Result->md5, p__Result->sha256);
    p__Result->differingSectors = static_cast<int32_t>(l__LONGLONG__Differing);
    if (l__LONGLONG__Differing && p__BOOLEAN__Throw)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_CdvdBurnerGrabber::VerifyTrack(): track %ld differs from its source in %ld of %ld sectors, the first at LBA %ld!!!",
            static_cast<LONG>(p__UCHAR__TrackNumber), static_cast<LONG>(l__LONGLONG__Differing), static_cast<LONG>(l__LONGLONG__Sectors),
            static_cast<LONG>(p__Result->firstDifferingLBA));
}
