#include "passthrough/DeviceList.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>

#include "platform/win32/Kernel32.h"
#endif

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

bool StartsWith(const std::string& p__Text, const char* p__Prefix) { return p__Text.compare(0, strlen(p__Prefix), p__Prefix) == 0; }

std::string CheckVirtualTarget(const std::string& p__Target)
{
    return p__Target.empty() || p__Target[0] == '?' ? std::string("no disc file after \"virtual:\"") : std::string();
}

bool OpenVirtual(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error)
{
    std::string l__Error;
    p__Opened->m__Virtual = sorvanvr::OpenDevice(p__Spec.m__Target, &l__Error);
    if (!p__Opened->m__Virtual) {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry)
            + (l__Error.empty() ? std::string("cannot open the virtual recorder") : l__Error);
        return false;
    }
    return true;
}

#if defined(_WIN32)
// Windows has no device nodes: its drives are reached by drive letter.
int RealOpen(const char*, int)
{
    errno = ENODEV;
    return -1;
}
#else
int RealOpen(const char* p__Path, int p__Flags) { return open(p__Path, p__Flags); }
#endif

std::atomic<DeviceOpenFunction> g__Open { RealOpen };

// The device nodes this process holds, by descriptor: the device number
// each is open on.
std::mutex g__HeldMutex;
std::map<int, dev_t> g__Held;

bool OpenDeviceNodeSpec(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error)
{
    std::string l__Reason;
    int l__Descriptor = OpenDeviceNode(p__Spec.m__Target, &l__Reason);
    if (l__Descriptor < 0) {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + l__Reason;
        return false;
    }
    p__Opened->m__Descriptor = l__Descriptor;
    return true;
}

#if defined(_WIN32)
// A drive by its letter, \\.\D:, opened for commands (read-write; shared,
// as Windows opens drives for every program).
bool OpenDriveLetter(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error)
{
    const std::string& l__Path = p__Spec.m__Target;
    if (l__Path.size() != 6 || !isalpha(static_cast<unsigned char>(l__Path[4])) || l__Path[5] != ':') {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + "not a drive (expected \\\\.\\D:, a drive letter)";
        return false;
    }
    void* l__Drive = Kernel32::CreateFile(l__Path.c_str(), 0xC0000000u, 0x3u, 3u, 0x80u);
    if (l__Drive == Kernel32::InvalidHandle()) {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + "cannot open the drive (Win32 error "
            + std::to_string(Kernel32::LastError()) + ")";
        return false;
    }
    p__Opened->m__Drive = l__Drive;
    return true;
}
#endif

// An iSCSI entry is only checked here: the host adapter table logs in.
bool OpenIscsi(const CSorvan_DeviceSpec&, CSorvan_OpenedDevice*, std::string*) { return true; }

// The kinds of device spec, each known by how its entry begins.
struct DeviceScheme {
    const char* m__PCSTR__Prefix;
    CSorvan_DeviceSpec::Kind m__Kind;
    bool m__bool__TargetIsWholeEntry;                      // a path or URL; otherwise what follows the prefix
    std::string (*m__Check)(const std::string& p__Target); // empty: usable; null: every target is
    bool (*m__Open)(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error);
};

const DeviceScheme DeviceSchemes[] = {
    { "virtual:", CSorvan_DeviceSpec::Virtual, false, CheckVirtualTarget, OpenVirtual },
#if defined(_WIN32)
    { "\\\\.\\", CSorvan_DeviceSpec::PassThrough, true, nullptr, OpenDriveLetter },
#endif
    { "/", CSorvan_DeviceSpec::PassThrough, true, nullptr, OpenDeviceNodeSpec },
    { IscsiUrlPrefix, CSorvan_DeviceSpec::Iscsi, true, CheckIscsiUrl, OpenIscsi },
};

const DeviceScheme* SchemeOfEntry(const std::string& p__Entry)
{
    for (const DeviceScheme& l__Scheme : DeviceSchemes)
        if (StartsWith(p__Entry, l__Scheme.m__PCSTR__Prefix))
            return &l__Scheme;
    return nullptr;
}

const DeviceScheme* SchemeOfKind(CSorvan_DeviceSpec::Kind p__Kind)
{
    for (const DeviceScheme& l__Scheme : DeviceSchemes)
        if (l__Scheme.m__Kind == p__Kind)
            return &l__Scheme;
    return nullptr;
}

} // namespace

DeviceOpenFunction SetDeviceOpenFunction(DeviceOpenFunction p__Function) { return g__Open.exchange(p__Function ? p__Function : RealOpen); }

#if defined(_WIN32)
int OpenDeviceNode(const std::string&, std::string* p__Reason, bool)
{
    *p__Reason = "not a drive on Windows (device nodes are a Linux thing)";
    errno = ENODEV;
    return -1;
}

void CloseDeviceNode(int p__Descriptor)
{
    if (p__Descriptor >= 0)
        close(p__Descriptor);
}
#else
int OpenDeviceNode(const std::string& p__Path, std::string* p__Reason, bool p__bool__DeviceNodesOnly)
{
    std::lock_guard<std::mutex> l__Lock(g__HeldMutex);
    // A node this process holds already: share its open file, which holds
    // the exclusive claim (a second open of our own would be refused).
    struct stat l__Status;
    if (stat(p__Path.c_str(), &l__Status) == 0 && (S_ISCHR(l__Status.st_mode) || S_ISBLK(l__Status.st_mode))) {
        for (const auto& [l__Held, l__Device] : g__Held) {
            if (l__Device != l__Status.st_rdev)
                continue;
            int l__Copy = fcntl(l__Held, F_DUPFD_CLOEXEC, 0);
            if (l__Copy < 0)
                break;
            g__Held[l__Copy] = l__Status.st_rdev;
            return l__Copy;
        }
    }
    // Read-write: writing commands need it. Non-blocking: an empty tray must
    // not hold up the open, and a drive held by someone else answers at once.
    // Exclusive: one program writes a disc at a time.
    int l__Descriptor = g__Open.load()(p__Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_EXCL);
    if (l__Descriptor < 0) {
        const int l__Error = errno;
        if (l__Error == EBUSY)
            *p__Reason = "the drive is in use by another program (or its disc is mounted); a drive is used by one program at a time";
        else
            *p__Reason = std::string("cannot open: ") + strerror(l__Error);
        errno = l__Error;
        return -1;
    }
    // Commands go only to device nodes: a regular file, a directory or a
    // pipe named here is refused rather than handed SCSI commands.
    if (fstat(l__Descriptor, &l__Status) != 0
        || (p__bool__DeviceNodesOnly && !(S_ISCHR(l__Status.st_mode) || S_ISBLK(l__Status.st_mode)))) {
        close(l__Descriptor);
        *p__Reason = "not a device node";
        return -1;
    }
    if (S_ISCHR(l__Status.st_mode) || S_ISBLK(l__Status.st_mode))
        g__Held[l__Descriptor] = l__Status.st_rdev;
    return l__Descriptor;
}

void CloseDeviceNode(int p__Descriptor)
{
    if (p__Descriptor < 0)
        return;
    std::lock_guard<std::mutex> l__Lock(g__HeldMutex);
    g__Held.erase(p__Descriptor);
    close(p__Descriptor);
}
#endif

void CloseOpenedDevice(CSorvan_OpenedDevice& p__Opened)
{
    CloseDeviceNode(p__Opened.m__Descriptor);
    p__Opened.m__Descriptor = -1;
#if defined(_WIN32)
    if (p__Opened.m__Drive)
        Kernel32::CloseHandle(p__Opened.m__Drive);
#endif
    p__Opened.m__Drive = nullptr;
}

std::vector<CSorvan_DeviceSpec> ParseDeviceListEntries(const std::string& p__List)
{
    std::vector<CSorvan_DeviceSpec> l__Specs;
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
        // Messages show the entry with any password hidden.
        CSorvan_DeviceSpec l__Spec { CSorvan_DeviceSpec::Virtual, std::string(), HideIscsiPasswords(l__Entry), l__Position, std::string() };
        const DeviceScheme* l__Scheme = SchemeOfEntry(l__Entry);
        if (!l__Scheme) {
            l__Spec.m__Problem
                = Where(l__Position, l__Spec.m__Entry) + "not a device (expected virtual:FILE[?key=value&...], /dev/sgN or /dev/srN)";
        } else {
            l__Spec.m__Kind = l__Scheme->m__Kind;
            l__Spec.m__Target = l__Scheme->m__bool__TargetIsWholeEntry ? l__Entry : l__Entry.substr(strlen(l__Scheme->m__PCSTR__Prefix));
            if (l__Scheme->m__Check) {
                std::string l__Problem = l__Scheme->m__Check(l__Spec.m__Target);
                if (!l__Problem.empty())
                    l__Spec.m__Problem = Where(l__Position, l__Spec.m__Entry) + l__Problem;
            }
        }
        l__Specs.push_back(std::move(l__Spec));
    }
    return l__Specs;
}

bool ParseDeviceList(const std::string& p__List, std::vector<CSorvan_DeviceSpec>* p__Specs, std::string* p__Error)
{
    p__Specs->clear();
    for (CSorvan_DeviceSpec& l__Spec : ParseDeviceListEntries(p__List)) {
        if (!l__Spec.m__Problem.empty()) {
            *p__Error = l__Spec.m__Problem;
            p__Specs->clear();
            return false;
        }
        p__Specs->push_back(std::move(l__Spec));
    }
    return true;
}

bool OpenDeviceSpec(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error)
{
    *p__Opened = CSorvan_OpenedDevice();
    const DeviceScheme* l__Scheme = SchemeOfKind(p__Spec.m__Kind);
    if (!l__Scheme) {
        *p__Error = Where(p__Spec.m__Position, p__Spec.m__Entry) + "not a device";
        return false;
    }
    return l__Scheme->m__Open(p__Spec, p__Opened, p__Error);
}

std::vector<std::string> CheckDeviceListEntries(const std::string& p__List)
{
    std::vector<std::string> l__Problems;
    for (const CSorvan_DeviceSpec& l__Spec : ParseDeviceListEntries(p__List)) {
        std::string l__Problem = l__Spec.m__Problem;
        CSorvan_OpenedDevice l__Opened;
        if (l__Problem.empty() && !OpenDeviceSpec(l__Spec, &l__Opened, &l__Problem) && l__Problem.empty())
            l__Problem = Where(l__Spec.m__Position, l__Spec.m__Entry) + "cannot be opened";
        CloseOpenedDevice(l__Opened);
        l__Problems.push_back(l__Problem);
    }
    return l__Problems;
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
        CloseOpenedDevice(l__Opened);
    }
    return std::string();
}
