#pragma once
// CUE sheets: the text files that describe a raw disc image track by track.
// A sheet is a list of FILE entries; each file holds the tracks whose sectors
// it contains, each track its indices as positions within that file.
//
// Accepted commands, one per line, keywords in any letter case:
//   REM ...                         comment, dropped
//   CATALOG 13-digit-number         once, before the first FILE
//   CDTEXTFILE "name"               once, before the first FILE
//   TITLE / PERFORMER / SONGWRITER "text"   sheet (before FILE) or track
//   FILE "name" BINARY|MOTOROLA|WAVE|AIFF|MP3
//   TRACK nn AUDIO|MODE1/2048|MODE1/2352|MODE2/2336|MODE2/2352
//   FLAGS DCP 4CH PRE               before the track's first INDEX
//   ISRC CCOOOYYSSSSS               track, before its first INDEX
//   PREGAP mm:ss:ff                 before the track's first INDEX
//   INDEX nn mm:ss:ff               position within the current file
//   POSTGAP mm:ss:ff                after the track's last INDEX
// Track numbers run 1..99 without gaps; index numbers of a track run from 0 or
// 1 upwards without gaps, INDEX 01 is required, and positions within one file
// strictly increase.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanvr::cue {

enum class TrackMode : uint8_t { Audio, Mode1_2048, Mode1_2352, Mode2_2336, Mode2_2352 };

struct Index {
    uint8_t number = 1;
    int32_t position = 0; // frames from the start of the file
};

struct Flags {
    bool dcp = false;         // digital copy permitted
    bool fourChannel = false; // four-channel audio
    bool preEmphasis = false; // pre-emphasis
};

struct Track {
    uint8_t number = 1;
    TrackMode mode = TrackMode::Audio;
    int32_t pregap = 0;  // frames of silence/zeros not in the file (PREGAP)
    int32_t postgap = 0; // frames not in the file after the track (POSTGAP)
    std::vector<Index> indices;
    Flags flags;
    std::string isrc; // empty when absent
    std::string title, performer, songwriter;
};

struct File {
    std::string name;
    std::string type = "BINARY";
    std::vector<Track> tracks;
    int line = 0; // the line of its FILE command (0 when not parsed)
};

struct Sheet {
    std::string catalog; // empty when absent
    std::string cdTextFile;
    std::string title, performer, songwriter;
    std::vector<File> files;
};

// Parses a whole sheet. On failure returns false, leaves *sheet unspecified
// and sets *error to "line N: what is wrong" (or a message without a line
// when the fault is the sheet as a whole).
bool Parse(std::string_view text, Sheet* sheet, std::string* error);

// Writes a sheet in the canonical form (two-space indents, upper-case
// keywords, two-digit numbers, LF line ends) that Parse reads back to the same
// structure. Throws std::invalid_argument for a sheet that cannot be written
// as a CUE text: a text field with a double quote or a control character, a
// number or time out of range.
std::string Write(const Sheet& sheet);

// The keyword of a mode ("MODE1/2352") and the bytes per sector it stores in
// the file (2352 for audio and the raw modes, 2048, 2336).
const char* ModeName(TrackMode mode);
int SectorSize(TrackMode mode);

// "mm:ss:ff" of a count of frames, 00:00:00 .. 99:59:74. Throws
// std::invalid_argument outside that range.
std::string FormatMsf(int32_t frames);
// Reads "mm:ss:ff" (minutes one or two digits, seconds below 60 and frames
// below 75 exactly two digits each) into frames. False for anything else.
bool ParseMsf(std::string_view text, int32_t* frames);

} // namespace sorvanvr::cue
