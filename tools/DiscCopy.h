#pragma once
// Burning what a disc image describes back onto a blank: a cue sheet with
// its files (sorvan burn --cue). The checks of the sheet and of the disc
// come first; nothing is written before both pass.

#include <cstdint>
#include <string>

namespace sorvancli {

struct ImageBurn {
    std::string device;
    std::string image;           // the cue sheet
    bool testWrite = false;
    bool multiSession = false;
    bool force = false;
    bool overburn = false;
    bool eject = false;
    bool json = false;
    std::string speed;
    uint32_t progressInterval = 1;
    uint32_t bufferInterval = 1;
};

// sorvan burn --cue FILE.cue.
int RunCueBurn(const ImageBurn& burn);

} // namespace sorvancli
