#pragma once
// sorvan burn --drives A,B,...: one image, standard input or mastered tree
// burned to several drives at once, or one session (a cue sheet, a grabbed
// image, sorvan copy), the source read once (the library's fan-out), a burn
// thread per drive. Each drive is checked before anything
// is written; a drive that fails or is refused leaves the others to finish;
// the command succeeds only when every drive did.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TreeHandle.h"
#include "sorvan.h"

namespace sorvancli {

struct MultiDriveBurn {
    std::vector<std::string> drives;
    // The source: an image file, standard input (size bytes), or a tree
    // mastered once for the address every disc writes at.
    std::string image;
    bool fromStdin = false;
    uint64_t size = 0;
    std::function<std::unique_ptr<TreeHandle>(int32_t start)> master;
    // --no-import: a tree onto discs that hold sessions is mastered without
    // their files (else such a burn is refused: one image cannot take them
    // over from every disc).
    bool noImport = false;
    bool testWrite = false;
    bool multiSession = false;
    bool xa = false;
    bool closeSession = true;
    bool force = false;
    bool overburn = false;
    bool eject = false;
    bool verify = false;
    bool json = false;
    uint32_t progressInterval = 1;
    // A session instead of one track, written at once from a cue sheet or
    // from the BASE.xmd of a grabbed image, its files read once for all.
    std::string cue;
    std::string descriptor;
    // sorvan copy: grab(source) grabs the disc in the source drive into
    // descriptor once every drive has been looked at and before anything
    // is written (source as the drive is to be opened now).
    std::string copySource;
    std::function<void(const std::string& source)> grab;
    // sorvan burn --sao: the session of a track list (its records filled
    // in by the library), the options, the CD-TEXT, the sectors the session
    // takes of the free blocks, and the names the user gave the tracks.
    SESSION_AT_ONCE_TRACK_LIST* trackList = nullptr;
    const SESSION_AT_ONCE_OPTIONS* trackOptions = nullptr;
    std::vector<CD_TEXT_ENTRY> cdText;
    int64_t sessionSectors = 0;
    std::vector<std::string> trackNames;
};

int RunMultiDriveBurn(const MultiDriveBurn& burn);

} // namespace sorvancli
