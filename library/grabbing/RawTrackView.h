#pragma once
// One track of a CD as the raw reader sees it: its own TOC entry and the
// track that follows it in the same session, whose pre-gap lies inside this
// track's range in the TOC. The sectors there belong to the following track:
// they carry its number, index 0, a relative time counting down to its start,
// its CONTROL and its mode, and are checked as its sectors are (not at all
// when it is audio). Where a sector's own Q (read modes 2 and 3, CRC sound)
// names the track, that decides; otherwise the pre-gap is taken as the 150
// sectors before the following track, which every track-at-once disc and
// every change between audio and data carries, and as absent between two
// audio tracks. After the last track of a session comes the lead-out,
// outside any track's range, so the whole range of that track is its own.
// What sound Q frames have shown is remembered for the sectors read later
// without Q (re-reads in read mode 1, replacements): the pre-gap runs from
// the first sector that named the following track to the end of the range,
// and every sector up to the last one that named this track is its own.

#include "grabbing/SubChannel.h"
#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

enum class SectorKind : UCHAR { Audio, Mode1, Mode2 };

// The Q a drive delivered with a sector, taken out once and handed to
// everything that looks at it: from bit 6 of the 96 raw P-W bytes (read
// mode 3), the 12 formatted Q bytes (read mode 2), or none (read mode 1,
// all zero). Read mode 3 leaves its other channels where they are.
struct DriveSubChannel {
    UCHAR m__UCHAR__Q[ChannelBytes];
    LONG m__LONG__ReadMode;
    // TRUE when the drive delivered a Q whose CRC holds.
    BOOLEAN m__BOOLEAN__QCrcSound;

    const UCHAR* Q() const { return m__UCHAR__Q; }
    // A sound mode-1 frame (ADR 1): its track number and index can be
    // trusted.
    BOOLEAN HasSoundPositionQ() const { return m__BOOLEAN__QCrcSound && (m__UCHAR__Q[0] & 0x0F) == 1; }
};

// The sub-channel of a sector as read (stride of the read mode: 2352, 2368
// or 2448 bytes, the sub-channel after the 2352 main bytes).
void TakeDriveSubChannel(const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode, DriveSubChannel* p__Sub);

class RawTrackView {
public:
    RawTrackView(const TOC_INFORMATION& p__Record, UCHAR p__UCHAR__TrackNumber);

    // Takes note of where the sector's sound Q (if any) puts it.
    void Learn(LONG p__LONG__Lba, const DriveSubChannel& p__Sub);

    // The sub-channel of the sector as read, null when it was not read.
    BOOLEAN InFollowingPregap(LONG p__LONG__Lba, const DriveSubChannel* p__Sub) const;
    // What the sector at the LBA is and the mode byte its header carries.
    SectorKind KindAt(LONG p__LONG__Lba, const DriveSubChannel* p__Sub) const;
    UCHAR ModeByteAt(LONG p__LONG__Lba) const;

    // Completes one sector of the image in place: the 2352 main bytes at
    // the sector (as read, or a replacement) stay; the 96 sub-channel bytes
    // after them become the raw interleaved form with the Q the disc
    // carries there. Read mode 3 keeps the drive's P and R-W; the other
    // modes (and replacements, whose sub-channel is null) carry P set
    // through a pause and zero R-W. The sub-channel must have been taken
    // before: the bytes after the main channel are overwritten.
    void FinishRawSector(LONG p__LONG__Lba, const DriveSubChannel* p__Sub, PUCHAR p__PUCHAR__Sector2448) const;

    const TOC_TRACK_ENTRY* m__Track;
    const TOC_TRACK_ENTRY* m__Following; // null when the lead-out follows
    UCHAR m__UCHAR__Control;
    UCHAR m__UCHAR__FollowingControl;

private:
    // Learned from sound Q frames; the first is 0x7FFFFFFF, the second -1
    // while none has been seen.
    LONG m__LONG__KnownPregapStart = 0x7FFFFFFF;
    LONG m__LONG__KnownOwnEnd = -1;
};

} // namespace sorvan
