// What tests see of the simulated kernel besides the kernel routines
// themselves: resetting it, injecting failures, looking at pool, devices
// and waits, and the list of faults the kernel caught (anything a real
// kernel would bug-check on or leak).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimKernel.h"

namespace sim {

// Starts a test: forgets every fault, allocation, device and setting.
void Reset();

// Faults the kernel caught since Reset(), plus every pool block, request,
// device object, held fast mutex and open critical region still left.
std::vector<std::string> Problems();
// Records a fault (for the kernel's own parts written outside this file).
void Fault(const std::string& what);

// Pool and allocation failures. Every allocation the driver can see fail
// (pool, device objects, requests it builds) is counted from Reset(); the
// one with the given number (0 = the next) fails. -1 turns it off.
void FailAllocation(long number);
long AllocationsMade();
struct PoolBlock {
    void* address;
    size_t size;
    POOL_TYPE type;
    std::string tag; // the four tag bytes as they lie in memory
};
std::vector<PoolBlock> PoolBlocks();
// Every (tag, type) ever allocated since Reset().
std::vector<PoolBlock> PoolHistory();
void FailNextAttach();
// Allocations by the system's own parts (the root bus, drivers above),
// which never fail and are not counted.
NTSTATUS CreateSystemDevice(PDRIVER_OBJECT driver, DEVICE_TYPE type, PDEVICE_OBJECT* device);
void* AllocateSystemPool(POOL_TYPE type, size_t bytes, ULONG tag);

// PsGetVersion.
void SetVersion(ULONG major, ULONG minor);

// The module list answered by ZwQuerySystemInformation class 11.
struct Module {
    std::string path;  // full path, at most 255 characters
    size_t nameOffset; // of the file name within the path
    const void* base;
    ULONG size;
    USHORT loadIndex;
};
void SetModules(const std::vector<Module>& modules);
// Called at the start of every class 11 query with its number (0 first);
// may change the modules, or return true after setting *status and
// *returnLength to answer the query itself.
using ModuleQueryHook = std::function<bool(int call, void* buffer, ULONG length, ULONG* returnLength, NTSTATUS* status)>;
void SetModuleQueryHook(ModuleQueryHook hook);
int ModuleQueries();

// A kernel image: a PE file built for the same architecture, mapped at
// its section addresses like the loader maps it. The routines it exports
// under the names of the kernel routines the driver looks up are pointed
// at the simulation's own.
class KernelImage {
public:
    explicit KernelImage(const std::string& path);
    ~KernelImage();
    KernelImage(const KernelImage&) = delete;
    KernelImage& operator=(const KernelImage&) = delete;
    const void* Base() const { return base_; }
    ULONG Size() const { return size_; }
    // Overwrites 4 bytes at a relative address (tests of malformed images).
    void Poke32(ULONG rva, uint32_t value);
    uint32_t Peek32(ULONG rva) const;
    // The relative address of the export directory.
    ULONG ExportDirectory() const;

private:
    unsigned char* base_ = nullptr;
    ULONG size_ = 0;
};
// Where the build put the kernel images (one per export table variant).
std::string KernelImagePath(const std::string& variant);

// Calls of the routines looked up by name.
struct PowerStateCall {
    PDEVICE_OBJECT device;
    POWER_STATE_TYPE type;
    POWER_STATE state;
};
std::vector<PowerStateCall> PowerStateCalls();
// PoStartNextPowerIrp calls made for the request with this serial number.
int StartNextPowerIrpCalls(ULONG irpSerial);
int AttachedDeviceReferenceCalls();

// Driver objects, as the I/O manager makes them: every major function
// served by the routine that refuses requests.
PDRIVER_OBJECT CreateDriverObject();
void DeleteDriverObject(PDRIVER_OBJECT driver);
NTSTATUS NTAPI InvalidDeviceRequest(PDEVICE_OBJECT device, PIRP irp);

// Requests. An IRP the way the Plug and Play and power managers make one:
// stack locations for the whole stack, status preset to not supported.
PIRP AllocateIrp(CCHAR stackSize);
bool IrpIsLive(PIRP irp);
long LiveIrps();
// Device objects not yet freed; their reference counts.
std::vector<PDEVICE_OBJECT> LiveDevices();
bool DeviceIsLive(PDEVICE_OBJECT device);
// Threads blocked in KeWaitForSingleObject on this event right now.
int Waiters(PKEVENT event);
// Critical regions the calling thread is in.
int CriticalRegionDepth();

} // namespace sim
