/*
 * Chooses the drive for a command that was given none. DefaultDevice tries the environment
 * variable, then the configuration file, then discovery, and the first that yields a name wins.
 * ConfiguredDevice only parses text, so reading the file and turning a parse error into a
 * CommandFailure are left to DefaultDevice. Discovery settles the matter only when it finds
 * exactly one drive; none or several end in a failure with the usage exit code.
 */
#include "DefaultDevice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CommandRegistry.h"
#include "TerminalText.h"
#include "sorvan.h"

namespace sorvancli {
namespace {

    std::string Trimmed(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return std::string();
        const size_t last = text.find_last_not_of(" \t\r");
        return text.substr(first, last - first + 1);
    }

    std::string Joined(const std::vector<std::string>& items)
    {
        std::string text;
        for (size_t i = 0; i < items.size(); ++i)
            text += (i ? ", " : "") + items[i];
        return text;
    }

    // The discovery callback captures nothing, so it reaches the result vector through this
    // pointer. It is set only while DiscoveredDrives searches, so two searches must not overlap.
    std::vector<std::string>* g_found = nullptr;

} // namespace

std::string ConfigFilePath()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative path is passed over, as is an empty value, in favour of HOME.
    if (config && *config == '/')
        return std::string(config) + "/sorvan/config";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/sorvan/config";
}

std::string ConfiguredDevice(const std::string& text, std::string* error)
{
    error->clear();
    std::istringstream lines(text);
    std::string line, device;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line. A '#' starts a comment
        // wherever it stands, so a device name cannot contain one.
        const std::string setting = Trimmed(line.substr(0, line.find('#')));
        if (setting.empty())
            continue;
        const size_t equals = setting.find('=');
        const std::string key = Trimmed(setting.substr(0, equals));
        if (equals == std::string::npos || key != "device") {
            *error = "line " + std::to_string(number) + " \"" + TerminalSafe(setting)
                + "\" is not a setting this version knows (the one it knows is device = DEV)";
            return std::string();
        }
        // A later device line replaces an earlier one, and "device =" with nothing after it clears
        // it, which sends DefaultDevice on to discovery.
        device = Trimmed(setting.substr(equals + 1));
    }
    return device;
}

std::vector<std::string> DiscoveredDrives()
{
    std::vector<std::string> found;
    g_found = &found;
    Sorvan_FindDevice(
        5, 0,
        [](int32_t code, uint32_t, void* first, void*) {
            if (code == SORVAN_EVENT_DEVICE_FOUND && first) {
                const auto* address = static_cast<const DEVICE_ADDRESS*>(first);
                g_found->push_back(std::to_string(address->portId) + ":" + std::to_string(address->targetId));
            }
        },
        0);
    g_found = nullptr;
    return found;
}

std::string DefaultDevice()
{
    if (const char* device = getenv(kDefaultDeviceVariable); device && *device)
        return device;
    const std::string path = ConfigFilePath();
    std::ifstream file(path);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        const std::string device = ConfiguredDevice(text.str(), &error);
        // An unknown setting stops the command here; going on to discovery could pick another
        // drive than the one the file was meant to name.
        if (!error.empty())
            throw CommandFailure("the configuration file " + TerminalSafe(path) + " cannot be used: " + error, ExitUsage);
        if (!device.empty())
            return device;
    }
    const std::vector<std::string> drives = DiscoveredDrives();
    if (drives.size() == 1)
        return drives[0];
    if (drives.empty())
        throw CommandFailure("no drive was given and none was found: name one with -d DEV (a device spec such as "
                             "/dev/sg1 or virtual:FILE), or list the devices to use in SORVAN_DEVICES",
            ExitUsage);
    throw CommandFailure("no drive was given and " + std::to_string(drives.size()) + " were found (" + Joined(drives)
            + "): name one with -d, or set SORVAN_DEVICE to the one to use",
        ExitUsage);
}

} // namespace sorvancli
