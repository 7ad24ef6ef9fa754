#include "DeviceArgument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "passthrough/DeviceList.h"
#include "passthrough/IscsiUrl.h"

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

    // The value as messages show it: every iSCSI URL in it (one per ';'
    // separated entry, wherever it starts) with its passwords hidden.
    std::string Shown(const std::string& value)
    {
        std::string shown;
        size_t start = 0;
        for (;;) {
            const size_t end = std::min(value.find(';', start), value.size());
            std::string entry = value.substr(start, end - start);
            std::string lower = entry;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const size_t url = lower.find(IscsiUrlPrefix);
            if (url != std::string::npos)
                entry = entry.substr(0, url) + HideIscsiPasswords(IscsiUrlPrefix + entry.substr(url + strlen(IscsiUrlPrefix)));
            shown += entry;
            if (end == value.size())
                return shown;
            shown += ';';
            start = end + 1;
        }
    }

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
        *error = "invalid device \"" + Shown(value) + "\": one device only (no ';')";
        return false;
    }
    std::vector<CSorvan_DeviceSpec> specs;
    std::string listError;
    if (value.empty() || !ParseDeviceList(value, &specs, &listError) || specs.size() != 1) {
        *error = "invalid device \"" + Shown(value) + "\": " + kExpected;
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
