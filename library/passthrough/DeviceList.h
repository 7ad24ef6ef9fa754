#pragma once
// The device list: which drives the pass-through layer offers as host
// adapters, in order. Its text is a ';'-separated list of device specs:
//
//   virtual:PATH[?key=value&...]   a virtual recorder (its disc file and options)
//   /dev/sg3, /dev/sr0, ...        an OS SCSI generic or CD-ROM device node
//   \\.\D:                         on Windows, a CD/DVD drive by its letter (SPTI)
//   iscsi://[user[%password]@]host[:port]/target-iqn/lun
//                                  an iSCSI logical unit (passthrough/IscsiUrl.h)
//
// Blanks around entries and empty entries are ignored. Each entry becomes
// one host adapter, numbered from 0 in list order.

#include <memory>
#include <string>
#include <vector>

namespace sorvanvr {
class Device;
}

struct CSorvan_DeviceSpec {
    enum Kind { Virtual, PassThrough, Iscsi } m__Kind;
    std::string m__Target;  // the virtual recorder's spec, the device path or the URL
    std::string m__Entry;   // the entry as written (passwords hidden), for messages
    int m__Position;        // 1-based position in the list, for messages
    std::string m__Problem; // empty, or why the entry is not a device spec ("SORVAN_DEVICES entry 2 ...: ...")
};

// A device spec, opened: either a virtual recorder or a file descriptor of
// the device node (closed by whoever takes it).
struct CSorvan_OpenedDevice {
    std::shared_ptr<sorvanvr::Device> m__Virtual;
    int m__Descriptor = -1;
    void* m__Drive = nullptr; // Windows: the kernel32 handle of a drive named \\.\D: (CloseDrive)
};

// Closes what OpenDeviceSpec opened.
void CloseOpenedDevice(CSorvan_OpenedDevice& p__Opened);

// False with *p__Error set ("SORVAN_DEVICES entry 2 "...": ...") for the
// first entry that is not a device spec.
bool ParseDeviceList(const std::string& p__List, std::vector<CSorvan_DeviceSpec>* p__Specs, std::string* p__Error);

// Every entry, good or bad, in list order (one host adapter each): a bad one
// carries its m__Problem.
std::vector<CSorvan_DeviceSpec> ParseDeviceListEntries(const std::string& p__List);

// What is wrong with each entry, in list order (empty: usable): parsed and
// opened (then released) as the host adapter table would.
std::vector<std::string> CheckDeviceListEntries(const std::string& p__List);

// Opens one device; false with *p__Error set when it cannot be opened or a
// path does not name a character or block device node. An iSCSI entry is
// only checked here: the host adapter table logs in (scsi/HostAdapterTable.h).
bool OpenDeviceSpec(const CSorvan_DeviceSpec& p__Spec, CSorvan_OpenedDevice* p__Opened, std::string* p__Error);

// Opens a device node for commands: read-write, without waiting for a
// medium, and exclusively (O_EXCL: the kernel refuses a second program
// while this one holds the drive, and a mounted disc). A node this process
// already holds is shared (its descriptor duplicated), so a new device list
// or scan never locks the process out of its own drive. -1 with *p__Reason
// set ("cannot open: ...", "the drive is in use by another program ...",
// "not a device node") on failure, errno kept from open(2); the scan of /dev/sgN names, which come
// from the kernel, takes whatever opens (p__bool__DeviceNodesOnly false).
// Close what it returns with CloseDeviceNode.
int OpenDeviceNode(const std::string& p__Path, std::string* p__Reason, bool p__bool__DeviceNodesOnly = true);
void CloseDeviceNode(int p__Descriptor);

// The open(2) the device nodes go through, replaceable so that tests can
// see the flags and script the errors; null restores the real one. Returns
// the previous one.
typedef int (*DeviceOpenFunction)(const char* p__Path, int p__Flags);
DeviceOpenFunction SetDeviceOpenFunction(DeviceOpenFunction p__Function);

// Parses the list and opens (then releases) every device: empty when all is
// well, otherwise the text of the first problem.
std::string CheckDeviceList(const std::string& p__List);

// Name of the environment variable that holds the device list.
inline constexpr const char* DeviceListVariable = "SORVAN_DEVICES";
