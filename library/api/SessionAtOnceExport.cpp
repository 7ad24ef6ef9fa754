// The session-at-once export (ordinal 3012): every record of the caller's
// track list becomes a file link in an empty image builder (wave files as
// audio tracks), wrapped as Mode 2 Form 1 for an XA session, and the whole
// list is burned in one pass. What the export creates it destroys before
// returning, on success and on failure alike (recording/SessionTrackList.h).

#include <cstdint>
#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "recording/CdTextPacks.h"
#include "recording/SessionTrackList.h"
#include "sorvan.h"

namespace {

constexpr PCSTR ExportName = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce";
constexpr PCSTR ExportNameEx = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx";

// The post-gap the last track of every session gets.
constexpr int32_t LastTrackPostgap = 600;

// Shared body of both exports. The plain export passes null options, null cdText and a count of 0,
// so the option check and the CD-TEXT step fall away. The work runs inside RunExport, which hands
// back a status, and the cleanup stands after it so that it is reached whichever step failed.
int32_t RunSession(PCSTR p__PCSTR__Name, void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure,
    SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite, uint8_t multiSession, uint32_t progressIntervalSeconds,
    uint32_t bufferIntervalSeconds, const SESSION_AT_ONCE_OPTIONS* options, const CD_TEXT_ENTRY* cdText, int32_t cdTextCount)
{
    // Declared outside the lambda, like the pack pointer and the track count, because the cleanup
    // after RunExport needs them when the body was left by an exception.
    sorvan::SessionTrackStreams l__Objects;
    // Stays 0 until the records have been cleared. The cleanup tests it, so a call refused by one
    // of the checks leaves the caller's records alone.
    LONG l__LONG__Tracks = 0;
    UCHAR* l__PUCHAR__Packs = nullptr;
    const int32_t l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, p__PCSTR__Name);
        CSorvan_CdvdBurnerGrabber::CheckSessionTrackList(trackList, p__PCSTR__Name);
        // Reads trackList->trackCount, so it has to follow the list check above.
        sorvan::CheckSessionTrackNames(trackList, trackList->trackCount, ExportName);
        LONG l__LONG__Pregaps[SORVAN_MAX_SESSION_TRACKS] = {};
        if (options)
            sorvan::CheckSessionOptions(trackList, options, l__LONG__Pregaps, ExportNameEx);
        // A count of 0 is valid and means no CD-TEXT: the pack pointer stays null and the pack
        // length 0.
        if (cdTextCount < 0)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "%s(): cdTextCount %ld is negative!!!", p__PCSTR__Name, static_cast<LONG>(cdTextCount));
        LONG l__LONG__Packs = 0;
        if (cdTextCount > 0) {
            // The nothrow form gives null on failure, which is then reported as EN_OUT_OF_MEMORY
            // in the library's own exception type. The buffer is freed after RunExport, so a throw
            // from BuildCdTextPacks does not leak it.
            l__PUCHAR__Packs = new (std::nothrow) UCHAR[sorvan::CdTextPackBufferLength];
            if (!l__PUCHAR__Packs)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "%s(): no memory for the CD-TEXT packs!!!", p__PCSTR__Name);
            l__LONG__Packs = sorvan::BuildCdTextPacks(cdText, cdTextCount, trackList->trackCount, l__PUCHAR__Packs, p__PCSTR__Name);
        }
        // Clears these fields in all records before the first object is made. If the making stops
        // halfway, the later records then hold zeros and not whatever the caller left there when
        // Destroy gets the list.
        for (LONG l__LONG__Track = 0; l__LONG__Track < trackList->trackCount; ++l__LONG__Track) {
            SESSION_AT_ONCE_TRACK& l__Record = trackList->tracks[l__LONG__Track];
            l__Record.isAudio = 0;
            l__Record.isXA = 0;
            l__Record.m__PVOID__File = 0;
            l__Record.m__PVOID__BackSideTree = 0;
        }
        // Set before the objects are made, not after, so that a failure inside
        // MakeSessionTrackStreams is cleaned up too.
        l__LONG__Tracks = trackList->trackCount;
        sorvan::MakeSessionTrackStreams(trackList, l__LONG__Tracks, isXA, l__Objects, options, ExportName);
        // Overwrites the caller's own record unless options are given and keepLastPostGap is set.
        // With three tracks it is tracks[2].postGap that becomes 600.
        if (!options || !options->keepLastPostGap)
            trackList->tracks[l__LONG__Tracks - 1].postGap = LastTrackPostgap;
        // The pregap array goes along only if options were given; without them the burn gets null,
        // not an array of zeros.
        l__Handle->SessionAtOnce(trackList, l__Objects.m__PCSorvan_FileChain__Stream, isXA, testWrite, multiSession,
            progressIntervalSeconds, bufferIntervalSeconds, options ? l__LONG__Pregaps : nullptr, l__PUCHAR__Packs, l__LONG__Packs);
    });
    // Freed only now because the burn works with this buffer. Deleting a null pointer does
    // nothing, so a call without CD-TEXT needs no test.
    delete[] l__PUCHAR__Packs;
    if (trackList && l__LONG__Tracks > 0)
        l__Objects.Destroy(trackList, l__LONG__Tracks);
    return l__LONG__Status;
}

} // namespace

extern "C" {

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnce(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds)
{
    return RunSession(ExportName, handle, errorText, errorTextLength, osError, failure, trackList, isXA, testWrite, multiSession,
        progressIntervalSeconds, bufferIntervalSeconds, nullptr, nullptr, 0);
}

SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds, const SESSION_AT_ONCE_OPTIONS* options,
    const CD_TEXT_ENTRY* cdText, int32_t cdTextCount)
{
    return RunSession(ExportNameEx, handle, errorText, errorTextLength, osError, failure, trackList, isXA, testWrite, multiSession,
        progressIntervalSeconds, bufferIntervalSeconds, options, cdText, cdTextCount);
}

} // extern "C"
