#pragma once
// A CD session laid out sector by sector before it is burned session at
// once: each track's data form, index points, ISRC and the stream that
// delivers every sector of it, from its first index (the first track's from
// LBA -150) up to the next track's first index or the lead-out, gaps
// included. The layout owns the streams.

#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CSorvan_FileChain;
class CSorvan_PieceFile;

namespace sorvan {

// Cue sheet data forms of main data (MMC SEND CUE SHEET): what the host
// sends for each block of a track.
inline constexpr UCHAR DataFormAudio = 0x00;    // 2352 bytes of samples
inline constexpr UCHAR DataFormMode1 = 0x10;    // 2048 user bytes
inline constexpr UCHAR DataFormMode1Raw = 0x11; // 2352 bytes: sync, header, user data, EDC/ECC
inline constexpr UCHAR DataFormXA = 0x20;       // 2336 bytes: sub-header and the rest
inline constexpr UCHAR DataFormXARaw = 0x21;    // 2352 bytes

struct SessionLayoutTrack {
    UCHAR m__UCHAR__Control = 0; // Q CONTROL nibble: 4 data, 2 copy permitted, 1 pre-emphasis, 8 four channels
    UCHAR m__UCHAR__DataForm = DataFormAudio;
    LONG m__LONG__BlockSize = 2352; // bytes per block the host sends
    LONG m__LONG__PregapStart = 0;  // INDEX 00 (== start when the track has none)
    LONG m__LONG__Start = 0;        // INDEX 01
    std::vector<LONG> m__Indices;   // INDEX 02, 03 ...
    std::string m__Isrc;            // 12 characters or empty
    // The track's text, for whoever writes CD-TEXT.
    std::string m__Title, m__Performer, m__Songwriter;
    CSorvan_PieceFile* m__PCSorvan_PieceFile = nullptr;
    CSorvan_FileChain* m__PCSorvan_FileChain = nullptr;
};

struct SessionLayout {
    SessionLayout() = default;
    ~SessionLayout();
    SessionLayout(const SessionLayout&) = delete;
    SessionLayout& operator=(const SessionLayout&) = delete;

    std::string m__Catalog; // 13 digits or empty
    std::string m__Title, m__Performer, m__Songwriter;
    std::vector<SessionLayoutTrack> m__Tracks;
    LONG m__LONG__LeadOut = 0; // first LBA of the lead-out
    // Where the session's first track begins (its pre-gap) and its number:
    // -150 and 1 on a blank disc, later sessions follow the one before.
    LONG m__LONG__FirstAddress = -150;
    UCHAR m__UCHAR__FirstTrackNumber = 1;
    // The first address whose sectors come from the layout's source; what
    // lies before it (a pre-gap no grab holds) is zeros the layout adds.
    LONG m__LONG__HeldFrom = -150;

    // Makes the stream of the last track (an empty piece link in a chain).
    CSorvan_PieceFile* NewTrackStream();
    // The same for the track of that index.
    CSorvan_PieceFile* NewTrackStreamAt(size_t p__size__Track);
    // TRUE when a track is CD-ROM XA (the session's format is then XA).
    BOOLEAN IsXA() const;
    // Sectors of a track: up to the next track's first index or the lead-out.
    LONG EndOf(size_t p__size__Track) const;
    LONG FirstAddressOf(size_t p__size__Track) const;
};

// The cue sheet of a layout: the catalog number (two ADR 2 entries) before
// the lead-in, each track's ISRC (two ADR 3 entries) before its first
// entry, INDEX 00 where the track has a pre-gap, INDEX 01, every further
// index, then the lead-out.
std::vector<UCHAR> BuildLayoutCueSheet(const SessionLayout& p__Layout);

} // namespace sorvan
