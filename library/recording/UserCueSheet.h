#pragma once
// The cue sheet a user burns: the text file that lists the files of a disc
// image and the tracks and index points in them, as disc image tools write
// it. Parsing checks the sheet on its own (syntax, order, numbers); what
// its files hold is checked when the session is laid out from it.
//
// Commands, one per line, keywords in any letter case:
//   REM ...                                  comment
//   CATALOG 13 digits                        once, before the first TRACK
//   CDTEXTFILE "name"                        kept, not used here
//   TITLE / PERFORMER / SONGWRITER "text"    the disc's (before the first TRACK) or the track's
//   FILE "name" BINARY|MOTOROLA|WAVE
//   TRACK nn AUDIO|MODE1/2048|MODE1/2352|MODE2/2336|MODE2/2352
//   FLAGS DCP 4CH PRE                        before the track's first INDEX
//   ISRC CCOOOYYSSSSS                        before the track's first INDEX
//   PREGAP mm:ss:ff                          before the track's first INDEX
//   INDEX nn mm:ss:ff                        a position in the FILE named last
//   POSTGAP mm:ss:ff                         after the track's last INDEX
// Tracks are numbered 1, 2, 3 ... without gaps; a track's indices run from
// 0 or 1 upwards without gaps and INDEX 01 is required; positions strictly
// increase within one file. A track's INDEX 00 may lie in the file before
// the one holding its INDEX 01.

#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace sorvan {

enum class UserCueTrackMode : UCHAR { Audio, Mode1_2048, Mode1_2352, Mode2_2336, Mode2_2352 };
enum class UserCueFileType : UCHAR { Binary, Motorola, Wave };

// Bytes per sector a file holds for a track of that mode.
LONG SectorSizeOfUserCueMode(UserCueTrackMode p__Mode);
PCSTR NameOfUserCueMode(UserCueTrackMode p__Mode);

struct UserCueFile {
    std::string m__Name; // as the sheet gives it
    UserCueFileType m__Type = UserCueFileType::Binary;
    LONG m__LONG__Line = 0;
};

struct UserCueIndex {
    UCHAR m__UCHAR__Number = 1;
    LONG m__LONG__File = 0;     // into UserCueSheet::m__Files
    LONG m__LONG__Position = 0; // frames from the start of that file
    LONG m__LONG__Line = 0;
};

struct UserCueTrack {
    UCHAR m__UCHAR__Number = 1;
    UserCueTrackMode m__Mode = UserCueTrackMode::Audio;
    LONG m__LONG__Line = 0;
    LONG m__LONG__Pregap = 0;  // frames not in any file before the track (PREGAP)
    LONG m__LONG__Postgap = 0; // frames not in any file after it (POSTGAP)
    BOOLEAN m__BOOLEAN__Dcp = FALSE;
    BOOLEAN m__BOOLEAN__FourChannel = FALSE;
    BOOLEAN m__BOOLEAN__PreEmphasis = FALSE;
    std::string m__Isrc;                  // 12 characters, or empty
    std::vector<UserCueIndex> m__Indices; // in order, the first INDEX 00 or 01
    // The track's text (CD-TEXT), kept as the sheet gives it.
    std::string m__Title, m__Performer, m__Songwriter;
};

struct UserCueSheet {
    std::string m__Catalog; // 13 digits, or empty
    std::string m__CdTextFile;
    std::string m__Title, m__Performer, m__Songwriter;
    std::vector<UserCueFile> m__Files;
    std::vector<UserCueTrack> m__Tracks;
};

// Parses a whole sheet into *sheet. A fault throws EN_INVALID_PARAMETER with
// "<caller>(): <name> line N: what is wrong!!!".
void ParseUserCueSheet(
    PCSTR p__PCSTR__Text, size_t p__size__Length, PCSTR p__PCSTR__SheetName, PCSTR p__PCSTR__Caller, UserCueSheet* p__Sheet);

// Reads "mm:ss:ff" (seconds below 60, frames below 75) into frames; FALSE
// for anything else.
BOOLEAN ParseUserCueMsf(const std::string& p__Text, PLONG p__PLONG__Frames);

} // namespace sorvan
