// Drives named by drive names, one per disc file per process.
#include "sorvanvr/DriveRegistry.h"

namespace sorvanvr {

std::shared_ptr<Device> OpenDevice(const std::string& name, std::string* error) { return OpenVirtualDrive(name, error); }

} // namespace sorvanvr
