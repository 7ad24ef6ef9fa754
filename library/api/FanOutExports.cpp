// One source burned to several drives at once: a fan-out reads an image
// tree, a file or a pipe once and hands each drive's burn a tap of its own
// (ordinals 4400 to 4404). The caller runs one burn per drive, each on a
// thread of its own, and releases the fan-out with Sorvan_Destroy after the
// burns have returned.
//
// A whole session goes the same way (4415 to 4418): the streams of its
// tracks are read one after the other as one source, and each drive's burn
// cuts its tap into the tracks again, one slice per track.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/CSorvan_Exception.h"
#include "core/CSorvan_ObjectRegister.h"
#include "core/ExportBoundary.h"
#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "recording/WriteParameterSets.h"
#include "sorvan.h"
#include "device/SessionLayout.h"
#include "grabbing/GrabbedImageSession.h"
#include "recording/CdTextPacks.h"
#include "recording/CueSheet.h"
#include "recording/SessionTrackList.h"
#include "recording/UserCueSession.h"
#include "streams/CSorvan_ChainFile.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FanOutSource.h"
#include "streams/CSorvan_SliceFile.h"

namespace {

// The result is in bytes. The exports call this before they open a file or a pipe, so a refused
// size leaves nothing to release.
ULONG RingSize(int32_t p__LONG__RingSizeInMB, PCSTR p__PCSTR__Export)
{
    // Zero stands for the default and has to be tested first, since the range check below would
    // refuse it.
    if (p__LONG__RingSizeInMB == 0)
        return CSorvan_FanOutSource::DefaultRingSizeInUCHARs;
    // Negative sizes fall under the lower limit. The upper limit also keeps the shift below within
    // 32 bits: 4096 shifted by 20 would wrap to 0, while 1024 gives 1073741824 and fits.
    if (p__LONG__RingSizeInMB < 1 || p__LONG__RingSizeInMB > 1024)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): ringSizeInMB is %ld, from 1 to 1024 (0: 32) are possible!!!",
            p__PCSTR__Export, static_cast<LONG>(p__LONG__RingSizeInMB));
    // Megabytes to bytes: 32 becomes 33554432. The cast comes before the shift, so that the shift
    // works on an unsigned value.
    return static_cast<ULONG>(p__LONG__RingSizeInMB) << 20;
}

// Gives the new fan-out to the caller: known to the register first, so that
// Sorvan_Destroy releases it.
void HandOut(CSorvan_FanOutSource* p__FanOut, void** p__PPVOID__FanOut)
{
    // When the register cannot take the handle, the fan-out is deleted here with all it owns.
    // Callers must therefore have called TakeOwnership before, and must not touch the fan-out or
    // its parts once this has thrown.
    if (!CSorvan_ObjectRegister::Add(CSorvan_FanOutSource::ToHandle(p__FanOut), CSorvan_ObjectKind::FanOut)) {
        delete p__FanOut;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    *p__PPVOID__FanOut = CSorvan_FanOutSource::ToHandle(p__FanOut);
}

// Has to run before any other step of a create export: it clears the caller's variable, so that
// after a later failure the caller finds NULL there and not an old value it might destroy.
void RequireTarget(void** p__PPVOID__FanOut, PCSTR p__PCSTR__Export)
{
    if (!p__PPVOID__FanOut)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fanOut == NULL!!!", p__PCSTR__Export);
    *p__PPVOID__FanOut = nullptr;
}

// A fan-out over one stream link of its own, in an image builder of its own
// (as the single-drive burns hold a file or a pipe); the fan-out releases
// both.
void CreateOverLink(PCSorvan_File p__PCSorvan_File, int32_t p__LONG__Consumers, ULONG p__ULONG__RingSize, void** p__PPVOID__FanOut)
{
    // The function takes over the stream link from the moment it is called: every failing path
    // below deletes it, so the exports do not release it after a throw.
    PCSorvan_ISO9660FileTree l__Chain = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
    if (!l__Chain) {
        delete p__PCSorvan_File;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    CSorvan_FanOutSource* l__FanOut = nullptr;
    // Both steps can throw while the link and the chain still belong to nobody else; the catch
    // block covers exactly the stretch until the fan-out takes them.
    try {
        l__Chain->AddChainTail(p__PCSorvan_File);
        l__FanOut = new (std::nothrow) CSorvan_FanOutSource(l__Chain, p__LONG__Consumers, p__ULONG__RingSize);
    } catch (CSorvan_Exception*) {
        // Link and chain are deleted one by one, because a chain does not release the links that
        // were added to it.
        delete p__PCSorvan_File;
        delete l__Chain;
        throw;
    }
    // The non-throwing new reports a full heap as a null pointer, which the catch block above
    // never sees; the same two objects need releasing here.
    if (!l__FanOut) {
        delete p__PCSorvan_File;
        delete l__Chain;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    // This must come before HandOut: if registering fails, HandOut deletes only the fan-out, and
    // link and chain are released then because the fan-out already owns them.
    l__FanOut->TakeOwnership(static_cast<CSorvan_FileTree*>(l__Chain), p__PCSorvan_File);
    HandOut(l__FanOut, p__PPVOID__FanOut);
}

// What the consumers of a session fan-out burn: a laid-out CD session (a
// cue sheet's, a grabbed CD's), a grabbed DVD's parts or a caller's track
// list, and the one chain the fan-out reads, every track's stream in
// order. The fan-out owns it.
class FanOutSession : public CSorvan_Object {
public:
    // Decides which fields below are filled and how a consumer burns them: Layout goes to
    // SessionAtOnceFromLayout, Dvd to TrackAtOnce with its single slice, TrackList to
    // SessionAtOnce with a copy of the list.
    enum class Kind { Layout, Dvd, TrackList };

    FanOutSession() = default;
    ~FanOutSession() override
    {
        // The links wrap chains that belong to the layouts, the DVD image or the track streams.
        // The destructor body runs before the members are destroyed, so the links go while the
        // chains they refer to still exist.
        for (PCSorvan_ChainFile l__Link : m__Links)
            delete l__Link;
        // Destroy needs the list and its count, so it has to run while the list is still there.
        // The list is set just before its streams are made: a null list means no streams, and a
        // list whose streams failed half-way is still cleaned up.
        if (m__TrackList)
            m__Streams.Destroy(m__TrackList.get(), m__TrackList->trackCount);
    }
    // The links are raw pointers deleted by the destructor; a copy would delete them a second
    // time.
    FanOutSession(const FanOutSession&) = delete;
    FanOutSession& operator=(const FanOutSession&) = delete;

    // The tracks' streams joined, the sizes each consumer's slices take.
    void Join(const std::vector<CSorvan_FileChain*>& p__Tracks)
    {
        // The order of the tracks passed in is the order the source is read in, and the order of
        // the sizes. Tracks of 3000 and 5000 bytes give the sizes 3000 and 5000, and each consumer
        // cuts its tap after 3000 bytes. It is called once per session, when all the layouts are
        // complete, because it ends by rewinding the whole chain.
        for (CSorvan_FileChain* l__Track : p__Tracks) {
            PCSorvan_ChainFile l__Link = new (std::nothrow) CSorvan_ChainFile(l__Track);
            if (!l__Link)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            // Recorded before the next steps, so that the destructor releases the link when a
            // later track fails.
            m__Links.push_back(l__Link);
            m__Whole.AddChainTail(l__Link);
            // Kept in step with the links: entry n is the size of track n, and the consumers build
            // slice n from it.
            m__Sizes.push_back(l__Link->GetSizeInUCHARs());
        }
        // A chain built link by link stands at its last link: reading
        // starts from the first.
        m__Whole.SeekToBegin();
    }

    // The default serves cue sheets and grabbed CDs, whose fills leave it as it is; the DVD and
    // track list fills set their own value.
    Kind m__Kind = Kind::Layout;
    // Holds the cue sheet's session or the first session of a grabbed CD. The consumers' burns use
    // it at the same time from their own threads and reach it through a const pointer.
    sorvan::SessionLayout m__Layout;
    // The later sessions of a grabbed CD, burned after the first.
    std::vector<std::unique_ptr<sorvan::SessionLayout>> m__LaterSessions;
    // Filled for Kind::Dvd only. Its parts form a single chain, so m__Sizes then has one entry.
    sorvan::GrabbedDvdImage m__Dvd;
    // A track list: the fan-out's own copy with its streams, the whole
    // pre-gaps of the options (when given) and the CD-TEXT packs.
    std::unique_ptr<SESSION_AT_ONCE_TRACK_LIST> m__TrackList;
    // Filled from the track list's own copy and released through it by the destructor.
    sorvan::SessionTrackStreams m__Streams;
    BOOLEAN m__BOOLEAN__IsXA = FALSE;
    // Tells whether the array below was filled from the options. Without options the burn is given
    // a null pointer, not an array of zeros, which would read as gaps of length zero.
    BOOLEAN m__BOOLEAN__Pregaps = FALSE;
    LONG m__LONG__Pregaps[SORVAN_MAX_SESSION_TRACKS] = {};
    // Empty means no CD-TEXT. Otherwise the length is a whole number of packs, since the burn
    // divides it by the size of one pack to get their count.
    std::vector<UCHAR> m__Packs;
    // One entry per track over all sessions; a grabbed CD's later sessions follow those of the
    // first.
    std::vector<ULONGLONG> m__Sizes;
    // The fan-out reads through the address of this member, so the session must stay where it is
    // on the heap for as long as the fan-out lives.
    CSorvan_FileChain m__Whole;

private:
    std::vector<PCSorvan_ChainFile> m__Links;
};

// A fan-out over a session the caller's fill lays out; the fan-out owns it.
template <typename Fill>
void CreateOverSession(int32_t p__LONG__Consumers, ULONG p__ULONG__RingSize, void** p__PPVOID__FanOut, Fill&& p__Fill)
{
    // On the heap because the fan-out goes on reading it after this call has returned.
    FanOutSession* l__Session = new (std::nothrow) FanOutSession();
    if (!l__Session)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    CSorvan_FanOutSource* l__FanOut = nullptr;
    try {
        // The fill must have joined the tracks when it returns: the fan-out is constructed over
        // the finished and rewound chain.
        p__Fill(*l__Session);
        l__FanOut = new (std::nothrow) CSorvan_FanOutSource(&l__Session->m__Whole, p__LONG__Consumers, p__ULONG__RingSize);
    } catch (CSorvan_Exception*) {
        // Deleting the session also releases whatever a fill that stopped half-way had opened. The
        // library throws its exceptions as pointers, and the plain throw passes the same one on to
        // the export boundary.
        delete l__Session;
        throw;
    }
    if (!l__FanOut) {
        delete l__Session;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    // The second argument is null because the session releases its own links. As in
    // CreateOverLink, ownership passes before HandOut, which deletes only the fan-out when it
    // fails.
    l__FanOut->TakeOwnership(l__Session, nullptr);
    HandOut(l__FanOut, p__PPVOID__FanOut);
}

// Gives the chains in track order. They stay the property of the layout, which has to outlive all
// uses of the result.
std::vector<CSorvan_FileChain*> StreamsOf(const sorvan::SessionLayout& p__Layout)
{
    std::vector<CSorvan_FileChain*> l__Streams;
    for (const sorvan::SessionLayoutTrack& l__Track : p__Layout.m__Tracks)
        l__Streams.push_back(l__Track.m__PCSorvan_FileChain);
    return l__Streams;
}

// One consumer's tracks: a slice of its tap per track, each in a chain of
// its own; what Make made is released with the object, also when Make
// fails half-way.
class ConsumerTracks {
public:
    ConsumerTracks() = default;
    // A slice gets a length but no offset: its track starts wherever the shared tap stands. The
    // burn therefore has to read the slices in order and each to its end. With sizes of 3000 and
    // 5000, the second slice starts at byte 3000 only when the first has been read completely.
    void Make(PCSorvan_File p__PCSorvan_File__Tap, const std::vector<ULONGLONG>& p__Sizes)
    {
        for (ULONGLONG l__ULONGLONG__Size : p__Sizes) {
            PCSorvan_SliceFile l__Slice = new (std::nothrow) CSorvan_SliceFile(p__PCSorvan_File__Tap, l__ULONGLONG__Size);
            if (!l__Slice)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            // Stored at once, so that the destructor finds the slice if the chain below cannot be
            // made.
            m__Slices.push_back(l__Slice);
            PCSorvan_ISO9660FileTree l__Chain = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
            if (!l__Chain)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            m__Chains.push_back(l__Chain);
            l__Chain->AddChainTail(l__Slice);
        }
    }
    // The chains go first, as they refer to the slices. The tap under the slices is left alone: it
    // belongs to the fan-out.
    ~ConsumerTracks()
    {
        for (PCSorvan_ISO9660FileTree l__Chain : m__Chains)
            delete l__Chain;
        for (PCSorvan_SliceFile l__Slice : m__Slices)
            delete l__Slice;
    }
    // Copies would delete the same slices and chains twice.
    ConsumerTracks(const ConsumerTracks&) = delete;
    ConsumerTracks& operator=(const ConsumerTracks&) = delete;

    // Builds a new vector because one of derived pointers cannot be passed as one of base
    // pointers. The chains in it are valid only as long as this object is.
    std::vector<CSorvan_FileChain*> Streams() const { return std::vector<CSorvan_FileChain*>(m__Chains.begin(), m__Chains.end()); }

private:
    std::vector<PCSorvan_SliceFile> m__Slices;
    std::vector<PCSorvan_ISO9660FileTree> m__Chains;
};

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromTree(
    void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError, void* tree, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromTree";
        RequireTarget(fanOut, l__Export);
        // The tree stays the caller's: there is no TakeOwnership here, unlike in the other create
        // exports. It must remain alive until the fan-out has been destroyed.
        PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(tree);
        if (!l__Tree)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): tree is not a live file tree!!!", l__Export);
        // A constructor that throws leaves nothing to clean up here, since the tree is not ours
        // and new frees its own memory.
        CSorvan_FanOutSource* l__FanOut = new (std::nothrow) CSorvan_FanOutSource(l__Tree, consumers, RingSize(ringSizeInMB, l__Export));
        if (!l__FanOut)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        // A built image points its file system at the block it was built
        // for: each drive's burn must start there, as a burn of the tree does.
        if (l__Tree->GetIsImageBuild())
            l__FanOut->SetLaidOutStartBlock(static_cast<LONGLONG>(l__Tree->GetStartBlock()));
        // Last, so that the start block is set before the caller can pass the handle to a burn.
        HandOut(l__FanOut, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromFile(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* fileName, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromFile";
        RequireTarget(fanOut, l__Export);
        if (!fileName)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fileName == NULL!!!", l__Export);
        // Checked before the file is opened, so that a bad ring size has no open file to release.
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        PCSorvan_File l__File = new (std::nothrow) CSorvan_DiskFile(fileName);
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        // From here the file is CreateOverLink's to release, whether it succeeds or throws.
        CreateOverLink(l__File, consumers, l__ULONG__Ring, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromPipe(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    void* pipeHandle, uint32_t sizeLow, uint32_t sizeHigh, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromPipe";
        RequireTarget(fanOut, l__Export);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. High 1 and low 0 give 4294967296 bytes.
        const ULONGLONG l__ULONGLONG__Size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
        // As the single-drive pipe burn: the caller's descriptor is wrapped
        // over a duplicate and never touched itself.
        HANDLE l__HANDLE__Caller = DuplicateDescriptorHandle(reinterpret_cast<intptr_t>(pipeHandle));
        if (l__HANDLE__Caller == INVALID_HANDLE_VALUE) {
            // Read before anything else is called, as a later call could replace the error code.
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(
                EN_WIN32_ERROR, l__DWORD__Error, "Sorvan.dll:%s(): DuplicateHandle() failed, status %ld!!!", l__Export, l__DWORD__Error);
        }
        PCSorvan_File l__File = nullptr;
        // The duplicate is needed only while the file object is constructed, and it is closed on
        // each way out: in the catch block when the constructor throws, otherwise right after it.
        try {
            l__File = new (std::nothrow) CSorvan_DiskFile(l__HANDLE__Caller, l__ULONGLONG__Size);
        } catch (CSorvan_Exception*) {
            CloseHandle(l__HANDLE__Caller);
            throw;
        }
        CloseHandle(l__HANDLE__Caller);
        // Tested only after the handle has been closed, so that a full heap does not leave the
        // duplicate open.
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
        CreateOverLink(l__File, consumers, l__ULONG__Ring, fanOut);
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* fanOut, int32_t consumer, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        static const char l__Export[] = "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut";
        // This check and the next one stand outside the try block: until a valid tap has been
        // found there is no consumer to detach.
        CSorvan_FanOutSource* l__FanOut = CSorvan_FanOutSource::FromLiveHandle(fanOut);
        if (!l__FanOut)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fanOut is not a live fan-out!!!", l__Export);
        PCSorvan_File l__Tap = l__FanOut->GetTap(consumer);
        // Consumers count from 0: with two taps, 0 and 1 are valid and the message names the range
        // 0 to 1.
        if (!l__Tap)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): consumer %ld, the fan-out has %ld (0 to %ld)!!!", l__Export,
                static_cast<LONG>(consumer), l__FanOut->GetTapCount(), l__FanOut->GetTapCount() - 1);
        // Whatever way this call ends, a bad handle included, the consumer
        // then holds the other drives back no more.
        PCSorvan_ISO9660FileTree l__Chain = nullptr;
        try {
            CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__Export);
            // A burn takes a chain, so the tap gets one for this call. Only the chain is deleted
            // afterwards; the tap stays the fan-out's.
            l__Chain = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
            if (!l__Chain)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            l__Chain->AddChainTail(l__Tap);
            // The call returns when the burn is over. Its last argument carries the block that
            // Sorvan_FanOut_CreateFromTree noted for a built image, so that all drives start where
            // the image expects it.
            l__Handle->TrackAtOnce(l__Chain, isXA, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds,
                sorvan::TrackKindData, 0, 0, 0, 0, l__FanOut->GetLaidOutStartBlock());
        } catch (CSorvan_Exception*) {
            // Detached before the clean-up, so that the other drives go on as early as possible.
            // The chain may still be null here, and deleting null does nothing.
            l__FanOut->Detach(consumer);
            delete l__Chain;
            throw;
        }
        // Detached after a successful burn as well, so each consumer number serves one burn call.
        l__FanOut->Detach(consumer);
        delete l__Chain;
    });
}

SORVAN_API uint32_t SORVAN_CDECL Sorvan_FanOut_GetSourceSizeRead(void* fanOut, uint32_t* high)
{
    CSorvan_FanOutSource* l__FanOut = CSorvan_FanOutSource::FromLiveHandle(fanOut);
    // The count is taken once and split afterwards. Burns may be running, and two separate reads
    // could join halves of different values. A handle that is not live gives 0, the same as a
    // source not yet read.
    const ULONGLONG l__ULONGLONG__Read = l__FanOut ? l__FanOut->GetSourceUCHARsRead() : 0;
    // The low half is the return value: 5368709120 bytes give high 1 and low 1073741824. The high
    // half is optional, but without it counts from 4 GB on are ambiguous.
    if (high)
        *high = static_cast<uint32_t>(l__ULONGLONG__Read >> 32);
    return static_cast<uint32_t>(l__ULONGLONG__Read);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromCueSheet(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* cueSheet, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromCueSheet";
        constexpr PCSTR l__PCSTR__Caller = "Sorvan.dll:Sorvan_FanOut_CreateFromCueSheet";
        RequireTarget(fanOut, l__Export);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        CreateOverSession(consumers, l__ULONG__Ring, fanOut, [&](FanOutSession& p__Session) {
            // The layout has to be complete first, since the next line collects the chain pointers
            // it holds. The kind stays at its default, Layout.
            sorvan::LayOutUserCueSheetFile(cueSheet, l__PCSTR__Caller, &p__Session.m__Layout);
            p__Session.Join(StreamsOf(p__Session.m__Layout));
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromImage(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* descriptor, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromImage";
        constexpr PCSTR l__PCSTR__Caller = "Sorvan.dll:Sorvan_FanOut_CreateFromImage";
        RequireTarget(fanOut, l__Export);
        if (!descriptor)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): descriptor == NULL!!!", l__PCSTR__Caller);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        CreateOverSession(consumers, l__ULONG__Ring, fanOut, [&](FanOutSession& p__Session) {
            // A DVD image is one track whatever number of parts it has: its single chain gives a
            // single size, and the burn uses the first slice only. The return leaves the fill, not
            // the export.
            if (sorvan::GrabbedImageIsDvd(descriptor, l__PCSTR__Caller)) {
                p__Session.m__Kind = FanOutSession::Kind::Dvd;
                sorvan::OpenGrabbedDvd(descriptor, l__PCSTR__Caller, &p__Session.m__Dvd);
                p__Session.Join({ p__Session.m__Dvd.m__PCSorvan_FileChain });
                return;
            }
            // Every session, one after the other, as 4152 burns them.
            const ULONG l__ULONG__Sessions = sorvan::GrabbedCdSessions(descriptor, l__PCSTR__Caller);
            // Sessions count from 1. The first goes into m__Layout and the others into
            // m__LaterSessions, which is how the burn tells them apart.
            sorvan::LayOutGrabbedCd(descriptor, l__PCSTR__Caller, &p__Session.m__Layout, 1);
            std::vector<CSorvan_FileChain*> l__Streams = StreamsOf(p__Session.m__Layout);
            for (ULONG l__ULONG__Session = 2; l__ULONG__Session <= l__ULONG__Sessions; ++l__ULONG__Session) {
                // Held by pointer, so that a layout keeps its address when the vector grows.
                p__Session.m__LaterSessions.push_back(std::make_unique<sorvan::SessionLayout>());
                sorvan::LayOutGrabbedCd(descriptor, l__PCSTR__Caller, p__Session.m__LaterSessions.back().get(), l__ULONG__Session);
                const std::vector<CSorvan_FileChain*> l__More = StreamsOf(*p__Session.m__LaterSessions.back());
                // All sessions share one run of streams. With three tracks in session 1 and two in
                // session 2, the second session starts at index 3, and the burn finds that place
                // again by counting the tracks before it.
                l__Streams.insert(l__Streams.end(), l__More.begin(), l__More.end());
            }
            // Joined once, after the last session, so that the fan-out reads all the sessions as
            // one source.
            p__Session.Join(l__Streams);
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromTrackList(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, const SESSION_AT_ONCE_OPTIONS* options, const CD_TEXT_ENTRY* cdText,
    int32_t cdTextCount, int32_t consumers, int32_t ringSizeInMB)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, nullptr }, [&] {
        static const char l__Export[] = "Sorvan_FanOut_CreateFromTrackList";
        constexpr PCSTR l__PCSTR__Caller = "Sorvan.dll:Sorvan_FanOut_CreateFromTrackList";
        RequireTarget(fanOut, l__Export);
        const ULONG l__ULONG__Ring = RingSize(ringSizeInMB, l__Export);
        // Must come before the first access to the list, since the track count read next steers
        // all the loops and indexes below.
        CSorvan_CdvdBurnerGrabber::CheckSessionTrackList(trackList, l__PCSTR__Caller);
        const LONG l__LONG__Tracks = trackList->trackCount;
        sorvan::CheckSessionTrackNames(trackList, l__LONG__Tracks, l__PCSTR__Caller);
        // Zero is allowed and means no CD-TEXT; the entries are then not looked at.
        if (cdTextCount < 0)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "%s(): cdTextCount %ld is negative!!!", l__PCSTR__Caller, static_cast<LONG>(cdTextCount));
        CreateOverSession(consumers, l__ULONG__Ring, fanOut, [&](FanOutSession& p__Session) {
            p__Session.m__Kind = FanOutSession::Kind::TrackList;
            // Only the value 1 selects XA; any other value is taken as FALSE.
            p__Session.m__BOOLEAN__IsXA = isXA == 1 ? TRUE : FALSE;
            if (options) {
                sorvan::CheckSessionOptions(trackList, options, p__Session.m__LONG__Pregaps, l__PCSTR__Caller);
                p__Session.m__BOOLEAN__Pregaps = TRUE;
            }
            if (cdTextCount > 0) {
                // The buffer starts at its full length because the number of packs is known only
                // after building; it is then cut to the packs made, so that its size tells the
                // burn their count.
                p__Session.m__Packs.resize(sorvan::CdTextPackBufferLength);
                const LONG l__LONG__Packs
                    = sorvan::BuildCdTextPacks(cdText, cdTextCount, l__LONG__Tracks, p__Session.m__Packs.data(), l__PCSTR__Caller);
                p__Session.m__Packs.resize(static_cast<size_t>(l__LONG__Packs) * sorvan::CdTextPackSizeInUCHARs);
            }
            // As 3012 and 4200 take it: the library's fields cleared, the
            // last track's post-gap 600 sectors unless kept.
            for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
                SESSION_AT_ONCE_TRACK& l__Record = trackList->tracks[l__LONG__Track];
                l__Record.isAudio = 0;
                l__Record.isXA = 0;
                l__Record.m__PVOID__File = 0;
                l__Record.m__PVOID__BackSideTree = 0;
            }
            if (!options || !options->keepLastPostGap)
                trackList->tracks[l__LONG__Tracks - 1].postGap = 600;
            // Set only when the copy follows at once: the destructor takes a list that is not null
            // as the sign that streams may have been made for it.
            p__Session.m__TrackList.reset(new (std::nothrow) SESSION_AT_ONCE_TRACK_LIST);
            if (!p__Session.m__TrackList)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            memcpy(p__Session.m__TrackList.get(), trackList, sizeof(SESSION_AT_ONCE_TRACK_LIST));
            // Works on the copy, so that what it writes into the records does not reach the
            // caller's list; the loop below hands back the two fields the caller is to see.
            sorvan::MakeSessionTrackStreams(p__Session.m__TrackList.get(), l__LONG__Tracks, p__Session.m__BOOLEAN__IsXA,
                p__Session.m__Streams, options, l__PCSTR__Caller);
            std::vector<CSorvan_FileChain*> l__Streams;
            for (LONG l__LONG__Track = 0; l__LONG__Track < l__LONG__Tracks; ++l__LONG__Track) {
                CSorvan_FileChain* l__Stream = p__Session.m__Streams.m__PCSorvan_FileChain__Stream[l__LONG__Track];
                ULONGLONG l__ULONGLONG__Size = 0;
                l__Stream->GetSizeInUCHARs(&l__ULONGLONG__Size);
                // An empty track is refused while nothing has been given out yet; the session and
                // its open streams are deleted by CreateOverSession. The number in the message
                // counts from 1.
                if (l__ULONGLONG__Size == 0)
                    CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld is empty!!!", l__PCSTR__Caller, l__LONG__Track + 1);
                // The caller sees what a burn of the list fills in.
                SESSION_AT_ONCE_TRACK& l__Record = trackList->tracks[l__LONG__Track];
                // Has to be set before the block size is worked out, because the format is derived
                // from this record.
                l__Record.isAudio = p__Session.m__TrackList->tracks[l__LONG__Track].isAudio;
                const ULONGLONG l__ULONGLONG__Block = static_cast<ULONGLONG>(
                    sorvan::FormatOfSessionTrack(l__Record, p__Session.m__BOOLEAN__IsXA).m__LONG__BlockSizeInUCHARs);
                // Rounded up to whole sectors: with blocks of 2048 bytes, 5000 bytes give (5000 +
                // 2047) / 2048 = 3, and 4096 bytes give exactly 2.
                l__Record.lengthInSectors = static_cast<int32_t>((l__ULONGLONG__Size + l__ULONGLONG__Block - 1) / l__ULONGLONG__Block);
                l__Streams.push_back(l__Stream);
            }
            p__Session.Join(l__Streams);
        });
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* fanOut, int32_t consumer, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        static const char l__Export[] = "Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut";
        CSorvan_FanOutSource* l__FanOut = CSorvan_FanOutSource::FromLiveHandle(fanOut);
        if (!l__FanOut)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fanOut is not a live fan-out!!!", l__Export);
        PCSorvan_File l__Tap = l__FanOut->GetTap(consumer);
        if (!l__Tap)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): consumer %ld, the fan-out has %ld (0 to %ld)!!!", l__Export,
                static_cast<LONG>(consumer), l__FanOut->GetTapCount(), l__FanOut->GetTapCount() - 1);
        // Whatever way this call ends, a bad handle included, the consumer
        // then holds the other drives back no more.
        ConsumerTracks* l__Tracks = nullptr;
        SESSION_AT_ONCE_TRACK_LIST* l__PTrackList = nullptr;
        try {
            // Only the fan-outs made by CreateOverSession own a FanOutSession. One over a file or
            // a pipe owns an image builder, for which the cast gives null. The pointer is const
            // because several burns use the session at once, each on its own thread.
            const FanOutSession* l__Session = dynamic_cast<const FanOutSession*>(l__FanOut->GetOwnedChain());
            if (!l__Session)
                CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                    "Sorvan.dll:%s(): the fan-out reads one track, not a session (Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut burns "
                    "it)!!!",
                    l__Export);
            CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, l__Export);
            l__Tracks = new (std::nothrow) ConsumerTracks();
            if (!l__Tracks)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
            l__Tracks->Make(l__Tap, l__Session->m__Sizes);
            // The writer is given the address of this vector's array, so it has to live until the
            // last burn call below has returned.
            const std::vector<CSorvan_FileChain*> l__Streams = l__Tracks->Streams();
            // Join was given a single chain for a DVD, so the first slice is the whole image.
            if (l__Session->m__Kind == FanOutSession::Kind::Dvd) {
                l__Handle->TrackAtOnce(l__Streams[0], 0, testWrite, multiSession, progressIntervalSeconds, bufferIntervalSeconds,
                    sorvan::TrackKindData, 0, 0, 0, 0);
            } else if (l__Session->m__Kind == FanOutSession::Kind::TrackList) {
                // The writer fills the records in: each burn its own copy.
                l__PTrackList = new (std::nothrow) SESSION_AT_ONCE_TRACK_LIST;
                if (!l__PTrackList)
                    CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
                // Copied from the session's list and not from the caller's, which the caller may
                // have changed or freed since the fan-out was made.
                memcpy(l__PTrackList, l__Session->m__TrackList.get(), sizeof(SESSION_AT_ONCE_TRACK_LIST));
                // A null pointer stands for pre-gaps or CD-TEXT that were not given; the pack
                // count is then 0 because the vector is empty.
                l__Handle->SessionAtOnce(l__PTrackList, l__Streams.data(), l__Session->m__BOOLEAN__IsXA, testWrite, multiSession,
                    progressIntervalSeconds, bufferIntervalSeconds,
                    l__Session->m__BOOLEAN__Pregaps ? l__Session->m__LONG__Pregaps : nullptr,
                    l__Session->m__Packs.empty() ? nullptr : l__Session->m__Packs.data(),
                    static_cast<LONG>(l__Session->m__Packs.size() / sorvan::CdTextPackSizeInUCHARs));
            } else {
                // When more sessions follow, the disc has to stay open after the first whatever
                // the caller asked; the caller's multiSession then applies to the last session
                // only.
                l__Handle->SessionAtOnceFromLayout(l__Session->m__Layout, testWrite,
                    l__Session->m__LaterSessions.empty() ? multiSession : 1, progressIntervalSeconds, bufferIntervalSeconds,
                    l__Streams.data());
                // A grabbed CD's later sessions, each but the last leaving
                // the disc open for the next; a test write records nothing
                // for them to follow, and tries the first alone.
                size_t l__size__Track = l__Session->m__Layout.m__Tracks.size();
                for (size_t l__Index = 0; !testWrite && l__Index < l__Session->m__LaterSessions.size(); ++l__Index) {
                    const sorvan::SessionLayout& l__Later = *l__Session->m__LaterSessions[l__Index];
                    // With two later sessions, the first of them is written with 1 and the second
                    // with the caller's multiSession.
                    const BOOLEAN l__BOOLEAN__Open = l__Index + 1 < l__Session->m__LaterSessions.size() ? 1 : multiSession;
                    l__Handle->SessionAtOnceFromLayout(l__Later, testWrite, l__BOOLEAN__Open, progressIntervalSeconds,
                        bufferIntervalSeconds, l__Streams.data() + l__size__Track);
                    // Moves on by the tracks just burned; without it the next session would be
                    // given slices that have already been read.
                    l__size__Track += l__Later.m__Tracks.size();
                }
            }
        } catch (CSorvan_Exception*) {
            // One clean-up for every stage of failure: what has not been made yet is still null,
            // and deleting null does nothing. The slices are deleted only after the consumer has
            // been detached from the source.
            l__FanOut->Detach(consumer);
            delete l__PTrackList;
            delete l__Tracks;
            throw;
        }
        // Needed after success too: a test write of several sessions leaves the later slices
        // unread, and the other drives would wait for this consumer to read them.
        l__FanOut->Detach(consumer);
        delete l__PTrackList;
        delete l__Tracks;
    });
}

} // extern "C"
