#pragma once
// The CD-TEXT of the disc in a drive as sorvan toc shows it: the album's
// and each track's texts, read from the lead-in's packs and turned from
// ISO 8859-1 into UTF-8.

#include <string>
#include <vector>

#include "DeviceHandle.h"

namespace sorvancli {

struct CdTextItem {
    int track = 0;     // 0: the album
    std::string field; // "title", "performer", ... "upc", "isrc"
    std::string text;  // UTF-8
};

// The items of the disc's CD-TEXT, album first; empty when it has none
// (or the drive cannot read it).
std::vector<CdTextItem> ReadCdTextItems(DeviceHandle& drive, int lastTrack);

// "CD-TEXT:" and one indented line per item, for the terminal.
std::string CdTextLines(const std::vector<CdTextItem>& items);

// {"album": {"title": ...}, "tracks": [{"track": 1, "title": ...}, ...]}
std::string CdTextJson(const std::vector<CdTextItem>& items);

} // namespace sorvancli
