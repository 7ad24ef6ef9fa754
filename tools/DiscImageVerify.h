#pragma once
// The disc read back and compared with a disc image: a cue sheet and the
// files it names, or a grabbed image (BASE.xmd) with its data files; every
// track of the image, as sorvan verify and burn --verify report them.

#include <string>
#include <vector>

#include "DeviceHandle.h"
#include "VerifyReport.h"

namespace sorvancli {

// TRUE when the SOURCE names a cue sheet (by its name) or a grabbed image
// (by its name or its first bytes).
bool NamesCueSheet(const std::string& path);
bool NamesGrabbedImage(const std::string& path);

// The image checked alone (its text, its files), before a drive is opened:
// a CommandFailure with its fault.
void CheckImageToVerify(const std::string& path);

// One record per track of the image; a failure other than a difference
// (which the records carry) is thrown as the export's.
std::vector<VerifiedTrack> VerifyAgainstImage(DeviceHandle& handle, const std::string& path, uint32_t progressInterval);

} // namespace sorvancli
