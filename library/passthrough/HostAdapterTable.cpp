#include "passthrough/HostAdapterTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "passthrough/DeviceList.h"
#ifdef SORVAN_HAVE_LIBISCSI
#include "passthrough/IscsiBackend.h"
#endif
#include "passthrough/SgIoBackend.h"
#include "passthrough/VirtualBackend.h"

namespace {

std::mutex g__Mutex;
std::shared_ptr<const CSorvan_HostAdapterTable> g__Table;
std::optional<std::string> g__ListOfTable; // the variable's value g__Table was built from
bool g__TableIsScan = false;                // g__Table came from scanning /dev
std::shared_ptr<const CSorvan_HostAdapterTable> g__TestTable;
std::string g__ScanDirectory = "/dev";

std::shared_ptr<const CSorvan_HostAdapterTable> BuildFromList(const std::string& p__List)
{
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    std::vector<CSorvan_DeviceSpec> l__Specs;
    if (!ParseDeviceList(p__List, &l__Specs, &l__Table->m__Error))
        return l__Table;
    for (const CSorvan_DeviceSpec& l__Spec : l__Specs) {
        if (l__Spec.m__Kind == CSorvan_DeviceSpec::Iscsi) {
            std::string l__Error;
#ifdef SORVAN_HAVE_LIBISCSI
            PCSorvan_ScsiBackend l__Backend = CSorvan_IscsiBackend::Open(l__Spec.m__Target, &l__Error);
#else
            PCSorvan_ScsiBackend l__Backend;
            l__Error = "iSCSI devices are not supported (built without libiscsi)";
#endif
            if (!l__Backend) {
                l__Table->m__Error = std::string(DeviceListVariable) + " entry " + std::to_string(l__Spec.m__Position)
                    + " \"" + l__Spec.m__Entry + "\": " + l__Error;
                l__Table->m__Adapters.clear();
                return l__Table;
            }
            l__Table->m__Adapters.push_back(std::move(l__Backend));
            continue;
        }
        CSorvan_OpenedDevice l__Opened;
        if (!OpenDeviceSpec(l__Spec, &l__Opened, &l__Table->m__Error)) {
            l__Table->m__Adapters.clear();
            return l__Table;
        }
        if (l__Opened.m__Virtual)
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_VirtualBackend>(l__Opened.m__Virtual));
        else
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_SgIoBackend>(l__Opened.m__Descriptor));
    }
    return l__Table;
}

std::shared_ptr<const CSorvan_HostAdapterTable> BuildFromScan()
{
    std::vector<int> l__Numbers;
    if (DIR* l__Dir = opendir(g__ScanDirectory.c_str())) {
        while (dirent* l__Entry = readdir(l__Dir)) {
            const char* l__Name = l__Entry->d_name;
            if (l__Name[0] != 's' || l__Name[1] != 'g' || !l__Name[2])
                continue;
            bool l__Digits = std::all_of(l__Name + 2, l__Name + strlen(l__Name), [](char c) { return c >= '0' && c <= '9'; });
            if (l__Digits && strlen(l__Name) < 9)
                l__Numbers.push_back(atoi(l__Name + 2));
        }
        closedir(l__Dir);
    }
    std::sort(l__Numbers.begin(), l__Numbers.end());
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    for (int l__Number : l__Numbers) {
        std::string l__Path = g__ScanDirectory + "/sg" + std::to_string(l__Number);
        std::string l__Reason;
        int l__Descriptor = OpenDeviceNode(l__Path, &l__Reason, false);
        if (l__Descriptor >= 0)
            l__Table->m__Adapters.push_back(std::make_shared<CSorvan_SgIoBackend>(l__Descriptor));
    }
    return l__Table;
}

} // namespace

std::shared_ptr<const CSorvan_HostAdapterTable> GetHostAdapterTable()
{
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
    if (g__TestTable)
        return g__TestTable;
    const char* l__Value = getenv(DeviceListVariable);
    if (l__Value) {
        // A list that failed is tried again: its device may have appeared.
        if (!g__Table || g__TableIsScan || !g__ListOfTable || *g__ListOfTable != l__Value
            || !g__Table->m__Error.empty()) {
            g__Table = BuildFromList(l__Value);
            g__ListOfTable = std::string(l__Value);
            g__TableIsScan = false;
        }
    } else if (!g__Table || !g__TableIsScan) {
        g__Table = BuildFromScan();
        g__ListOfTable.reset();
        g__TableIsScan = true;
    }
    return g__Table;
}

std::string GetDeviceListError() { return GetHostAdapterTable()->m__Error; }

void SetHostAdaptersForTesting(std::vector<PCSorvan_ScsiBackend> p__Adapters)
{
    auto l__Table = std::make_shared<CSorvan_HostAdapterTable>();
    l__Table->m__Adapters = std::move(p__Adapters);
    std::lock_guard<std::mutex> l__Lock(g__Mutex);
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
    g__Table.reset();
}
