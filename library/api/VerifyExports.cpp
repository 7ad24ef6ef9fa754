// The verify exports (ordinals 4100 to 4102): a track read back and compared
// with an image or wave file or a built tree, and a session written at once
// compared track by track with its list. What an export creates for the
// comparison it destroys before returning.

#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_WaveDiskFile.h"
#include "streams/WaveFileName.h"
#include "sorvan.h"

namespace {

// Counts the terminating zero: MAX_PATH is 260, so the longest name accepted has 259 characters.
constexpr size_t NameBufferLength = MAX_PATH;

CSorvan_CdvdBurnerGrabber* Handle(void* p__PVOID__Handle, PCSTR p__PCSTR__Export)
{
    return CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(p__PVOID__Handle, p__PCSTR__Export);
}

// Called before any track is read, because the comparison writes its outcome through this pointer.
void CheckResult(const void* p__PVOID__Result, PCSTR p__PCSTR__Export)
{
    if (!p__PVOID__Result)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): result == NULL!!!", p__PCSTR__Export);
}

// Verifies the track against a file: wave samples for a name holding .wav,
// the file's bytes otherwise. The link and its chain are destroyed here.
void VerifyFile(CSorvan_CdvdBurnerGrabber* p__Handle, UCHAR p__UCHAR__Track, PCSTR p__PCSTR__FileName, ULONG p__ULONG__Progress,
    SORVAN_VERIFY_RESULT* p__Result, BOOLEAN p__BOOLEAN__Throw, PCSTR p__PCSTR__Export)
{
    if (!p__PCSTR__FileName)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): fileName == NULL!!!", p__PCSTR__Export);
    // strnlen stops after 260 characters, so a name without a terminator is refused without being
    // read any further.
    if (strnlen(p__PCSTR__FileName, NameBufferLength) >= NameBufferLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "Sorvan.dll:%s(): fileName has %ld characters or more, at most %ld are allowed!!!", p__PCSTR__Export,
            static_cast<LONG>(NameBufferLength), static_cast<LONG>(NameBufferLength - 1));
    // The two casts give both branches the common base type that the conditional operator needs.
    PCSorvan_File l__File = sorvan::NamesWaveFile(p__PCSTR__FileName)
        ? static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_WaveDiskFile(p__PCSTR__FileName))
        : static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_DiskFile(p__PCSTR__FileName));
    if (!l__File)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    // Until the link has been added, nothing but this function knows it, so a failed chain
    // allocation has to delete the link by hand.
    CSorvan_FileChain* l__Chain = new (std::nothrow) CSorvan_FileChain();
    if (!l__Chain) {
        delete l__File;
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "");
    }
    try {
        l__Chain->AddChainTail(l__File);
        // With the throw flag set, a difference is to end the call as an exception. With it clear,
        // the caller reads the record and decides for itself, as the session export does.
        p__Handle->VerifyTrack(p__UCHAR__Track, l__Chain, p__ULONG__Progress, p__Result, p__BOOLEAN__Throw);
    } catch (CSorvan_Exception*) {
        // The chain and its link are deleted separately, the chain first so that it never refers
        // to a deleted link. The success path below keeps the same order.
        delete l__Chain;
        delete l__File;
        throw;
    }
    delete l__Chain;
    delete l__File;
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyTrack(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t trackNumber, const char* fileName, uint32_t progressIntervalSeconds,
    SORVAN_VERIFY_RESULT* result)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_VerifyTrack");
        CheckResult(result, "Sorvan_CdvdBurnerGrabber_VerifyTrack");
        VerifyFile(l__Handle, trackNumber, fileName, progressIntervalSeconds, result, TRUE, "Sorvan_CdvdBurnerGrabber_VerifyTrack");
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t trackNumber, void* tree, uint32_t progressIntervalSeconds,
    SORVAN_VERIFY_RESULT* result)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree");
        CheckResult(result, "Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree");
        PCSorvan_ISO9660FileTree l__Tree = CSorvan_ISO9660FileTree::FromLiveHandle(tree);
        // The reverse of the import rule: here the tree must have been built, since its finished
        // image and start block are what the disc is compared with.
        if (!l__Tree || !l__Tree->GetIsImageBuild())
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(): tree is not a live, built file tree!!!");
        // The tree is itself the stream to compare, so no link or chain is created and nothing has
        // to be freed. Its start block goes along as the last argument.
        l__Handle->VerifyTrack(trackNumber, l__Tree, progressIntervalSeconds, result, TRUE, static_cast<LONG>(l__Tree->GetStartBlock()));
    });
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifySession(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t firstTrack, const SESSION_AT_ONCE_TRACK_LIST* trackList,
    uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results)
{
    return sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = Handle(handle, "Sorvan_CdvdBurnerGrabber_VerifySession");
        CheckResult(results, "Sorvan_CdvdBurnerGrabber_VerifySession");
        // The null test stands first, so the count is read only from a list that exists.
        if (!trackList || trackList->trackCount < 1 || trackList->trackCount > SORVAN_MAX_SESSION_TRACKS)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VerifySession(): the track list must hold 1 to %ld tracks!!!",
                static_cast<LONG>(SORVAN_MAX_SESSION_TRACKS));
        // The last track is firstTrack + trackCount - 1 and may not pass 99. With three tracks the
        // first may be 1 to 97, which is also the limit 100 - 3 in the message. The sum is
        // computed as int, so a first track of 255 does not wrap round.
        if (firstTrack == 0 || firstTrack + trackList->trackCount - 1 > 99)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "Sorvan.dll:Sorvan_CdvdBurnerGrabber_VerifySession(): first track %ld is outside 1 to %ld!!!",
                static_cast<LONG>(firstTrack), static_cast<LONG>(100 - trackList->trackCount));
        // Minus one stands for no difference so far, since 0 is a possible address.
        LONG l__LONG__FirstDiffering = -1;
        LONG l__LONG__Differing = 0;
        for (int32_t i = 0; i < trackList->trackCount; ++i) {
            // The name may fill its field to the last byte without a terminator. The copy is one
            // byte longer and always ends in zero, and the caller's const list stays untouched.
            char l__Name[sizeof(trackList->tracks[i].fileName) + 1];
            memcpy(l__Name, trackList->tracks[i].fileName, sizeof(trackList->tracks[i].fileName));
            l__Name[sizeof(trackList->tracks[i].fileName)] = 0;
            // Record i belongs to track firstTrack + i, so results needs trackCount entries. A
            // difference does not throw here, so the tracks after it are still compared; any other
            // failure ends the loop.
            VerifyFile(l__Handle, static_cast<UCHAR>(firstTrack + i), l__Name, progressIntervalSeconds, &results[i], FALSE,
                "Sorvan_CdvdBurnerGrabber_VerifySession");
            // Keeps the address of the first track that differs and sums up all tracks. Counts of
            // 0, 4 and 2 give 6 sectors in total and the address from results[1].
            if (results[i].differingSectors && l__LONG__FirstDiffering < 0)
                l__LONG__FirstDiffering = results[i].firstDifferingLBA;
            l__LONG__Differing += results[i].differingSectors;
        }
        // Thrown only after the loop, so the caller has a record for each track even though the
        // export returns an error.
        if (l__LONG__Differing)
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                "CSorvan_CdvdBurnerGrabber::VerifySession(): the session differs from its tracks in %ld sectors, the first at LBA %ld!!!",
                l__LONG__Differing, l__LONG__FirstDiffering);
    });
}

} // extern "C"
