/*
 * Decides which backend answers for each host adapter number and caches the result as one
 * immutable table. GetHostAdapterTable takes the test table if one is set, otherwise the device
 * list when the variable exists, otherwise a scan for drives. A table under construction is filled
 * by the builders and then published as const, so a caller can keep using its shared_ptr after a
 * newer table has replaced it. The position in the table is the port number, which is why entries
 * of the list that fail get an absent backend instead of being left out.
 */
#include "passthrough/HostAdapterTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <dirent.h>
#endif
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "passthrough/AbsentBackend.h"
#include "passthrough/DeviceList.h"
#ifdef SORVAN_HAVE_LIBISCSI
#include "passthrough/IscsiBackend.h"
#endif
#if defined(_WIN32)
#include "passthrough/SptiBackend.h"
#include "platform/win32/Kernel32.h"
#else
#include "passthrough/SgIoBackend.h"
#endif
#include "passthrough/VirtualBackend.h"

namespace {

// Guards all the globals below. The builders run with it held, so opening drives or logging in to
// an iSCSI target makes other callers of GetHostAdapterTable wait, and two threads cannot build
// tables at once.
std::mutex g__Mutex;
std::shared_ptr<const CSorvan_HostAdapterTable> g__Table;
std::optional<std::string> g__ListOfTable; // the variable's value g__Table was built from
bool g__TableIsScan = false;               // g__Table came from scanning /dev
std::shared_ptr<const CSorvan_HostAdapterTable> g__TestTable;
std::string g__ScanDirectory = "/dev";

// p__Previous: the table of the same list, whose working adapters are kept
// (only the entries without a device are tried again).
std::shared_ptr<const CSorvan_HostAdapterTable> BuildFromList(const std::string& p__List, const CSorvan_HostAdapterTable* p__Previous)
{
    // m__Adapters and m__Problems grow together, one element each per entry, so an index taken
    // from one is valid in the other. The retry below relies on this.
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    for (const CSorvan_DeviceSpec& l__Spec : ParseDeviceListEntries(p__List)) {
        const size_t l__Port = l__Table->m__Adapters.size();
        std::string l__Problem = l__Spec.m__Problem;
        PCSorvan_ScsiBackend l__Backend;
        // The order of the tests matters: a malformed entry is settled first, then a working
        // adapter is taken over, and only what remains is opened. With entries 0 and 2 working and
        // entry 1 absent, a retry opens just entry 1.
        if (!l__Problem.empty()) {
            // Not a device spec: nothing to try.
        } else if (p__Previous && l__Port < p__Previous->m__Problems.size() && p__Previous->m__Problems[l__Port].empty()) {
            // Matching by position is enough because the caller passes a previous table only when
            // the list text is unchanged. Sharing the backend also keeps its open descriptor or
            // iSCSI session.
            l__Backend = p__Previous->m__Adapters[l__Port];
        } else if (l__Spec.m__Kind == CSorvan_DeviceSpec::Iscsi) {
            std::string l__Error;
#ifdef SORVAN_HAVE_LIBISCSI
            l__Backend = CSorvan_IscsiBackend::Open(l__Spec.m__Target, &l__Error);
#else
            l__Error = "iSCSI devices are not supported (built without libiscsi)";
#endif
            if (!l__Backend)
                l__Problem = std::string(DeviceListVariable) + " entry " + std::to_string(l__Spec.m__Position) + " \"" + l__Spec.m__Entry
                    + "\": " + l__Error;
        } else {
            CSorvan_OpenedDevice l__Opened;
            if (!OpenDeviceSpec(l__Spec, &l__Opened, &l__Problem)) {
                if (l__Problem.empty())
                    l__Problem = std::string(DeviceListVariable) + " entry " + std::to_string(l__Spec.m__Position) + " cannot be opened";
            } else if (l__Opened.m__Virtual) {
                l__Backend = std::make_shared<CSorvan_VirtualBackend>(l__Opened.m__Virtual);
            } else {
#if defined(_WIN32)
                l__Backend = std::make_shared<CSorvan_SptiBackend>(l__Opened.m__Drive);
#else
                l__Backend = std::make_shared<CSorvan_SgIoBackend>(l__Opened.m__Descriptor);
#endif
            }
        }
        // A bad entry keeps its place: the others keep their port numbers.
        if (!l__Backend) {
            // Reached with l__Problem filled on each failing path, so the absent backend has a
            // reason to carry.
            l__Backend = std::make_shared<CSorvan_AbsentBackend>(l__Problem);
            // Only the first reason is kept here. A non-empty m__Error is also what makes
            // GetHostAdapterTable retry, so it must be set whenever an entry has no device.
            if (l__Table->m__Error.empty())
                l__Table->m__Error = l__Problem;
        }
        l__Table->m__Adapters.push_back(std::move(l__Backend));
        l__Table->m__Problems.push_back(l__Problem);
    }
    return l__Table;
}

#if defined(_WIN32)
// Without a device list, the CD/DVD drives Windows has, by letter; one that
// cannot be opened keeps its place, so the others keep their numbers.
std::shared_ptr<const CSorvan_HostAdapterTable> BuildFromScan()
{
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    char l__Letters[27] = {};
    // The letters come back as one zero-terminated string, one character per drive: 26 letters and
    // the terminator fill the 27 bytes.
    Kernel32::CdRomDriveLetters(l__Letters, sizeof(l__Letters));
    int l__Position = 0;
    for (const char* l__Letter = l__Letters; *l__Letter; ++l__Letter) {
        const std::string l__Path = std::string("\\\\.\\") + *l__Letter + ":";
        CSorvan_DeviceSpec l__Spec { CSorvan_DeviceSpec::PassThrough, l__Path, l__Path, ++l__Position, std::string() };
        CSorvan_OpenedDevice l__Opened;
        std::string l__Problem;
        if (OpenDeviceSpec(l__Spec, &l__Opened, &l__Problem)) {
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_SptiBackend>(l__Opened.m__Drive));
            l__Table->m__Problems.emplace_back();
        } else {
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_AbsentBackend>(l__Problem));
            l__Table->m__Problems.push_back(l__Problem);
        }
    }
    return l__Table;
}
#else
// Collects the numbers first and opens afterwards, because readdir returns names in no particular
// order. A directory that cannot be opened gives an empty table, not an error.
std::shared_ptr<const CSorvan_HostAdapterTable> BuildFromScan()
{
    std::vector<int> l__Numbers;
    if (DIR* l__Dir = opendir(g__ScanDirectory.c_str())) {
        while (dirent* l__Entry = readdir(l__Dir)) {
            const char* l__Name = l__Entry->d_name;
            // The tests run left to right and stop at the terminator, so short names are not read
            // past their end. A bare "sg" is skipped too.
            if (l__Name[0] != 's' || l__Name[1] != 'g' || !l__Name[2])
                continue;
            bool l__Digits = std::all_of(l__Name + 2, l__Name + strlen(l__Name), [](char c) { return c >= '0' && c <= '9'; });
            // Fewer than 9 characters leaves at most 6 digits after "sg", so atoi cannot overflow:
            // "sg999999" is accepted, "sg1000000" is not.
            if (l__Digits && strlen(l__Name) < 9)
                l__Numbers.push_back(atoi(l__Name + 2));
        }
        closedir(l__Dir);
    }
    // Sorted as numbers, not as text, so sg2 comes before sg10.
    std::sort(l__Numbers.begin(), l__Numbers.end());
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    for (int l__Number : l__Numbers) {
        std::string l__Path = g__ScanDirectory + "/sg" + std::to_string(l__Number);
        std::string l__Reason;
        int l__Descriptor = OpenDeviceNode(l__Path, &l__Reason, false);
        // A node that fails for another reason than EBUSY gets no adapter and the later ones move
        // up: if sg1 is refused, sg0 and sg2 become adapters 0 and 1. The errno test must directly
        // follow the open, before another call can change errno.
        if (l__Descriptor >= 0) {
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_SgIoBackend>(l__Descriptor));
            l__Table->m__Problems.emplace_back();
        } else if (errno == EBUSY) {
            // A drive another program holds keeps its place, so the drives
            // after it keep their port numbers while it is busy.
            const std::string l__Problem = l__Path + ": " + l__Reason;
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_AbsentBackend>(l__Problem));
            l__Table->m__Problems.push_back(l__Problem);
        }
    }
    return l__Table;
}
#endif

} // namespace

// The returned table is a snapshot. A caller that needs several adapters to agree should keep one
// table, not call again for each.
std::shared_ptr<const CSorvan_HostAdapterTable> GetHostAdapterTable(bool p__bool__RetryAbsent)
{
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
    if (g__TestTable)
        return g__TestTable;
    const char* l__Value = getenv(DeviceListVariable);
    // A variable that is set but empty still counts as a device list, so it does not start a scan.
    if (l__Value) {
        // A table from a scan does not count as the same list, nor does one dropped by the test
        // hook.
        const bool l__bool__Same = g__Table && !g__TableIsScan && g__ListOfTable && *g__ListOfTable == l__Value;
        // Entries that could not be opened are tried again when asked: their
        // device may have appeared.
        if (!l__bool__Same || (p__bool__RetryAbsent && !g__Table->m__Error.empty())) {
            // The old table stays in g__Table until the new one is complete, so its drives are
            // still held while the new list is opened and their nodes can be shared.
            g__Table = BuildFromList(l__Value, l__bool__Same ? g__Table.get() : nullptr);
            g__ListOfTable = std::string(l__Value);
            g__TableIsScan = false;
        }
    } else if (!g__Table || !g__TableIsScan) {
        // A scan is done once and kept. p__bool__RetryAbsent has no effect on it, so a drive that
        // appears later is not picked up while the variable stays unset.
        g__Table = BuildFromScan();
        g__ListOfTable.reset();
        g__TableIsScan = true;
    }
    return g__Table;
}

// Asks with the retry on, so this call can itself open devices and replace the table.
std::string GetDeviceListError() { return GetHostAdapterTable(true)->m__Error; }

void SetHostAdaptersForTesting(std::vector<PCSorvan_ScsiBackend> p__Adapters)
{
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    l__Table->m__Adapters = std::move(p__Adapters);
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
    // g__Table is left alone, so clearing the hook brings back the adapters that were open before.
    g__TestTable = std::move(l__Table);
}

void ClearHostAdaptersForTesting()
{
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
    g__TestTable.reset();
}

void SetDeviceScanDirectoryForTesting(const char* p__PCSTR__Directory)
{
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
    g__ScanDirectory = p__PCSTR__Directory ? p__PCSTR__Directory : "/dev";
    // Without a table the next GetHostAdapterTable call has to build one, whether from the list or
    // from the scan.
    g__Table.reset();
}
