#pragma once
// The write parameters page (mode page 05h) each kind of burn sets, in one
// table: the track-at-once track kinds on CDs, with and without XA, the
// DVD-R family, and session-at-once.
//
// The page's test-write bit is always the caller's. The multi-session field
// and the four sub-header bytes are the caller's only where a row says so;
// elsewhere they are 0.

#include "platform/WinTypes.h"
#include "scsi/UserBlockSize.h"

namespace sorvan {

enum class WriteKind : UCHAR {
    TrackAtOnceData,      // Mode 1, 2048-byte sectors
    TrackAtOnceDataXA,    // Mode 2 Form 1, 2048-byte sectors, sub-header from the page
    TrackAtOnceAudio,     // raw audio, 2352-byte sectors
    TrackAtOnceMode2,     // Mode 2, 2332-byte sectors carrying their own 8-byte sub-header
    DvdRFamilyTrack,      // any track kind on a DVD-R family disc
    SessionAtOnce,        // a whole CD session after a cue sheet
    SessionAtOnceXA,      // the same for a CD-ROM XA session
    DvdRIncrementalTrack, // a track of a DVD-R or sequential DVD-RW session left open for more
};

struct WriteParameterSet {
    WriteKind m__WriteKind;
    UCHAR m__UCHAR__WriteType;     // byte 2 bits 0-3: 1 track-at-once, 2 session-at-once / disc-at-once
    UCHAR m__UCHAR__DataBlockType; // byte 4 bits 0-3
    UCHAR m__UCHAR__TrackMode;     // byte 3 bits 0-3: the Q control nibble
    UCHAR m__UCHAR__SessionFormat; // byte 8: 00h CD-DA/CD-ROM, 20h CD-ROM XA
    BOOLEAN m__BOOLEAN__CallersMultiSession;
    BOOLEAN m__BOOLEAN__CallersSubHeader;
    BOOLEAN m__BOOLEAN__LinkSizeValid; // byte 2 bit 5, with the link size in byte 5
};

inline constexpr WriteParameterSet WriteParameterSets[] = {
    //  kind                          WT  DBT  TM   SF    MS  SH  LS_V
    { WriteKind::TrackAtOnceData, 1, 8, 4, 0x00, 1, 1, 0 },
    { WriteKind::TrackAtOnceDataXA, 1, 10, 4, 0x20, 1, 1, 0 },
    { WriteKind::TrackAtOnceAudio, 1, 0, 0, 0x00, 1, 1, 0 },
    { WriteKind::TrackAtOnceMode2, 1, 13, 4, 0x20, 1, 1, 0 },
    { WriteKind::DvdRFamilyTrack, 2, 8, 5, 0x00, 0, 0, 1 },
    { WriteKind::SessionAtOnce, 2, 8, 4, 0x00, 1, 0, 0 },
    { WriteKind::SessionAtOnceXA, 2, 8, 4, 0x20, 1, 0, 0 },
    { WriteKind::DvdRIncrementalTrack, 0, 8, 5, 0x00, 1, 0, 1 },
};

constexpr bool WriteParameterSetsFollowTheirKinds()
{
    for (size_t l__Index = 0; l__Index < sizeof(WriteParameterSets) / sizeof(WriteParameterSets[0]); ++l__Index)
        if (static_cast<size_t>(WriteParameterSets[l__Index].m__WriteKind) != l__Index)
            return false;
    return true;
}
static_assert(WriteParameterSetsFollowTheirKinds(), "a row of WriteParameterSets out of its kind's place");

constexpr const WriteParameterSet& WriteParametersOf(WriteKind p__WriteKind)
{
    return WriteParameterSets[static_cast<size_t>(p__WriteKind)];
}

// Track kinds of track-at-once burns: the sector size the reader cuts the
// stream into, and the write parameters on a CD with and without XA.
// trackKind 1 is data, 2 audio (wave files); any other value is Mode 2 with
// the sub-header inside each sector (MPEG tracks).
struct TrackKindFormat {
    LONG m__LONG__BlockSizeInUCHARs;
    WriteKind m__WriteKind__Cd;
    WriteKind m__WriteKind__CdXA;
};

inline constexpr LONG TrackKindData = 1;
inline constexpr LONG TrackKindAudio = 2;

constexpr TrackKindFormat FormatOfTrackKind(LONG p__LONG__TrackKind)
{
    if (p__LONG__TrackKind == TrackKindData)
        return { UserBlockSize, WriteKind::TrackAtOnceData, WriteKind::TrackAtOnceDataXA };
    if (p__LONG__TrackKind == TrackKindAudio)
        return { 2352, WriteKind::TrackAtOnceAudio, WriteKind::TrackAtOnceAudio };
    return { 2332, WriteKind::TrackAtOnceMode2, WriteKind::TrackAtOnceMode2 };
}

// The write parameters of a track-at-once track of that kind on a disc
// of the DVD-R family or not.
constexpr WriteKind TrackAtOnceWriteKind(
    LONG p__LONG__TrackKind, BOOLEAN p__BOOLEAN__IsXA, bool p__bool__DvdRFamily, bool p__bool__DvdRIncremental = false)
{
    if (p__bool__DvdRIncremental)
        return WriteKind::DvdRIncrementalTrack;
    if (p__bool__DvdRFamily)
        return WriteKind::DvdRFamilyTrack;
    const TrackKindFormat l__Format = FormatOfTrackKind(p__LONG__TrackKind);
    return p__BOOLEAN__IsXA ? l__Format.m__WriteKind__CdXA : l__Format.m__WriteKind__Cd;
}

} // namespace sorvan
