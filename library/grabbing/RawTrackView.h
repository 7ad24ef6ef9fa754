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

#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

enum class SectorKind : UCHAR { Audio, Mode1, Mode2 };

class RawTrackView {
public:
    RawTrackView(const TOC_INFORMATION& p__Record, UCHAR p__UCHAR__TrackNumber);

    // The sector as read (null when it was not) in the read mode given.
    BOOLEAN InFollowingPregap(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode) const;
    // What the sector at the LBA is and the mode byte its header carries.
    SectorKind KindAt(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode) const;
    UCHAR ModeByteAt(LONG p__LONG__Lba) const;

    // Brings one sector to the 2448-byte layout of the image: the 2352 main
    // bytes as read (or, for a null input, the replacement already at out),
    // then the 96 sub-channel bytes in raw interleaved form with the Q the
    // disc carries there. Read mode 3 keeps the drive's P and R-W; the other
    // modes (and replacements) carry P set through a pause and zero R-W.
    void FinishRawSector(LONG p__LONG__Lba, const UCHAR* p__PUCHAR__Read, LONG p__LONG__ReadMode, PUCHAR p__PUCHAR__Out2448) const;

    const TOC_TRACK_ENTRY* m__Track;
    const TOC_TRACK_ENTRY* m__Following; // null when the lead-out follows
    UCHAR m__UCHAR__Control;
    UCHAR m__UCHAR__FollowingControl;
};

} // namespace sorvan
