#pragma once
// Burning what a disc image describes back onto a blank: a cue sheet with
// its files (sorvan burn --cue). The checks of the sheet and of the disc
// come first; nothing is written before both pass.

#include <cstdint>
#include <string>
#include <vector>

namespace sorvancli {

struct ImageBurn {
    std::string device;
    std::string image; // the cue sheet or the media descriptor
    bool testWrite = false;
    bool multiSession = false;
    bool force = false;
    bool overburn = false;
    bool eject = false;
    bool json = false;
    bool verify = false; // read the disc back and compare it with the image
    std::string speed;
    uint32_t progressInterval = 1;
    uint32_t bufferInterval = 1;
    // When not empty, the last line printed on success instead of the
    // burn's own (a copy says what it copied).
    std::string summary;
};

struct DiscCopy {
    std::string source;
    std::string destination;
    // More than one destination: the disc is grabbed once and burned to
    // all of them at once (the destination above is then unused).
    std::vector<std::string> destinations;
    std::string keepImage; // BASE: the image stays as BASE.xmd and its data files
    ImageBurn burn;        // the options of the burn (its device and image are set by the copy)
    int32_t retries = 2;
    int32_t splitMiB = 2047; // DVD parts
};

// The checks of the disc in the drive before a cue sheet's session of
// sessionSectors (from LBA -150 to the lead-out) is burned: a blank CD with
// room for it; before a grabbed image of sectors is: a blank CD for a CD
// image, a DVD for a DVD image, with room. CommandFailure with the cause;
// nothing is checked with burn.force. Notes go to *notes.
class DeviceHandle;
struct DiscState;
void CheckDiscForCueBurn(
    DeviceHandle& handle, const DiscState& disc, int32_t sessionSectors, const ImageBurn& burn, std::vector<std::string>* notes);
void CheckDiscForImageBurn(
    DeviceHandle& handle, const DiscState& disc, int32_t sectors, bool isDvd, const ImageBurn& burn, std::vector<std::string>* notes);

// The checks of the disc before a copy is grabbed: a disc that is blank
// or overwritable (nothing with burn.force).
void CheckDiscForCopy(const DiscState& disc, const ImageBurn& burn);

// sorvan burn --cue FILE.cue.
int RunCueBurn(const ImageBurn& burn);
// sorvan burn --image BASE.xmd (a grabbed CD or DVD).
int RunDescriptorBurn(const ImageBurn& burn);

// The grab step of a copy: the disc in the drive into BASE.xmd and its data
// files (a CD raw with sub-channel, a DVD in parts); TRUE for a DVD.
bool GrabForCopy(const std::string& device, const std::string& base, int32_t retries, int32_t splitMiB, uint32_t progressInterval);

// sorvan copy -d SOURCE -d DESTINATION: the grab, then the burn of what
// was grabbed; the image lies in a folder of its own in the current
// directory and is removed afterwards, unless --keep-image names it.
int RunCopy(const DiscCopy& copy);

} // namespace sorvancli
