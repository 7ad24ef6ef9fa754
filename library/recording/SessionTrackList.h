#pragma once
// The streams of a session-at-once track list (the caller's records of
// exports 3012 and 4200): every record's file becomes a link in an empty
// image builder (wave files as audio tracks), wrapped as Mode 2 Form 1 for
// an XA session. Whoever makes them destroys them with Destroy.
//
// The record's three object fields have room for 32 bits only: they hold
// cookies (the record's number plus one) while the objects themselves are
// kept here, beside the list.

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/CSorvan_XADATATrack.h"
#include "sorvan.h"
#include "streams/CSorvan_File.h"

namespace sorvan {

struct SessionTrackStreams {
    PCSorvan_File m__PCSorvan_File[SORVAN_MAX_SESSION_TRACKS] = {};
    PCSorvan_ISO9660FileTree m__PCSorvan_ISO9660FileTree[SORVAN_MAX_SESSION_TRACKS] = {};
    PCSorvan_XADATATrack m__PCSorvan_XADATATrack[SORVAN_MAX_SESSION_TRACKS] = {};
    // What each track's burn reads: the builder, or its XA wrapper.
    CSorvan_FileChain* m__PCSorvan_FileChain__Stream[SORVAN_MAX_SESSION_TRACKS] = {};

    // Destroys what was made, the wrappers first, and clears the records'
    // cookies.
    void Destroy(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks);
};

// Names are checked before anything is made: an empty name or one without
// its terminator inside the 260-byte field is refused (EN_INVALID_PARAMETER
// naming the caller).
void CheckSessionTrackNames(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks, PCSTR p__PCSTR__Caller);

// Makes the file link and the image builder of every record, and with
// isXA the Mode 2 Form 1 wrapper of every data track; sets each record's
// isAudio by the options' kinds (NULL: by name, as 3012) and its cookies.
void MakeSessionTrackStreams(SESSION_AT_ONCE_TRACK_LIST* p__TrackList, LONG p__LONG__Tracks, BOOLEAN p__BOOLEAN__IsXA,
    SessionTrackStreams& p__Streams, const SESSION_AT_ONCE_OPTIONS* p__Options, PCSTR p__PCSTR__Caller);

// The options' kinds and pre-gaps checked, and the whole pre-gap of every
// track written into p__PLONG__Pregaps.
void CheckSessionOptions(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, const SESSION_AT_ONCE_OPTIONS* p__Options, PLONG p__PLONG__Pregaps,
    PCSTR p__PCSTR__Caller);

} // namespace sorvan
