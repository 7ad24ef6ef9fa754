#include "passthrough/DeviceList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passthrough/IscsiUrl.h"
#include "sorvanvr/Device.h"

namespace {

std::string Trim(const std::string& p__Text)
{
    const char* l__Blanks = " \t\r\n";
    size_t l__First = p__Text.find_first_not_of(l__Blanks);
    if (l__First == std::string::npos)
        return std::string();
    size_t l__Last = p__Text.find_last_not_of(l__Blanks);
    return p__Text.substr(l__First, l__Last - l__First + 1);
}

std::string Where(int p__Position, const std::string& p__Entry)
{
    return std::string(DeviceListVariable) + " entry " + std::to_string(p__Position) + " \"" + p__Entry + "\": ";
}

bool StartsWith(const std::string& p__Text, const char* p__Prefix)
{
    return p__Text.compare(0, strlen(p__Prefix), p__Prefix) == 0;
}

} // namespace

bool ParseDeviceList(const std::string& p__List, std::vector<CSorvan_DeviceSpec>* p__Specs, std::string* p__Error)
{
    p__Specs->clear();
    int l__Position = 0;
    size_t l__Start = 0;
    while (l__Start <= p__List.size()) {
        size_t l__End = p__List.find(';', l__Start);
        if (l__End == std::string::npos)
            l__End = p__List.size();
        std::string l__Entry = Trim(p__List.substr(l__Start, l__End - l__Start));
        l__Start = l__End + 1;
        if (l__Entry.empty())
            continue;
        ++l__Position;
        CSorvan_DeviceSpec l__Spec { CSorvan_DeviceSpec::Virtual, std::string(), HideIscsiPasswords(l__Entry),
            l__Position };
        if (StartsWith(l__Entry, "virtual:")) {
            l__Spec.m__Target = l__Entry.substr(strlen("virtual:"));
            if (l__Spec.m__Target.empty() || l__Spec.m__Target[0] == '?') {
                *p__Error = Where(l__Position, l__Entry) + "no disc file after \"virtual:\"";
                return false;
            }
        } else if (StartsWith(l__Entry, "/")) {
            l__Spec.m__Kind = CSorvan_DeviceSpec::PassThrough;
            l__Spec.m__Target = l__Entry;
        } else if (StartsWith(l__Entry, IscsiUrlPrefix)) {
            std::string l__Problem = CheckIscsiUrl(l__Entry);
            if (!l__Problem.empty()) {
                *p__Error = Where(l__Position, l__Spec.m__Entry) + l__Problem;
                return false;
            }
            l__Spec.m__Kind = CSorvan_DeviceSpec::Iscsi;
            l__Spec.m__Target = l__Entry;
        } else {
            *p__Error = Where(l__Position, l__Entry)
                + "not a device (expected virtual:FILE[?key=value&...], /dev/sgN or /dev/srN)";
            return false;
        }
        p__Specs->push_back(std::move(l__Spec));
    }
    return true;
}

bool OpenDeviceSpec(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error)
{
    *p__Opened = CSorvan_OpenedDevice();
    if (p__Spec.m__Kind == CSorvan_DeviceSpec::Virtual) {
        std::string l__Error;
        p__Opened->m__Virtual = sorvanvr::OpenDevice(p__Spec.m__Target, &l__Error);
        if (!p__Opened->m__Virtual) {
            *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry)
                + (l__Error.empty() ? std::string("cannot open the virtual recorder") : l__Error);
            return false;
        }
        return true;
    }
    if (p__Spec.m__Kind == CSorvan_DeviceSpec::Iscsi)
        return true;
    // Read-write: writing commands need it. Non-blocking: an empty tray must
    // not hold up the open.
    int l__Descriptor = open(p__Spec.m__Target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (l__Descriptor < 0) {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + "cannot open: " + strerror(errno);
        return false;
    }
    // Commands go only to device nodes: a regular file, a directory or a
    // pipe named here is refused rather than handed SCSI commands.
    struct stat l__Status;
    if (fstat(l__Descriptor, &l__Status) != 0 || !(S_ISCHR(l__Status.st_mode) || S_ISBLK(l__Status.st_mode))) {
        close(l__Descriptor);
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + "not a device node";
        return false;
    }
    p__Opened->m__Descriptor = l__Descriptor;
    return true;
}

std::string CheckDeviceList(const std::string& p__List)
{
    std::vector<CSorvan_DeviceSpec> l__Specs;
    std::string l__Error;
    if (!ParseDeviceList(p__List, &l__Specs, &l__Error))
        return l__Error;
    for (const CSorvan_DeviceSpec& l__Spec : l__Specs) {
        CSorvan_OpenedDevice l__Opened;
        if (!OpenDeviceSpec(l__Spec, &l__Opened, &l__Error))
            return l__Error;
        if (l__Opened.m__Descriptor >= 0)
            close(l__Opened.m__Descriptor);
    }
    return std::string();
}
