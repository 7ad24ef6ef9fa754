#pragma once
// The cue sheet of a session-at-once burn (MMC SEND CUE SHEET): one 8-byte
// entry for the lead-in, two per track (INDEX 0 at the start of its
// pre-gap, INDEX 1 where its data begins) and one for the lead-out, with
// the addresses as binary minute/second/frame.

#include <cstddef>

#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

// One cue sheet entry.
struct CueSheetEntry {
    UCHAR m__UCHAR__CtlAdr;   // 0: control nibble (4 data, 0 audio) and ADR 1
    UCHAR m__UCHAR__Tno;      // 1: 0 lead-in, 1..99 track, AAh lead-out
    UCHAR m__UCHAR__Index;    // 2
    UCHAR m__UCHAR__DataForm; // 3: what the host sends for the blocks (0 bytes for the lead-in and lead-out)
    UCHAR m__UCHAR__Scms;     // 4: serial copy management, always 0
    UCHAR m__UCHAR__Minute;   // 5: binary, not BCD
    UCHAR m__UCHAR__Second;   // 6
    UCHAR m__UCHAR__Frame;    // 7
};
static_assert(sizeof(CueSheetEntry) == 8 && alignof(CueSheetEntry) == 1);
static_assert(offsetof(CueSheetEntry, m__UCHAR__DataForm) == 3);
static_assert(offsetof(CueSheetEntry, m__UCHAR__Minute) == 5);

// Room for the lead-in, two entries for each of 100 tracks and the lead-out.
inline constexpr ULONG CueSheetBufferLength = 1616;
static_assert(CueSheetBufferLength == (2 + 2 * SORVAN_MAX_SESSION_TRACKS) * sizeof(CueSheetEntry));

inline constexpr UCHAR CtlAdrData = 0x41;
inline constexpr UCHAR CtlAdrAudio = 0x01;

// How the sectors of one track of a session are sent and described.
struct SessionTrackFormat {
    LONG m__LONG__BlockSizeInUCHARs; // what the host sends per sector
    UCHAR m__UCHAR__CtlAdr;
    UCHAR m__UCHAR__DataForm;     // of the track's two entries
    UCHAR m__UCHAR__LeadDataForm; // of the lead-in or lead-out next to it: the drive makes those blocks
};

// Audio (2352 bytes, forms 00h/01h) whatever the session; a CD-ROM XA
// track (the record's XA flag, or any data track of an XA session: 2336
// bytes, 20h/24h); else Mode 1 (2048 bytes, 10h/14h).
SessionTrackFormat FormatOfSessionTrack(const SESSION_AT_ONCE_TRACK& p__Record, BOOLEAN p__BOOLEAN__IsXA);

// Minute, second and frame of an LBA: -150 .. 449,999 from 00:00:00, the
// lead-in's -45,150 .. -151 from minute 90; FF FF FF for any other. TRUE
// when the LBA is at most 404,849.
BOOLEAN LbaToMsf(LONG p__LONG__Lba, PUCHAR p__PUCHAR__Minute, PUCHAR p__PUCHAR__Second, PUCHAR p__PUCHAR__Frame);

// Writes the cue sheet of the list's tracks (their lengths filled in) into
// a zeroed buffer of CueSheetBufferLength bytes and returns its length in
// bytes. The first track's pre-gap starts at -150; each track's data follows
// 150 sectors plus its extra pre-gap after its INDEX 0, and the next track's
// INDEX 0 follows its data and its post-gap. The list holds 1 to 100 tracks.
// With pregaps, track k's INDEX 1 follows its INDEX 0 by pregaps[k]
// sectors; a track of no pre-gap has no INDEX 0 entry. With CD-TEXT the
// lead-in entry's data form says the host sends its R-W sub-channel (40h).
LONG BuildCueSheet(const SESSION_AT_ONCE_TRACK_LIST* p__TrackList, PUCHAR p__PUCHAR__Buffer, BOOLEAN p__BOOLEAN__IsXA,
    const LONG* p__PLONG__Pregaps = nullptr, BOOLEAN p__BOOLEAN__CdTextInLeadIn = FALSE);

// The lead-in entry's data form bit for R-W sub-channel data from the host.
inline constexpr UCHAR LeadInRwFromHost = 0x40;

} // namespace sorvan
