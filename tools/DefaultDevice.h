#pragma once
// The drive of a command given no -d: SORVAN_DEVICE (a DEV as -d takes
// it), else the "device = DEV" line of $XDG_CONFIG_HOME/sorvan/config
// (~/.config/sorvan/config), else the one CD/DVD drive discovery finds.

#include <string>
#include <vector>

namespace sorvancli {

// The environment variable of the default drive.
inline constexpr const char* kDefaultDeviceVariable = "SORVAN_DEVICE";

// The configuration file's path ($XDG_CONFIG_HOME, else $HOME/.config).
std::string ConfigFilePath();

// The value of "device = DEV" in the configuration text; empty without
// one. *error names the line of a setting that is not known, and is empty
// otherwise.
std::string ConfiguredDevice(const std::string& text, std::string* error);

// The addresses ("0:0") of the CD/DVD drives discovery finds.
std::vector<std::string> DiscoveredDrives();

// The DEV to use when -d was not given; throws CommandFailure (exit 2)
// when no single drive can be chosen.
std::string DefaultDevice();

} // namespace sorvancli
