#pragma once
// What is recorded on a virtual disc: its medium, sessions and tracks, and
// how far each has been written. Addresses are LBAs; CD pre-gaps before the
// first track start at -150.

#include <cstdint>
#include <string>
#include <vector>

#include "sorvanvr/Media.h"

namespace sorvanvr {

// How a track's sectors are laid out. DVD data uses Mode1 (2048-byte blocks).
enum class TrackMode : uint8_t { Audio = 0, Mode1 = 1, Mode2 = 2, Mode2Formless = 3 };
// Mode2 is CD-ROM XA: each sector's sub-header says Form 1 or Form 2.

enum class TrackStatus : uint8_t {
    Invisible = 0, // the open track at the end: no fixed size, NWA valid
    Reserved = 1,  // fixed size, possibly partly written (incomplete)
    Complete = 2,
};

// READ DISC INFORMATION byte 2 bits 0-1.
enum class DiscStatus : uint8_t { Empty = 0, Incomplete = 1, Complete = 2, Others = 3 };

struct TrackRecord {
    uint8_t number = 1;
    uint8_t session = 1;
    TrackMode mode = TrackMode::Mode1;
    uint8_t control = 4;     // Q CONTROL nibble: 4 data, 0 audio (+1 pre-emphasis, +2 copy)
    bool modeFixed = false;  // set by the first write or the cue sheet
    int32_t pregapStart = 0; // index 0 (== start without a pre-gap)
    int32_t start = 0;       // index 1
    int32_t end = 0;         // exclusive end of what is written (the NWA while open)
    int32_t fixedEnd = 0;    // exclusive end of a reserved or complete track
    TrackStatus status = TrackStatus::Invisible;
    std::vector<int32_t> indices; // starts of index 2, 3, ... from a cue sheet
    std::string isrc;             // 12 characters from a cue sheet, or empty
};

struct SessionRecord {
    uint8_t number = 1;
    bool closed = false;
    uint8_t format = 0x00;    // 00h CD-DA/CD-ROM, 10h CD-I, 20h CD-ROM XA
    int32_t leadOut = 0;      // first LBA of the lead-out once closed
    bool nextAllowed = false; // closed with multi-session: B0h points past it
};

// Where a disc file keeps its blocks: slot size, LBA of the first slot and
// the number of slots. A CD has 2352-byte slots from LBA -150 (the first
// pre-gap) to its capacity; a DVD 2048-byte slots from LBA 0.
struct SlotGeometry {
    uint32_t slotSize = 0;
    int32_t slotBase = 0;
    uint32_t slotCount = 0;
    constexpr bool operator==(const SlotGeometry&) const = default;
    static SlotGeometry For(Profile profile, int32_t capacity);
};

struct DiscLayout {
    Profile profile = Profile::CdR;
    int32_t capacity = 0; // recordable user blocks (CD: last possible lead-out start)
    DiscStatus status = DiscStatus::Empty;
    bool formatted = false; // random-writable media: FORMAT UNIT done
    bool appendable = true; // a further session may follow the last closed one
    std::vector<SessionRecord> sessions;
    std::vector<TrackRecord> tracks;
    std::string catalog; // media catalog number (13 digits) from a cue sheet, or empty
    // CD-TEXT: the run of 18-byte packs the R-W sub-channel of the first
    // session's lead-in repeats (READ TOC format 5), empty when it has none.
    std::vector<uint8_t> cdText;
    // A pressed CD whose Mode 1 tracks' slots, from each track's start to
    // its end (not its pre-gap), each hold the whole sector (sync, header,
    // EDC and ECC) the recorder encoded from the slot's own bytes when it
    // pressed the disc: a raw read hands such a slot out as it is. The
    // disc file drops this before it changes any slot (DiscFile::
    // parityStored), so it never vouches for bytes written after the parity.
    bool parityStored = false;

    // The invisible or reserved track data may go to, or null.
    TrackRecord* openTrack();
    const TrackRecord* openTrack() const;
    const TrackRecord* track(uint8_t number) const;
    int32_t lastRecorded() const; // exclusive end of recorded data
    int32_t readableEnd() const;  // exclusive end of what READ may address
    uint8_t sessionCount() const { return uint8_t(sessions.size()); }
    // A blank medium of this profile and capacity (unformatted if random-writable).
    static DiscLayout Blank(Profile profile, int32_t capacity);
    // True when the layout is one a drive can hold in the given slots: a
    // profile the recorder models with the slots of its kind, every address
    // inside the slots and the capacity, sessions and tracks numbered in
    // range and in order, extents in disc order. Otherwise false with *why
    // saying what does not fit. Everything the recorder computes from a
    // layout that passes stays well inside int32_t.
    bool Fits(const SlotGeometry& geometry, std::string* why) const;
    // Serialised form kept in the disc file.
    std::vector<uint8_t> Serialize() const;
    static bool Deserialize(const std::vector<uint8_t>& bytes, DiscLayout* out);
};

// Lead-out length of the first session and of each later one, lead-in
// length and the pre-gap of a new session's first track (Orange Book values).
inline constexpr int32_t kFirstLeadOut = 6750;
inline constexpr int32_t kLaterLeadOut = 2250;
inline constexpr int32_t kLeadIn = 4500;
inline constexpr int32_t kPregap = 150;
inline constexpr int32_t kRunOut = 2;
// A CD-TEXT pack, and the most a lead-in carries (8 blocks of 256).
inline constexpr size_t kCdTextPackSize = 18;
inline constexpr size_t kMaxCdTextPacks = 8 * 256;

} // namespace sorvanvr
