// The session-at-once export (ordinal 3012): every record of the caller's
// track list becomes a file link in an empty image builder (wave files as
// audio tracks), wrapped as Mode 2 Form 1 for an XA session, and the whole
// list is burned in one pass. What the export creates it destroys before
// returning, on success and on failure alike.
//
// The record's three object fields have room for 32 bits only: they hold
// cookies (the record's number plus one) while the objects themselves are
// kept here, beside the list, for the duration of the call.

#include <cstdint>
#include <cstring>
#include <new>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/ExportBoundary.h"
#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/CSorvan_XADATATrack.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_WaveDiskFile.h"
#include "streams/WaveFileName.h"
#include "recording/CdTextPacks.h"
#include "sorvan.h"

namespace {

constexpr PCSTR ExportName = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnce";
constexpr PCSTR ExportNameEx = "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceEx";

// The post-gap the last track of every session gets.
constexpr int32_t LastTrackPostgap = 600;

// The objects made for the records of one call.
struct SessionObjects {
    PCSorvan_File m__PCSorvan_File[SORVAN_MAX_SESSION_TRACKS] = {};
    PCSorvan_ISO9660FileTree m__PCSorvan_ISO9660FileTree[SORVAN_MAX_SESSION_TRACKS] = {};
    PCSorvan_XADATATrack m__PCSorvan_XADATATrack[SORVAN_MAX_SESSION_TRACKS] = {};
    CSorvan_FileChain* m__PCSorvan_FileChain__Stream[SORVAN_MAX_SESSION_TRACKS] = {};

    // Destroys what was made, the wrappers first, and clears the records'
    // cookies.
    void Destroy(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks)
    {
        for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
            SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
            delete m__PCSorvan_XADATATrack[l__LONG__Track];
            delete m__PCSorvan_ISO9660FileTree[l__LONG__Track];
            delete m__PCSorvan_File[l__LONG__Track];
            m__PCSorvan_XADATATrack[l__LONG__Track] = nullptr;
            m__PCSorvan_ISO9660FileTree[l__LONG__Track] = nullptr;
            m__PCSorvan_File[l__LONG__Track] = nullptr;
            l__Record.m__PVOID__File = 0;
            l__Record.m__PVOID__Tree = 0;
            l__Record.m__PVOID__BackSideTree = 0;
        }
    }
};

// Names are checked before anything is made: an empty name or one without
// its terminator inside the 260-byte field is refused.
void CheckNames(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        const char* l__PCSTR__Name = p__TrackList->tracks[l__LONG__Track].fileName;
        const size_t l__Length = strnlen(l__PCSTR__Name, SORVAN_PATH_BUFFER_SIZE);
        if (l__Length == 0)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has no file name!!!", ExportName, l__LONG__Track + 1);
        if (l__Length >= SORVAN_PATH_BUFFER_SIZE)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "%s(): the file name of track %ld has %ld characters or more, at most %ld are allowed!!!", ExportName, l__LONG__Track + 1,
                static_cast<LONG>(SORVAN_PATH_BUFFER_SIZE), static_cast<LONG>(SORVAN_PATH_BUFFER_SIZE - 1));
    }
}

// Makes the file link and the image builder of every record, and with
// isXA the Mode 2 Form 1 wrapper of every data track.
void SetUp(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks, BOOLEAN p__BOOLEAN__IsXA, SessionObjects& p__Objects,
    const SESSION_AT_ONCE_OPTIONS* p__Options)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        const uint32_t l__ULONG__Cookie = static_cast<uint32_t>(l__LONG__Track + 1);
        // The upper-cased copy only decides the kind: the file is opened by
        // the caller's own name, as file names here tell case apart.
        const uint8_t l__UCHAR__Kind
            = p__Options ? p__Options->trackKinds[l__LONG__Track] : static_cast<uint8_t>(SORVAN_TRACK_KIND_BY_NAME);
        l__Record.isAudio = l__UCHAR__Kind == SORVAN_TRACK_KIND_AUDIO
                || (l__UCHAR__Kind == SORVAN_TRACK_KIND_BY_NAME && sorvan::NamesWaveFile(l__Record.fileName))
            ? 1
            : 0;
        PCSorvan_File l__File = l__Record.isAudio ? static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_WaveDiskFile(l__Record.fileName))
                                                  : static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_DiskFile(l__Record.fileName));
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__File == NULL!!!\n", ExportName);
        p__Objects.m__PCSorvan_File[l__LONG__Track] = l__File;
        l__Record.m__PVOID__File = l__ULONG__Cookie;

        PCSorvan_ISO9660FileTree l__Tree = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
        if (!l__Tree)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__Tree == NULL!!!\n", ExportName);
        p__Objects.m__PCSorvan_ISO9660FileTree[l__LONG__Track] = l__Tree;
        p__Objects.m__PCSorvan_FileChain__Stream[l__LONG__Track] = l__Tree;
        l__Record.m__PVOID__Tree = l__ULONG__Cookie;
        l__Tree->AddChainTail(l__File);
    }
    if (p__BOOLEAN__IsXA != 1)
        return;
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        if (l__Record.isAudio)
            continue;
        PCSorvan_XADATATrack l__Wrapper = new (std::nothrow) CSorvan_XADATATrack(p__Objects.m__PCSorvan_ISO9660FileTree[l__LONG__Track]);
        if (!l__Wrapper)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__BackSideTree == NULL!!!\n", ExportName);
        p__Objects.m__PCSorvan_XADATATrack[l__LONG__Track] = l__Wrapper;
        p__Objects.m__PCSorvan_FileChain__Stream[l__LONG__Track] = l__Wrapper;
        l__Record.m__PVOID__BackSideTree = static_cast<uint32_t>(l__LONG__Track + 1);
    }
}

// The options' kinds and pre-gaps checked, and the whole pre-gap of every
// track written into p__PLONG__Pregaps.
void CheckOptions(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, const SESSION_AT_ONCE_OPTIONS* p__Options, PLONG p__PLONG__Pregaps)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__TrackList->trackCount; ++l__LONG__Track) {
        const uint8_t l__UCHAR__Kind = p__Options->trackKinds[l__LONG__Track];
        if (l__UCHAR__Kind > SORVAN_TRACK_KIND_DATA)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has the kind %ld, 0 to 2 are allowed!!!", ExportNameEx,
                l__LONG__Track + 1, static_cast<LONG>(l__UCHAR__Kind));
        const int32_t l__LONG__Pregap = p__Options->pregaps[l__LONG__Track];
        const LONG l__LONG__Least = l__LONG__Track == 0 ? 150 : 0;
        if (l__LONG__Pregap != -1 && (l__LONG__Pregap < l__LONG__Least || l__LONG__Pregap > 449850))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has a pre-gap of %ld sectors, %ld to 449850 are allowed!!!",
                ExportNameEx, l__LONG__Track + 1, static_cast<LONG>(l__LONG__Pregap), l__LONG__Least);
        p__PLONG__Pregaps[l__LONG__Track]
            = l__LONG__Pregap == -1 ? 150 + p__TrackList->tracks[l__LONG__Track].extraPreGap : l__LONG__Pregap;
    }
}

int32_t RunSession(PCSTR p__PCSTR__Name, void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure,
    SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite, uint8_t multiSession, uint32_t progressIntervalSeconds,
    uint32_t bufferIntervalSeconds, const SESSION_AT_ONCE_OPTIONS* options, const CD_TEXT_ENTRY* cdText, int32_t cdTextCount)
{
    SessionObjects l__Objects;
    LONG l__LONG__Tracks = 0;
    UCHAR* l__PUCHAR__Packs = nullptr;
    const int32_t l__LONG__Status = sorvan::RunExport(sorvan::ErrorReturn { errorText, errorTextLength, osError, failure }, [&] {
        CSorvan_CdvdBurnerGrabber* l__Handle = CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(handle, p__PCSTR__Name);
        CSorvan_CdvdBurnerGrabber::CheckSessionTrackList(trackList, p__PCSTR__Name);
        CheckNames(trackList, trackList->trackCount);
        LONG l__LONG__Pregaps[SORVAN_MAX_SESSION_TRACKS] = {};
        if (options)
            CheckOptions(trackList, options, l__LONG__Pregaps);
        if (cdTextCount < 0)
            CSorvan_Exception::Throw(
                EN_INVALID_PARAMETER, 0, "%s(): cdTextCount %ld is negative!!!", p__PCSTR__Name, static_cast<LONG>(cdTextCount));
        LONG l__LONG__Packs = 0;
        if (cdTextCount > 0) {
            l__PUCHAR__Packs = new (std::nothrow) UCHAR[sorvan::CdTextPackBufferLength];
            if (!l__PUCHAR__Packs)
                CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "%s(): no memory for the CD-TEXT packs!!!", p__PCSTR__Name);
            l__LONG__Packs = sorvan::BuildCdTextPacks(cdText, cdTextCount, trackList->trackCount, l__PUCHAR__Packs, p__PCSTR__Name);
        }
        for (LONG l__LONG__Track = 0; l__LONG__Track < trackList->trackCount; ++l__LONG__Track) {
            SESSION_AT_ONCE_TRACK& l__Record = trackList->tracks[l__LONG__Track];
            l__Record.isAudio = 0;
            l__Record.isXA = 0;
            l__Record.m__PVOID__File = 0;
            l__Record.m__PVOID__BackSideTree = 0;
        }
        l__LONG__Tracks = trackList->trackCount;
        SetUp(trackList, l__LONG__Tracks, isXA, l__Objects, options);
        if (!options || !options->keepLastPostGap)
            trackList->tracks[l__LONG__Tracks - 1].postGap = LastTrackPostgap;
        l__Handle->SessionAtOnce(trackList, l__Objects.m__PCSorvan_FileChain__Stream, isXA, testWrite, multiSession,
            progressIntervalSeconds, bufferIntervalSeconds, options ? l__LONG__Pregaps : nullptr, l__PUCHAR__Packs, l__LONG__Packs);
    });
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
