#pragma once
// One source read once for several consumers: an image, a file or a pipe
// burned to several drives at the same time. The source chain is read into
// a ring of bytes, and each consumer reads its own tap, a stream link that
// delivers the source's bytes from the first on.
//
// The ring keeps what the slowest live tap has not read yet. A tap that
// needs bytes the ring does not hold yet reads them from the source itself
// (one tap at a time, outside the lock, straight into the ring's free
// space); the taps copy what the ring holds outside the lock too, each at
// the same time as the others. A tap ahead of the others waits while the
// ring is full, so that a slow consumer holds the others back only as far
// as the ring (and each consumer's own cache) allows. A consumer that stops early detaches its
// tap, which then holds nobody back. A failure to read the source fails
// every tap that needs the bytes it did not deliver.
//
// The source chain is not owned and must outlive the fan-out; the taps are
// owned by the fan-out and are read by one thread each.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/CSorvan_Object.h"
#include "streams/CSorvan_File.h"
#include "streams/CSorvan_FileChain.h"
#include "sorvan.h"

class CSorvan_FanOutSource : public CSorvan_Object {
public:
    // Taps 1..64; the ring holds ringSize bytes (at least one read's worth).
    CSorvan_FanOutSource(PCSorvan_FileChain p__PCSorvan_FileChain__Source, LONG p__LONG__Taps, ULONG p__ULONG__RingSizeInUCHARs);
    ~CSorvan_FanOutSource() override;

    CSorvan_FanOutSource(const CSorvan_FanOutSource&) = delete;
    CSorvan_FanOutSource& operator=(const CSorvan_FanOutSource&) = delete;

    static constexpr LONG MaxTaps = 64;
    static constexpr ULONG DefaultRingSizeInUCHARs = 32u << 20;

    LONG GetTapCount() const { return static_cast<LONG>(m__Taps.size()); }
    // The link of one consumer, for a chain of its own; NULL for an index
    // out of range.
    PCSorvan_File GetTap(LONG p__LONG__Index);
    // The consumer is done with its tap (finished, failed or cancelled): the
    // tap no longer holds the ring, and reading it fails.
    void Detach(LONG p__LONG__Index);
    ULONGLONG GetSizeInUCHARs() const { return m__ULONGLONG__SizeInUCHARs; }
    // The bytes read from the source so far: every byte is read once.
    ULONGLONG GetSourceUCHARsRead();
    // The block the source is laid out to be written at (an image built for
    // a start block), -1 when it is not; every consumer's burn starts there.
    void SetLaidOutStartBlock(LONGLONG p__LONGLONG__Block) { m__LONGLONG__LaidOutStartBlock = p__LONGLONG__Block; }
    LONGLONG GetLaidOutStartBlock() const { return m__LONGLONG__LaidOutStartBlock; }

    // Objects the fan-out releases after its taps: the chain it reads and
    // its link, when the fan-out made them for a file or a pipe.
    void TakeOwnership(CSorvan_Object* p__PCSorvan_Object__Chain, CSorvan_Object* p__PCSorvan_Object__Link)
    {
        m__PCSorvan_Object__OwnedChain = p__PCSorvan_Object__Chain;
        m__PCSorvan_Object__OwnedLink = p__PCSorvan_Object__Link;
    }
    // What TakeOwnership gave as the chain: the description of a source
    // made of more than one stream (a session's tracks), for its consumers.
    CSorvan_Object* GetOwnedChain() const { return m__PCSorvan_Object__OwnedChain; }

    // The caller's value of a fan-out and back; FromLiveHandle only for a
    // fan-out given out and not yet destroyed.
    static PVOID ToHandle(CSorvan_FanOutSource* p__FanOut) { return static_cast<CSorvan_Object*>(p__FanOut); }
    static CSorvan_FanOutSource* FromLiveHandle(PVOID p__PVOID__Handle);

private:
    class Tap : public CSorvan_File {
    public:
        Tap(CSorvan_FanOutSource& p__Owner, LONG p__LONG__Index, ULONGLONG p__ULONGLONG__Size);
        void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
        BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }
        PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

    private:
        CSorvan_FanOutSource& m__Owner;
        LONG m__LONG__Index;
    };

    struct TapState {
        Tap* m__Tap = nullptr;
        ULONGLONG m__ULONGLONG__Position = 0;
        bool m__bool__Attached = true;
        bool m__bool__Copying = false; // copies from the ring outside the lock
    };

    void ReadFor(LONG p__LONG__Index, ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer);
    // The oldest byte a live tap still needs, or one that copies still
    // reads (the end when there is none).
    ULONGLONG LowestPositionLocked() const;
    [[noreturn]] void ThrowSourceFailureLocked(LONG p__LONG__Index) const;

    PCSorvan_FileChain m__PCSorvan_FileChain__Source;
    CSorvan_Object* m__PCSorvan_Object__OwnedChain = nullptr;
    CSorvan_Object* m__PCSorvan_Object__OwnedLink = nullptr;
    ULONGLONG m__ULONGLONG__SizeInUCHARs;
    LONGLONG m__LONGLONG__LaidOutStartBlock = -1;
    std::vector<UCHAR> m__Ring;
    std::vector<TapState> m__Taps;

    std::mutex m__Mutex;
    std::condition_variable m__Changed;
    ULONGLONG m__ULONGLONG__End = 0; // bytes of the source in the ring or read past
    bool m__bool__Reading = false;   // a tap reads the source outside the lock
    bool m__bool__SourceFailed = false;
    LONG m__LONG__FailureStatus = EN_SUCCESS;
    std::string m__string__FailureText;
};
typedef CSorvan_FanOutSource* PCSorvan_FanOutSource;
