#pragma once
// The host adapters of the pass-through layer, taken from the device list in
// the environment variable SORVAN_DEVICES (passthrough/DeviceList.h). Without
// the variable, every /dev/sgN that can be opened is an adapter, in
// numerical order; one that another program holds (EBUSY) is an adapter
// without a device, so the numbers of the others do not shift. The
// variable is read again whenever its value changes; the devices are opened
// when a new value is first seen, and the entries without a device again at
// each discovery (GetHostAdapterTable(true)).
//
// An entry that cannot be parsed or opened is still an adapter, one without
// a device (passthrough/AbsentBackend.h), so the entries after it keep their
// port numbers; the table keeps the reasons.

#include <memory>
#include <string>
#include <vector>

#include "passthrough/ScsiBackend.h"

struct CSorvan_HostAdapterTable {
    std::vector<PCSorvan_ScsiBackend> m__Adapters;
    std::string m__Error;                 // empty unless an entry of the device list is bad: the first one's reason
    std::vector<std::string> m__Problems; // per adapter: why it has no device (empty: it has one)
};

// The adapters for the current device list (never null). With
// p__bool__RetryAbsent, list entries without a device are opened again
// (the working adapters are kept as they are).
std::shared_ptr<const CSorvan_HostAdapterTable> GetHostAdapterTable(bool p__bool__RetryAbsent = false);

// Empty when every entry of the current device list is usable, otherwise
// what is wrong with the first bad one ("SORVAN_DEVICES entry 2 "...": ...").
std::string GetDeviceListError();

// Test hook: these adapters stand in for the device list until
// ClearHostAdaptersForTesting().
void SetHostAdaptersForTesting(std::vector<PCSorvan_ScsiBackend> p__Adapters);
void ClearHostAdaptersForTesting();

// Test hook: scan this directory instead of /dev for sgN nodes (null: /dev)
// and forget the adapters found so far.
void SetDeviceScanDirectoryForTesting(const char* p__PCSTR__Directory);
