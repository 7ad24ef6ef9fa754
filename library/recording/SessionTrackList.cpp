/*
 * Builds and tears down the chain of objects behind each record of a session track list, and
 * checks the caller's names, kinds and pre-gaps. Bytes flow from the file link through the image
 * builder and, for data tracks of an XA session, through a wrapper; the stream slot points at
 * whichever of these is outermost. MakeSessionTrackStreams puts each object in its slot before the
 * next step that can throw, so Destroy can also release a half-made set. The name check belongs
 * before the making, which reads the names as terminated strings.
 */
#include "recording/SessionTrackList.h"

#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_WaveDiskFile.h"
#include "streams/WaveFileName.h"

namespace sorvan {

// The wrapper was built on the tree and the tree chains the file, so users go before what they
// use. Slots never filled are null, which delete accepts, and nulling them makes a second call
// harmless. The stream slots own nothing: they point at a tree or a wrapper.
void SessionTrackStreams::Destroy(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        delete m__PCSorvan_XADATATrack[l__LONG__Track];
        delete m__PCSorvan_ISO9660FileTree[l__LONG__Track];
        delete m__PCSorvan_File[l__LONG__Track];
        m__PCSorvan_XADATATrack[l__LONG__Track] = nullptr;
        m__PCSorvan_ISO9660FileTree[l__LONG__Track] = nullptr;
        m__PCSorvan_File[l__LONG__Track] = nullptr;
        // Cookies start at 1, so 0 means that the record has no object.
        l__Record.m__PVOID__File = 0;
        l__Record.m__PVOID__Tree = 0;
        l__Record.m__PVOID__BackSideTree = 0;
    }
}

void CheckSessionTrackNames(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks, PCSTR p__PCSTR__Caller)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        const char* l__PCSTR__Name = p__TrackList->tracks[l__LONG__Track].fileName;
        // strnlen stops at the end of the field, so a name without its terminator yields exactly
        // SORVAN_PATH_BUFFER_SIZE and is caught by the second test instead of being read past.
        const size_t l__Length = strnlen(l__PCSTR__Name, SORVAN_PATH_BUFFER_SIZE);
        if (l__Length == 0)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has no file name!!!", p__PCSTR__Caller, l__LONG__Track + 1);
        if (l__Length >= SORVAN_PATH_BUFFER_SIZE)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
                "%s(): the file name of track %ld has %ld characters or more, at most %ld are allowed!!!", p__PCSTR__Caller,
                l__LONG__Track + 1, static_cast<LONG>(SORVAN_PATH_BUFFER_SIZE), static_cast<LONG>(SORVAN_PATH_BUFFER_SIZE - 1));
    }
}

// Nothing is released here on a throw: the caller must still run Destroy on p__Objects. The slots
// should be empty on entry, as they are overwritten without a delete.
void MakeSessionTrackStreams(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks, BOOLEAN p__BOOLEAN__IsXA,
    SessionTrackStreams& p__Objects, const SESSION_AT_ONCE_OPTIONS* p__Options, PCSTR p__PCSTR__Caller)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        const uint32_t l__ULONG__Cookie = static_cast<uint32_t>(l__LONG__Track + 1);
        // The upper-cased copy only decides the kind: the file is opened by
        // the caller's own name, as file names here tell case apart.
        const uint8_t l__UCHAR__Kind
            = p__Options ? p__Options->trackKinds[l__LONG__Track] : static_cast<uint8_t>(SORVAN_TRACK_KIND_BY_NAME);
        // An explicit kind beats the name: a wave file given as SORVAN_TRACK_KIND_DATA gets 0 and
        // is written as plain data. The name is looked at only for SORVAN_TRACK_KIND_BY_NAME.
        l__Record.isAudio = l__UCHAR__Kind == SORVAN_TRACK_KIND_AUDIO
                || (l__UCHAR__Kind == SORVAN_TRACK_KIND_BY_NAME && sorvan::NamesWaveFile(l__Record.fileName))
            ? 1
            : 0;
        PCSorvan_File l__File = l__Record.isAudio ? static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_WaveDiskFile(l__Record.fileName))
                                                  : static_cast<PCSorvan_File>(new (std::nothrow) CSorvan_DiskFile(l__Record.fileName));
        if (!l__File)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__File == NULL!!!\n", p__PCSTR__Caller);
        // Stored at once, because the allocation of the tree below may throw and Destroy finds
        // only what is in the slots.
        p__Objects.m__PCSorvan_File[l__LONG__Track] = l__File;
        l__Record.m__PVOID__File = l__ULONG__Cookie;

        PCSorvan_ISO9660FileTree l__Tree = new (std::nothrow) CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE);
        if (!l__Tree)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__Tree == NULL!!!\n", p__PCSTR__Caller);
        p__Objects.m__PCSorvan_ISO9660FileTree[l__LONG__Track] = l__Tree;
        p__Objects.m__PCSorvan_FileChain__Stream[l__LONG__Track] = l__Tree;
        l__Record.m__PVOID__Tree = l__ULONG__Cookie;
        l__Tree->AddChainTail(l__File);
    }
    // Only the value 1 means XA, the same test SessionAtOnce makes; another non-zero value leaves
    // the trees unwrapped.
    if (p__BOOLEAN__IsXA != 1)
        return;
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__LONG__Tracks; ++l__LONG__Track) {
        SESSION_AT_ONCE_TRACK& l__Record = p__TrackList->tracks[l__LONG__Track];
        if (l__Record.isAudio)
            continue;
        PCSorvan_XADATATrack l__Wrapper = new (std::nothrow) CSorvan_XADATATrack(p__Objects.m__PCSorvan_ISO9660FileTree[l__LONG__Track]);
        if (!l__Wrapper)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\n%s(): m__PVOID__BackSideTree == NULL!!!\n", p__PCSTR__Caller);
        p__Objects.m__PCSorvan_XADATATrack[l__LONG__Track] = l__Wrapper;
        // Replaces the tree set as this track's stream in the first loop. Audio tracks skip this
        // and keep the tree.
        p__Objects.m__PCSorvan_FileChain__Stream[l__LONG__Track] = l__Wrapper;
        l__Record.m__PVOID__BackSideTree = static_cast<uint32_t>(l__LONG__Track + 1);
    }
}

// trackCount must have been checked already, since it bounds the indexing of three arrays here.
void CheckSessionOptions(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, const SESSION_AT_ONCE_OPTIONS* p__Options, PLONG p__PLONG__Pregaps,
    PCSTR p__PCSTR__Caller)
{
    for (LONG l__LONG__Track = 0; l__LONG__Track < p__TrackList->trackCount; ++l__LONG__Track) {
        const uint8_t l__UCHAR__Kind = p__Options->trackKinds[l__LONG__Track];
        if (l__UCHAR__Kind > SORVAN_TRACK_KIND_DATA)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has the kind %ld, 0 to 2 are allowed!!!", p__PCSTR__Caller,
                l__LONG__Track + 1, static_cast<LONG>(l__UCHAR__Kind));
        const int32_t l__LONG__Pregap = p__Options->pregaps[l__LONG__Track];
        // The first track needs at least the 150 sectors that open a session; later tracks may
        // have no pre-gap at all.
        const LONG l__LONG__Least = l__LONG__Track == 0 ? 150 : 0;
        if (l__LONG__Pregap != -1 && (l__LONG__Pregap < l__LONG__Least || l__LONG__Pregap > 449850))
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "%s(): track %ld has a pre-gap of %ld sectors, %ld to 449850 are allowed!!!",
                p__PCSTR__Caller, l__LONG__Track + 1, static_cast<LONG>(l__LONG__Pregap), l__LONG__Least);
        // -1 means not given, so the record's extra pre-gap counts on top of 150: an extra of 75
        // gives 225. A given 200 is taken whole. SessionAtOnce subtracts the 150 again, so 225
        // becomes 75 extra and 0 becomes -150, no pre-gap.
        p__PLONG__Pregaps[l__LONG__Track]
            = l__LONG__Pregap == -1 ? 150 + p__TrackList->tracks[l__LONG__Track].extraPreGap : l__LONG__Pregap;
    }
}

} // namespace sorvan
