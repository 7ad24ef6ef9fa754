#include "DeviceArgument.h"

#include <cstdlib>
#include <vector>

#include "passthrough/DeviceList.h"

namespace sorvancli {
namespace {

// A decimal byte: digits only, 0-255.
bool ParseByte(const std::string& text, uint8_t* value)
{
    if (text.empty() || text.size() > 3)
        return false;
    unsigned number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + unsigned(c - '0');
    }
    if (number > 255)
        return false;
    *value = static_cast<uint8_t>(number);
    return true;
}

const char* kExpected = "expected PORT:TARGET as \"sorvan devices\" prints it, or one device spec "
                        "(virtual:FILE[?key=value&...], /dev/sgN, /dev/srN)";

} // namespace

bool ResolveDeviceArgument(const std::string& value, DeviceAddress* address, std::string* error, bool* isUsage)
{
    *isUsage = true;
    size_t colon = value.find(':');
    bool looksLikeAddress = colon != std::string::npos && value.find_first_not_of("0123456789:") == std::string::npos;
    if (looksLikeAddress) {
        DeviceAddress parsed;
        if (value.find(':', colon + 1) != std::string::npos || !ParseByte(value.substr(0, colon), &parsed.portId)
            || !ParseByte(value.substr(colon + 1), &parsed.targetId)) {
            *error = "invalid device address \"" + value + "\": PORT and TARGET are numbers 0-255";
            return false;
        }
        // A device list entry that could not be used is a port without a
        // drive: say why rather than that the adapter failed.
        if (const char* list = getenv(DeviceListVariable)) {
            const std::vector<std::string> problems = CheckDeviceListEntries(list);
            if (parsed.portId < problems.size() && !problems[parsed.portId].empty()) {
                *isUsage = false;
                *error = "there is no drive at " + value + ": " + problems[parsed.portId];
                return false;
            }
        }
        *address = parsed;
        return true;
    }
    if (value.find(';') != std::string::npos) {
        *error = "invalid device \"" + value + "\": one device only (no ';')";
        return false;
    }
    std::vector<CSorvan_DeviceSpec> specs;
    std::string listError;
    if (value.empty() || !ParseDeviceList(value, &specs, &listError) || specs.size() != 1) {
        *error = "invalid device \"" + value + "\": " + kExpected;
        return false;
    }
    std::string openError = CheckDeviceList(value);
    if (!openError.empty()) {
        *isUsage = false;
        // The user named the drive with -d, not in the device list: the
        // message names it so.
        const std::string listed = std::string(DeviceListVariable) + " entry 1 \"" + value + "\": ";
        if (openError.compare(0, listed.size(), listed) == 0)
            openError.erase(0, listed.size());
        const std::string cannotOpen = "cannot open: ";
        if (openError.compare(0, cannotOpen.size(), cannotOpen) == 0) {
            std::string reason = openError.substr(cannotOpen.size());
            if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
                reason[0] = char(reason[0] - 'A' + 'a');
            *error = "the drive " + value + " cannot be opened: " + reason;
        } else {
            *error = "the drive " + value + " cannot be used: " + openError;
        }
        return false;
    }
    setenv(DeviceListVariable, value.c_str(), 1);
    *address = DeviceAddress();
    return true;
}

DeviceAddress ResolveDeviceArgumentOrThrow(const std::string& value)
{
    DeviceAddress address;
    std::string error;
    bool isUsage = false;
    if (!ResolveDeviceArgument(value, &address, &error, &isUsage))
        throw CommandFailure(error, isUsage ? ExitUsage : ExitFailure);
    return address;
}

CLI::Option* AddDeviceOption(CLI::App* command, std::string* value)
{
    return command
        ->add_option("-d,--device", *value,
            "Drive: PORT:TARGET from \"sorvan devices\", or a device spec; without it SORVAN_DEVICE, the configuration "
            "file, or the only drive found")
        ->type_name("DEV");
}

} // namespace sorvancli
