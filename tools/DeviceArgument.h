#pragma once
// The -d/--device argument of the commands that work on one drive. DEV is
// either an address as "sorvan devices" prints it, PORT:TARGET (host
// adapter and target id, decimal), or one device spec (virtual:FILE[?...],
// /dev/sgN, /dev/srN): that entry then becomes this process's whole device
// list (SORVAN_DEVICES) and the drive is at 0:0.

#include <cstdint>
#include <string>

#include "CommandRegistry.h"

namespace sorvancli {

struct DeviceAddress {
    uint8_t portId = 0;
    uint8_t targetId = 0;
};

// False with *error set for a value that is neither an address nor a
// usable device spec; *isUsage tells a malformed value (exit 2) from a
// device that cannot be opened (exit 1).
bool ResolveDeviceArgument(const std::string& value, DeviceAddress* address, std::string* error, bool* isUsage);

// The same, throwing CommandFailure with the right exit code.
DeviceAddress ResolveDeviceArgumentOrThrow(const std::string& value);

// Adds "-d,--device DEV" to the command, stored into *value; left empty,
// the command's DeviceHandle takes the default drive (DefaultDevice.h).
CLI::Option* AddDeviceOption(CLI::App* command, std::string* value);

} // namespace sorvancli
