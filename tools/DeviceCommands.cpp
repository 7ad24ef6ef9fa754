// sorvan devices: the devices on all host adapters, as discovery finds them,
// with their INQUIRY identification for CD/DVD devices and the device spec
// each adapter was made from (so that several virtual drives are told
// apart by their disc files).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AdapterProblem.h"
#include "CommandRegistry.h"
#include "DeviceHandle.h"
#include "TerminalText.h"
#include "passthrough/DeviceList.h"
#include "sorvan.h"
#include "JsonText.h"

namespace {

constexpr int kAllTypes = 0xFF;
constexpr int kCdvdType = 5;

struct Found {
    uint8_t port = 0;
    uint8_t target = 0;
    int type = -1;
    std::string vendor, product, revision;
    std::string url;     // an iSCSI drive's URL, passwords hidden
    std::string spec;    // the SORVAN_DEVICES entry of its adapter; empty without the variable
    std::string problem; // an adapter without a device: why its entry could not be used
};

const char* TypeName(int type)
{
    static const std::map<int, const char*> names = {
        { 0x00, "disk" },
        { 0x01, "tape" },
        { 0x02, "printer" },
        { 0x03, "processor" },
        { 0x04, "worm" },
        { 0x05, "cd/dvd" },
        { 0x06, "scanner" },
        { 0x07, "optical" },
        { 0x08, "changer" },
        { 0x09, "communications" },
        { 0x0C, "storage-array" },
        { 0x0D, "enclosure" },
        { 0x0E, "simplified-disk" },
        { 0x0F, "card-reader" },
        { 0x11, "object-storage" },
        { 0x1E, "well-known-lun" },
        { 0x1F, "unknown" },
    };
    auto found = names.find(type);
    return found == names.end() ? "reserved" : found->second;
}

// Runs one discovery and returns the addresses it reported.
std::vector<std::pair<uint8_t, uint8_t>> Discover(uint8_t type)
{
    static std::vector<std::pair<uint8_t, uint8_t>>* sink = nullptr;
    std::vector<std::pair<uint8_t, uint8_t>> addresses;
    sink = &addresses;
    Sorvan_FindDevice(
        type, 0,
        [](int32_t code, uint32_t, void* first, void*) {
            if (code == SORVAN_EVENT_DEVICE_FOUND && first) {
                const auto* address = static_cast<const DEVICE_ADDRESS*>(first);
                sink->emplace_back(address->portId, address->targetId);
            }
        },
        0);
    sink = nullptr;
    return addresses;
}

std::string Trimmed(const char* text)
{
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// Vendor, product and revision of a CD/DVD device, from a handle opened for
// the purpose; a device that cannot be opened keeps empty columns.
void Identify(Found* device)
{
    try {
        // The smallest cache: the handle is only asked who it is.
        sorvancli::DeviceHandle handle(device->port, device->target);
        char vendor[64] = {}, product[64] = {}, revision[64] = {};
        int32_t bufferSize = 0;
        Sorvan_CdvdBurnerGrabber_GetDeviceInformation(handle.Get(), vendor, product, revision, &bufferSize);
        device->vendor = Trimmed(vendor);
        device->product = Trimmed(product);
        device->revision = Trimmed(revision);
    } catch (const sorvancli::CommandFailure&) {
        // A device that cannot be opened keeps empty columns.
    }
}

void PrintJson(const std::vector<Found>& devices)
{
    if (devices.empty()) {
        std::cout << "[]\n";
        return;
    }
    std::cout << "[\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        const Found& d = devices[i];
        if (!d.problem.empty()) {
            std::cout << "  {\"address\": null, \"port\": " << int(d.port) << ", \"target\": null, \"type\": null"
                      << ", \"typeName\": \"no device\", \"spec\": " << JsonQuoted(d.spec) << ", \"error\": " << JsonQuoted(d.problem)
                      << "}" << (i + 1 < devices.size() ? "," : "") << "\n";
            continue;
        }
        std::cout << "  {\"address\": " << JsonQuoted(std::to_string(d.port) + ":" + std::to_string(d.target))
                  << ", \"port\": " << int(d.port) << ", \"target\": " << int(d.target) << ", \"type\": " << d.type
                  << ", \"typeName\": " << JsonQuoted(TypeName(d.type)) << ", \"vendor\": " << JsonQuoted(d.vendor)
                  << ", \"product\": " << JsonQuoted(d.product) << ", \"revision\": " << JsonQuoted(d.revision)
                  << ", \"spec\": " << (d.spec.empty() ? std::string("null") : JsonQuoted(d.spec))
                  << (d.url.empty() ? std::string() : ", \"url\": " + JsonQuoted(d.url)) << "}" << (i + 1 < devices.size() ? "," : "")
                  << "\n";
    }
    std::cout << "]\n";
}

void PrintTable(const std::vector<Found>& devices)
{
    if (devices.empty()) {
        std::cout << "No devices found.\n";
        return;
    }
    char line[160];
    snprintf(line, sizeof(line), "%-8s %-15s %-8s %-16s %s\n", "DEVICE", "TYPE", "VENDOR", "PRODUCT", "REVISION");
    std::cout << line;
    for (const Found& d : devices) {
        if (!d.problem.empty()) {
            snprintf(line, sizeof(line), "%-8s %-15s", (std::to_string(d.port) + ":-").c_str(), "no device");
            std::cout << line << "  " << sorvancli::TerminalSafe(d.spec) << "\n";
            continue;
        }
        std::string address = std::to_string(d.port) + ":" + std::to_string(d.target);
        snprintf(line, sizeof(line), "%-8s %-15s %-8s %-16s %s\n", address.c_str(), TypeName(d.type),
            sorvancli::TerminalSafe(d.vendor).c_str(), sorvancli::TerminalSafe(d.product).c_str(),
            sorvancli::TerminalSafe(d.revision).c_str());
        std::string text(line);
        while (text.size() > 1 && text[text.size() - 2] == ' ')
            text.erase(text.size() - 2, 1);
        if (!d.url.empty() || !d.spec.empty())
            text.insert(text.size() - 1, "  " + sorvancli::TerminalSafe(d.url.empty() ? d.spec : d.url));
        std::cout << text;
    }
}

int RunDevices(int type, bool json)
{
    // The iSCSI entries of the list by host adapter (each entry is one).
    std::map<uint8_t, std::string> urls;
    // Every other entry by host adapter: the path of a device node, the
    // virtual recorder's disc file and settings.
    std::map<uint8_t, std::string> entries;
    // Entries that could not be used: each is an adapter without a device,
    // so the ports of the others stay as they are.
    std::vector<Found> absent;
    if (const char* list = getenv(DeviceListVariable)) {
        const std::vector<std::string> problems = CheckDeviceListEntries(list);
        const std::vector<CSorvan_DeviceSpec> specs = ParseDeviceListEntries(list);
        for (size_t port = 0; port < specs.size() && port < 256; ++port) {
            const CSorvan_DeviceSpec& spec = specs[port];
            // One adapter per entry, blank entries aside: the port is
            // the entry's index.
            if (port < problems.size() && !problems[port].empty()) {
                Found d;
                d.port = static_cast<uint8_t>(port);
                d.spec = spec.m__Entry;
                d.problem = problems[port];
                absent.push_back(d);
            } else if (spec.m__Kind == CSorvan_DeviceSpec::Iscsi) {
                urls[static_cast<uint8_t>(port)] = spec.m__Entry;
            } else {
                entries[static_cast<uint8_t>(port)] = spec.m__Entry;
            }
        }
    }
    std::vector<Found> devices;
    for (auto [port, target] : Discover(static_cast<uint8_t>(type))) {
        Found d;
        d.port = port;
        d.target = target;
        d.type = type;
        auto url = urls.find(port);
        if (url != urls.end())
            d.url = url->second;
        auto entry = entries.find(port);
        if (entry != entries.end())
            d.spec = entry->second;
        else if (url != urls.end())
            d.spec = url->second;
        devices.push_back(d);
    }
    // An iSCSI entry whose login failed (a wrong CHAP account among the
    // reasons) is an adapter without a device: it is listed so beside the
    // drives that answered, not dropped.
    for (const auto& [port, url] : urls) {
        const bool found = std::any_of(devices.begin(), devices.end(), [&](const Found& d) { return d.port == port; });
        if (!found) {
            Found d;
            d.port = port;
            d.spec = url;
            // The library's reason, told apart: refused, timed out, no such
            // target or LUN, CHAP refused, no iSCSI in this build.
            const std::string problem = sorvancli::AdapterProblem(port);
            const std::string sentence = sorvancli::IscsiProblemSentence(problem.empty() ? url : problem + " " + url);
            d.problem = sentence.empty()
                ? "the iSCSI drive " + url + " cannot be reached or refused the login (address, target name, LUN and CHAP account)"
                : sentence;
            absent.push_back(d);
        }
    }
    // The list opens whole or not at all: an iSCSI drive that cannot be
    // logged in to leaves no adapter.
    if (!urls.empty() && Discover(kAllTypes).empty()) {
        const std::string problem = sorvancli::AdapterProblem(urls.begin()->first);
        const std::string sentence = sorvancli::IscsiProblemSentence(problem.empty() ? urls.begin()->second : problem);
        throw sorvancli::CommandFailure(sentence.empty() ? "the iSCSI drive " + urls.begin()->second
                    + " cannot be reached or refused the login (address, target name, LUN and CHAP account)"
                                                         : sentence,
            problem.empty() ? std::vector<std::string>() : std::vector<std::string> { "libiscsi: " + sorvancli::TerminalSafe(problem) },
            std::string());
    }
    if (type == kAllTypes) {
        // Discovery reports addresses only: ask again per type until every
        // device has one (CD/DVD first, the likely case).
        size_t untyped = devices.size();
        for (int t = -1; t < 0x20 && untyped; ++t) {
            int asked = t < 0 ? kCdvdType : t;
            if (t == kCdvdType)
                continue;
            for (auto address : Discover(static_cast<uint8_t>(asked)))
                for (Found& d : devices)
                    if (d.type == kAllTypes && d.port == address.first && d.target == address.second) {
                        d.type = asked;
                        --untyped;
                    }
        }
        for (Found& d : devices)
            if (d.type == kAllTypes)
                d.type = 0x1F;
    }
    for (Found& d : devices)
        if (d.type == kCdvdType)
            Identify(&d);
    devices.insert(devices.end(), absent.begin(), absent.end());
    std::stable_sort(devices.begin(), devices.end(), [](const Found& a, const Found& b) { return a.port < b.port; });
    if (json)
        PrintJson(devices);
    else
        PrintTable(devices);
    for (const Found& d : absent)
        std::cerr << "sorvan: port " << int(d.port) << " has no device: " << sorvancli::TerminalSafe(d.problem) << "\n";
    if (devices.empty() && !getenv(DeviceListVariable))
#if defined(_WIN32)
        std::cerr << "sorvan: no CD/DVD drive could be opened; SORVAN_DEVICES names the devices to use, "
                     "e.g. SORVAN_DEVICES=virtual:disc.vdisc or \\\\.\\D:\n";
#else
        std::cerr << "sorvan: no /dev/sg* device could be opened; SORVAN_DEVICES names the devices to use, "
                     "e.g. SORVAN_DEVICES=virtual:disc.vdisc\n";
#endif
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("devices", [](CLI::App& app) {
    CLI::App* devices = app.add_subcommand("devices", "List the devices on all host adapters");
    auto type = std::make_shared<int>(kAllTypes);
    auto json = std::make_shared<bool>(false);
    devices->add_option("-t,--type", *type, "Only devices of this peripheral type (5 = CD/DVD, 255 = all)")
        ->type_name("N")
        ->check([](const std::string& value) -> std::string {
            try {
                size_t used = 0;
                int n = std::stoi(value, &used, 0);
                if (used == value.size() && ((n >= 0 && n < 0x20) || n == kAllTypes))
                    return std::string();
            } catch (const std::exception&) {
            }
            return "a peripheral device type is 0-31, or 255 for all";
        });
    sorvancli::AddJsonFlag(devices, json.get());
    devices->footer("Devices are the entries of SORVAN_DEVICES, a ';'-separated list of device specs\n"
                    "(virtual:FILE[?key=value&...], /dev/sgN, /dev/srN,\n"
                    "iscsi://[user[%password]@]host[:port]/target-iqn/lun), each one host adapter with its\n"
                    "drive at target 0 (an entry that cannot be used is a port without a drive); without it,\n"
                    "every /dev/sgN that can be opened. The password of an\n"
                    "iSCSI drive may also come from LIBISCSI_CHAP_PASSWORD; it is never shown.");
    sorvancli::OnRun(devices, [type, json] { return RunDevices(*type, *json); });
});

} // namespace
