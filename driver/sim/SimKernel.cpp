// The simulated kernel's routines: pool, dispatcher objects, the object
// and I/O managers' parts the driver uses, the version and module list
// queries, and the routines found by name in the kernel image.
#include "SimControl.h"

#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

struct DeviceRecord {
    LONG references = 1; // the one IoDeleteDevice gives back
};

struct State {
    std::mutex lock;
    std::vector<std::string> faults;
    std::map<void*, sim::PoolBlock> pool;
    std::vector<sim::PoolBlock> history;
    long allocations = 0;
    long failAt = -1;
    bool failAttach = false;
    ULONG major = 5, minor = 1;
    std::vector<sim::Module> modules;
    sim::ModuleQueryHook moduleHook;
    int moduleQueries = 0;
    std::map<PDEVICE_OBJECT, DeviceRecord> devices;
    std::set<PIRP> irps;
    ULONG irpSerial = 0;
    std::map<ULONG, int> startNext;
    std::vector<sim::PowerStateCall> powerStateCalls;
    int attachedReferenceCalls = 0;
    std::set<PDRIVER_OBJECT> drivers;
};

State& S()
{
    static State state;
    return state;
}

// Dispatcher objects share one lock and one condition: simple and exact.
std::mutex& DispatcherLock()
{
    static std::mutex lock;
    return lock;
}
std::condition_variable& DispatcherWake()
{
    static std::condition_variable wake;
    return wake;
}

thread_local int criticalRegionDepth = 0;
thread_local bool systemAllocation = false;
std::atomic<int> fastMutexesHeld { 0 };

void FaultLocked(State& s, const std::string& what) { s.faults.push_back(what); }

// Counts an allocation the driver can see fail; false when it must fail.
bool AllocationAllowed(State& s)
{
    if (systemAllocation)
        return true;
    long number = s.allocations++;
    return number != s.failAt;
}

std::string TagText(ULONG tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    return text;
}

void FreeDeviceLocked(State& s, PDEVICE_OBJECT device)
{
    s.devices.erase(device);
    std::free(device);
}

} // namespace

namespace sim {

void Reset()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.faults.clear();
    for (auto& block : s.pool)
        std::free(block.first);
    s.pool.clear();
    s.history.clear();
    s.allocations = 0;
    s.failAt = -1;
    s.failAttach = false;
    s.major = 5;
    s.minor = 1;
    s.modules.clear();
    s.moduleHook = nullptr;
    s.moduleQueries = 0;
    for (auto& device : s.devices)
        std::free(device.first);
    s.devices.clear();
    for (PIRP irp : s.irps)
        std::free(irp);
    s.irps.clear();
    s.startNext.clear();
    s.powerStateCalls.clear();
    s.attachedReferenceCalls = 0;
    for (PDRIVER_OBJECT driver : s.drivers) {
        std::free(driver->DriverExtension);
        std::free(driver);
    }
    s.drivers.clear();
    criticalRegionDepth = 0;
    fastMutexesHeld = 0;
}

std::vector<std::string> Problems()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<std::string> problems = s.faults;
    for (auto& block : s.pool) {
        std::ostringstream text;
        text << "pool block of " << block.second.size << " bytes tagged \"" << block.second.tag << "\" not freed";
        problems.push_back(text.str());
    }
    for (auto& device : s.devices) {
        std::ostringstream text;
        text << "device object of type " << device.first->DeviceType << " not freed ("
             << (device.first->DeletePending ? "deleted, " : "not deleted, ") << device.second.references << " references)";
        problems.push_back(text.str());
    }
    if (!s.irps.empty())
        problems.push_back(std::to_string(s.irps.size()) + " requests never completed");
    if (fastMutexesHeld != 0)
        problems.push_back("a fast mutex is still held");
    if (criticalRegionDepth != 0)
        problems.push_back("the thread is still in a critical region");
    return problems;
}

void Fault(const std::string& what)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    FaultLocked(s, what);
}

void FailAllocation(long number)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failAt = number < 0 ? -1 : s.allocations + number;
}

long AllocationsMade()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.allocations;
}

std::vector<PoolBlock> PoolBlocks()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<PoolBlock> blocks;
    for (auto& block : s.pool)
        blocks.push_back(block.second);
    return blocks;
}

std::vector<PoolBlock> PoolHistory()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.history;
}

void FailNextAttach()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failAttach = true;
}

NTSTATUS CreateSystemDevice(PDRIVER_OBJECT driver, DEVICE_TYPE type, PDEVICE_OBJECT* device)
{
    systemAllocation = true;
    NTSTATUS status = IoCreateDevice(driver, 0, nullptr, type, FILE_AUTOGENERATED_DEVICE_NAME, FALSE, device);
    systemAllocation = false;
    if (NT_SUCCESS(status))
        (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
    return status;
}

void* AllocateSystemPool(POOL_TYPE type, size_t bytes, ULONG tag)
{
    systemAllocation = true;
    void* block = ExAllocatePoolWithTag(type, bytes, tag);
    systemAllocation = false;
    return block;
}

void SetVersion(ULONG major, ULONG minor)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.major = major;
    s.minor = minor;
}

void SetModules(const std::vector<Module>& modules)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.modules = modules;
}

void SetModuleQueryHook(ModuleQueryHook hook)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.moduleHook = std::move(hook);
}

int ModuleQueries()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.moduleQueries;
}

std::vector<PowerStateCall> PowerStateCalls()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.powerStateCalls;
}

int StartNextPowerIrpCalls(ULONG irpSerial)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.startNext.find(irpSerial);
    return found == s.startNext.end() ? 0 : found->second;
}

int AttachedDeviceReferenceCalls()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.attachedReferenceCalls;
}

NTSTATUS NTAPI InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

PDRIVER_OBJECT CreateDriverObject()
{
    auto driver = static_cast<PDRIVER_OBJECT>(std::calloc(1, sizeof(DRIVER_OBJECT)));
    driver->DriverExtension = static_cast<PDRIVER_EXTENSION>(std::calloc(1, sizeof(DRIVER_EXTENSION)));
    driver->DriverExtension->DriverObject = driver;
    for (auto& function : driver->MajorFunction)
        function = InvalidDeviceRequest;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.drivers.insert(driver);
    return driver;
}

void DeleteDriverObject(PDRIVER_OBJECT driver)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (driver->DeviceObject != nullptr)
        FaultLocked(s, "driver object deleted while it still has device objects");
    s.drivers.erase(driver);
    std::free(driver->DriverExtension);
    std::free(driver);
}

PIRP AllocateIrp(CCHAR stackSize)
{
    size_t bytes = sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
    auto irp = static_cast<PIRP>(std::calloc(1, bytes));
    auto stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = stack + stackSize;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    irp->SimSerial = ++s.irpSerial;
    s.irps.insert(irp);
    return irp;
}

bool IrpIsLive(PIRP irp)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.irps.count(irp) != 0;
}

long LiveIrps()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<long>(s.irps.size());
}

std::vector<PDEVICE_OBJECT> LiveDevices()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<PDEVICE_OBJECT> devices;
    for (auto& device : s.devices)
        devices.push_back(device.first);
    return devices;
}

bool DeviceIsLive(PDEVICE_OBJECT device)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.devices.count(device) != 0;
}

int Waiters(PKEVENT event)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return event->Waiters;
}

int CriticalRegionDepth() { return criticalRegionDepth; }

} // namespace sim

// ---------------------------------------------------------------------------
// Kernel routines.

extern "C" {

BOOLEAN PsGetVersion(PULONG MajorVersion, PULONG MinorVersion, PULONG BuildNumber, PUNICODE_STRING)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (MajorVersion)
        *MajorVersion = s.major;
    if (MinorVersion)
        *MinorVersion = s.minor;
    if (BuildNumber)
        *BuildNumber = s.major >= 6 ? 6000 : s.major == 5 ? 2600 : 1381;
    return FALSE;
}

NTSTATUS ZwQuerySystemInformation(ULONG SystemInformationClass, PVOID SystemInformation, ULONG SystemInformationLength, PULONG ReturnLength)
{
    if (SystemInformationClass != 11)
        return STATUS_INVALID_INFO_CLASS;
    State& s = S();
    sim::ModuleQueryHook hook;
    int call;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        call = s.moduleQueries++;
        hook = s.moduleHook;
    }
    if (hook) {
        NTSTATUS status = STATUS_SUCCESS;
        ULONG returned = 0;
        if (hook(call, SystemInformation, SystemInformationLength, &returned, &status)) {
            if (ReturnLength)
                *ReturnLength = returned;
            return status;
        }
    }
    std::vector<sim::Module> modules;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        modules = s.modules;
    }
    // The layout of the kernel's module list, written field by field: a
    // count, then one entry per module, each aligned like a pointer.
    const size_t pointer = sizeof(void*);
    const size_t first = pointer;                  // 4 on 32-bit, 8 on 64-bit
    const size_t entry = pointer == 8 ? 296 : 284; // RTL_PROCESS_MODULE_INFORMATION
    const size_t baseAt = 2 * pointer, sizeAt = 3 * pointer, indexAt = 3 * pointer + 8;
    const size_t nameOffsetAt = indexAt + 6, pathAt = indexAt + 8;
    size_t needed = first + modules.size() * entry;
    if (ReturnLength)
        *ReturnLength = static_cast<ULONG>(needed);
    if (SystemInformationLength < needed || SystemInformation == nullptr)
        return STATUS_INFO_LENGTH_MISMATCH;
    auto out = static_cast<unsigned char*>(SystemInformation);
    memset(out, 0, needed);
    ULONG count = static_cast<ULONG>(modules.size());
    memcpy(out, &count, 4);
    for (size_t i = 0; i < modules.size(); ++i) {
        unsigned char* e = out + first + i * entry;
        const void* base = modules[i].base;
        memcpy(e + baseAt, &base, pointer);
        memcpy(e + sizeAt, &modules[i].size, 4);
        memcpy(e + indexAt, &modules[i].loadIndex, 2);
        USHORT nameOffset = static_cast<USHORT>(modules[i].nameOffset);
        memcpy(e + nameOffsetAt, &nameOffset, 2);
        memcpy(e + pathAt, modules[i].path.c_str(), std::min<size_t>(modules[i].path.size(), 255));
    }
    return STATUS_SUCCESS;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (PoolType != NonPagedPool && PoolType != PagedPool)
        FaultLocked(s, "pool of an unknown type requested");
    if (NumberOfBytes == 0)
        FaultLocked(s, "pool block of 0 bytes requested");
    if (!systemAllocation)
        s.history.push_back({ nullptr, NumberOfBytes, PoolType, TagText(Tag) });
    if (!AllocationAllowed(s))
        return nullptr;
    void* block = std::malloc(NumberOfBytes == 0 ? 1 : NumberOfBytes);
    // Fresh pool holds whatever was there before.
    memset(block, 0xA5, NumberOfBytes);
    s.pool[block] = { block, NumberOfBytes, PoolType, TagText(Tag) };
    return block;
}

VOID ExFreePool(PVOID P)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.pool.find(P);
    if (found == s.pool.end()) {
        FaultLocked(s, "ExFreePool of a block that is not allocated");
        return;
    }
    s.pool.erase(found);
    std::free(P);
}

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    Event->Type = Type;
    Event->SignalState = State ? 1 : 0;
    Event->Waiters = 0;
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    LONG previous = Event->SignalState;
    Event->SignalState = 1;
    DispatcherWake().notify_all();
    return previous;
}

VOID KeClearEvent(PRKEVENT Event)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    Event->SignalState = 0;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout)
{
    if (Timeout != nullptr)
        sim::Fault("KeWaitForSingleObject with a time-out");
    auto event = static_cast<PKEVENT>(Object);
    std::unique_lock<std::mutex> guard(DispatcherLock());
    ++event->Waiters;
    DispatcherWake().wait(guard, [event] { return event->SignalState != 0; });
    --event->Waiters;
    if (event->Type == SynchronizationEvent)
        event->SignalState = 0;
    return STATUS_SUCCESS;
}

VOID KeEnterCriticalRegion(void) { ++criticalRegionDepth; }

VOID KeLeaveCriticalRegion(void)
{
    if (criticalRegionDepth == 0) {
        sim::Fault("KeLeaveCriticalRegion without KeEnterCriticalRegion");
        return;
    }
    --criticalRegionDepth;
}

VOID ExInitializeFastMutex(PFAST_MUTEX FastMutex)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    FastMutex->Count = 1;
    FastMutex->Owner = nullptr;
    FastMutex->Contention = 0;
    FastMutex->Event.Type = SynchronizationEvent;
    FastMutex->Event.SignalState = 0;
    FastMutex->Event.Waiters = 0;
    FastMutex->OldIrql = 0;
}

namespace {
    thread_local int threadMarker;
}

VOID ExAcquireFastMutex(PFAST_MUTEX FastMutex)
{
    std::unique_lock<std::mutex> guard(DispatcherLock());
    if (FastMutex->Owner == &threadMarker) {
        guard.unlock();
        sim::Fault("fast mutex acquired again by its owner (deadlock)");
        return;
    }
    if (FastMutex->Count != 1 && FastMutex->Count != 0) {
        guard.unlock();
        sim::Fault("ExAcquireFastMutex on a mutex that was never initialised");
        return;
    }
    if (FastMutex->Count == 0)
        ++FastMutex->Contention;
    DispatcherWake().wait(guard, [FastMutex] { return FastMutex->Count == 1; });
    FastMutex->Count = 0;
    FastMutex->Owner = &threadMarker;
    ++fastMutexesHeld;
}

VOID ExReleaseFastMutex(PFAST_MUTEX FastMutex)
{
    std::unique_lock<std::mutex> guard(DispatcherLock());
    if (FastMutex->Owner != &threadMarker) {
        guard.unlock();
        sim::Fault("ExReleaseFastMutex by a thread that does not own it");
        return;
    }
    FastMutex->Count = 1;
    FastMutex->Owner = nullptr;
    --fastMutexesHeld;
    DispatcherWake().notify_all();
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING, DEVICE_TYPE DeviceType,
    ULONG DeviceCharacteristics, BOOLEAN Exclusive, PDEVICE_OBJECT* DeviceObject)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    *DeviceObject = nullptr;
    if (!AllocationAllowed(s))
        return STATUS_INSUFFICIENT_RESOURCES;
    size_t header = (sizeof(DEVICE_OBJECT) + 15) & ~size_t(15);
    auto device = static_cast<PDEVICE_OBJECT>(std::calloc(1, header + DeviceExtensionSize));
    device->Type = 3;
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->ReferenceCount = 0;
    device->DriverObject = DriverObject;
    device->Flags = DO_DEVICE_INITIALIZING;
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    device->StackSize = 1;
    device->Exclusive = Exclusive;
    device->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<unsigned char*>(device) + header : nullptr;
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    s.devices[device] = DeviceRecord {};
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.devices.find(DeviceObject);
    if (found == s.devices.end()) {
        FaultLocked(s, "IoDeleteDevice of a device object that does not exist");
        return;
    }
    if (DeviceObject->DeletePending) {
        FaultLocked(s, "IoDeleteDevice twice on one device object");
        return;
    }
    if (DeviceObject->AttachedTo != nullptr)
        FaultLocked(s, "IoDeleteDevice of a device still attached to another");
    if (DeviceObject->AttachedDevice != nullptr)
        FaultLocked(s, "IoDeleteDevice of a device with a device above it");
    DeviceObject->DeletePending = TRUE;
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr; link = &(*link)->NextDevice) {
        if (*link == DeviceObject) {
            *link = DeviceObject->NextDevice;
            break;
        }
    }
    if (--found->second.references == 0)
        FreeDeviceLocked(s, DeviceObject);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.failAttach) {
        s.failAttach = false;
        return nullptr;
    }
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    if (top->DeletePending)
        return nullptr;
    top->AttachedDevice = SourceDevice;
    SourceDevice->AttachedTo = top;
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    PDEVICE_OBJECT above = TargetDevice->AttachedDevice;
    if (above == nullptr) {
        FaultLocked(s, "IoDetachDevice of a device nothing is attached to");
        return;
    }
    above->AttachedTo = nullptr;
    TargetDevice->AttachedDevice = nullptr;
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    PDEVICE_OBJECT top = DeviceObject;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    return top;
}

LONG_PTR ObfReferenceObject(PVOID Object)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.devices.find(static_cast<PDEVICE_OBJECT>(Object));
    if (found == s.devices.end()) {
        FaultLocked(s, "ObfReferenceObject of an object that does not exist");
        return 0;
    }
    ++found->first->ReferenceCount;
    return ++found->second.references;
}

LONG_PTR ObfDereferenceObject(PVOID Object)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto device = static_cast<PDEVICE_OBJECT>(Object);
    auto found = s.devices.find(device);
    if (found == s.devices.end()) {
        FaultLocked(s, "ObfDereferenceObject of an object that does not exist");
        return 0;
    }
    if (found->first->ReferenceCount == 0) {
        FaultLocked(s, "ObfDereferenceObject of a reference nobody took");
        return found->second.references;
    }
    --device->ReferenceCount;
    LONG left = --found->second.references;
    if (left == 0)
        FreeDeviceLocked(s, device);
    return left;
}

PIRP IoBuildSynchronousFsdRequest(
    ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID, ULONG, PLARGE_INTEGER, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock)
{
    {
        State& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!AllocationAllowed(s))
            return nullptr;
    }
    PIRP irp = sim::AllocateIrp(DeviceObject->StackSize);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->UserEvent = Event;
    irp->UserIosb = IoStatusBlock;
    IoGetNextIrpStackLocation(irp)->MajorFunction = static_cast<UCHAR>(MajorFunction);
    return irp;
}

namespace {

    NTSTATUS CallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp, const char* routine)
    {
        State& s = S();
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.irps.count(Irp) == 0) {
                FaultLocked(s, std::string(routine) + " with a request that is already completed");
                return STATUS_INVALID_PARAMETER;
            }
            if (s.devices.count(DeviceObject) == 0) {
                FaultLocked(s, std::string(routine) + " to a device object that no longer exists");
                return STATUS_INVALID_PARAMETER;
            }
            if (Irp->CurrentLocation <= 1) {
                FaultLocked(s, std::string(routine) + ": no stack location left for the device (NO_MORE_IRP_STACK_LOCATIONS)");
                return STATUS_INVALID_PARAMETER;
            }
        }
        Irp->CurrentLocation--;
        PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
        stack->DeviceObject = DeviceObject;
        PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
        return dispatch(DeviceObject, Irp);
    }

} // namespace

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    if (sim::IrpIsLive(Irp) && next->MajorFunction == IRP_MJ_POWER) {
        ULONG major;
        PsGetVersion(&major, nullptr, nullptr, nullptr);
        if (major < 6)
            sim::Fault("power request passed with IoCallDriver instead of PoCallDriver");
    }
    return CallDriver(DeviceObject, Irp, "IoCallDriver");
}

VOID IofCompleteRequest(PIRP Irp, CCHAR)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.irps.count(Irp) == 0) {
            FaultLocked(s, "IoCompleteRequest of a request that is already completed");
            return;
        }
    }
    if (Irp->IoStatus.Status == STATUS_PENDING)
        sim::Fault("request completed with STATUS_PENDING");
    PIO_STACK_LOCATION stack = Irp->Tail.Overlay.CurrentStackLocation;
    while (Irp->CurrentLocation <= Irp->StackCount) {
        Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        memset(stack, 0, sizeof(*stack));
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        stack++;
        NTSTATUS status = Irp->IoStatus.Status;
        bool invoke = routine != nullptr
            && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) || (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR))
                || (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            PDEVICE_OBJECT device
                = Irp->CurrentLocation <= Irp->StackCount ? Irp->Tail.Overlay.CurrentStackLocation->DeviceObject : nullptr;
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            IoMarkIrpPending(Irp);
        }
    }
    // The I/O manager's part: hand the status to the requester and free it.
    if (Irp->UserIosb != nullptr)
        *Irp->UserIosb = Irp->IoStatus;
    if (Irp->UserEvent != nullptr)
        KeSetEvent(Irp->UserEvent, IO_NO_INCREMENT, FALSE);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.irps.erase(Irp);
    }
    std::free(Irp);
}

NTSTATUS RtlMultiByteToUnicodeN(PWCH UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString, const CHAR* MultiByteString,
    ULONG BytesInMultiByteString)
{
    // The ANSI code page taken as Windows-1252's ASCII half; other bytes map
    // one to one onto the first 256 code points.
    ULONG units = std::min<ULONG>(MaxBytesInUnicodeString / sizeof(WCHAR), BytesInMultiByteString);
    for (ULONG i = 0; i < units; ++i)
        UnicodeString[i] = static_cast<unsigned char>(MultiByteString[i]);
    if (BytesInUnicodeString)
        *BytesInUnicodeString = units * sizeof(WCHAR);
    return STATUS_SUCCESS;
}

int _snprintf(char* Buffer, size_t Count, const char* Format, ...)
{
    // The kernel's _snprintf: -1 when the text does not fit, and no NUL when
    // it fills the buffer exactly.
    va_list arguments;
    va_start(arguments, Format);
    int length = std::vsnprintf(nullptr, 0, Format, arguments);
    va_end(arguments);
    std::vector<char> text(static_cast<size_t>(length) + 1);
    va_start(arguments, Format);
    std::vsnprintf(text.data(), text.size(), Format, arguments);
    va_end(arguments);
    if (static_cast<size_t>(length) > Count) {
        memcpy(Buffer, text.data(), Count);
        return -1;
    }
    memcpy(Buffer, text.data(), static_cast<size_t>(length) + (static_cast<size_t>(length) < Count ? 1 : 0));
    return length;
}

// The routines the driver finds by name in the kernel image.

PDEVICE_OBJECT SimIoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject)
{
    {
        State& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.attachedReferenceCalls;
    }
    PDEVICE_OBJECT top = IoGetAttachedDevice(DeviceObject);
    ObfReferenceObject(top);
    return top;
}

VOID SimPoStartNextPowerIrp(PIRP Irp)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.irps.count(Irp) == 0) {
        FaultLocked(s, "PoStartNextPowerIrp with a request that is already completed");
        return;
    }
    ++s.startNext[Irp->SimSerial];
}

NTSTATUS SimPoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    if (sim::IrpIsLive(Irp) && IoGetNextIrpStackLocation(Irp)->MajorFunction != IRP_MJ_POWER)
        sim::Fault("PoCallDriver with a request that is not a power request");
    return CallDriver(DeviceObject, Irp, "PoCallDriver");
}

POWER_STATE SimPoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State)
{
    ::State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.powerStateCalls.push_back({ DeviceObject, Type, State });
    POWER_STATE previous;
    previous.DeviceState = PowerDeviceD3;
    return previous;
}

VOID SimUnexpectedKernelRoutine(void) { sim::Fault("a kernel routine the driver must not call was called"); }

} // extern "C"

// ---------------------------------------------------------------------------
// Kernel images.

namespace sim {

namespace {

    uint32_t Read32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
    uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

    // Writes a jump to target at code: the image's routine then runs ours.
    void WriteJump(unsigned char* code, void* target)
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(target);
#if defined(__x86_64__)
        code[0] = 0x48; // mov rax, imm64
        code[1] = 0xB8;
        memcpy(code + 2, &address, 8);
        code[10] = 0xFF; // jmp rax
        code[11] = 0xE0;
#elif defined(__i386__)
        code[0] = 0xB8; // mov eax, imm32
        memcpy(code + 1, &address, 4);
        code[5] = 0xFF; // jmp eax
        code[6] = 0xE0;
#else
#error "kernel images are simulated on x86 only"
#endif
    }

    void* RoutineFor(const std::string& name)
    {
        if (name == "IoGetAttachedDeviceReference")
            return reinterpret_cast<void*>(&SimIoGetAttachedDeviceReference);
        if (name == "PoStartNextPowerIrp")
            return reinterpret_cast<void*>(&SimPoStartNextPowerIrp);
        if (name == "PoCallDriver")
            return reinterpret_cast<void*>(&SimPoCallDriver);
        if (name == "PoSetPowerState")
            return reinterpret_cast<void*>(&SimPoSetPowerState);
        return reinterpret_cast<void*>(&SimUnexpectedKernelRoutine);
    }

} // namespace

KernelImage::KernelImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 0x200 || Read16(file.data()) != 0x5A4D)
        throw std::runtime_error("not a PE image: " + path);
    const unsigned char* nt = file.data() + Read32(file.data() + 0x3C);
    const unsigned char* optional = nt + 24;
    uint16_t sections = Read16(nt + 6);
    uint16_t optionalSize = Read16(nt + 20);
    size_ = Read32(optional + 56);
    uint32_t headers = Read32(optional + 60);
    void* mapping = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::runtime_error("cannot map " + path);
    base_ = static_cast<unsigned char*>(mapping);
    memcpy(base_, file.data(), std::min<size_t>(headers, file.size()));
    const unsigned char* section = optional + optionalSize;
    for (uint16_t i = 0; i < sections; ++i, section += 40) {
        uint32_t virtualSize = Read32(section + 8), rva = Read32(section + 12);
        uint32_t rawSize = Read32(section + 16), raw = Read32(section + 20);
        uint32_t bytes = std::min(rawSize, virtualSize ? virtualSize : rawSize);
        if (raw + bytes <= file.size() && rva + bytes <= size_)
            memcpy(base_ + rva, file.data() + raw, bytes);
    }
    // Point every exported routine at the simulation's.
    ULONG directory = ExportDirectory();
    uint32_t directorySize = Read32(base_ + Read32(base_ + 0x3C) + 24 + (sizeof(void*) == 8 ? 116 : 100));
    const unsigned char* exports = base_ + directory;
    uint32_t names = Read32(exports + 32), ordinals = Read32(exports + 36), functions = Read32(exports + 28);
    for (uint32_t i = 0; i < Read32(exports + 24); ++i) {
        std::string name(reinterpret_cast<const char*>(base_ + Read32(base_ + names + 4 * i)));
        uint32_t routine = Read32(base_ + functions + 4 * Read16(base_ + ordinals + 2 * i));
        if (routine >= directory && routine < directory + directorySize)
            continue; // forwarder
        WriteJump(base_ + routine, RoutineFor(name));
    }
    mprotect(base_, size_, PROT_READ | PROT_EXEC);
}

KernelImage::~KernelImage()
{
    if (base_ != nullptr)
        munmap(base_, size_);
}

void KernelImage::Poke32(ULONG rva, uint32_t value)
{
    mprotect(base_, size_, PROT_READ | PROT_WRITE);
    memcpy(base_ + rva, &value, 4);
    mprotect(base_, size_, PROT_READ | PROT_EXEC);
}

uint32_t KernelImage::Peek32(ULONG rva) const { return Read32(base_ + rva); }

ULONG KernelImage::ExportDirectory() const
{
    const unsigned char* optional = base_ + Read32(base_ + 0x3C) + 24;
    return Read32(optional + (sizeof(void*) == 8 ? 112 : 96));
}

std::string KernelImagePath(const std::string& variant) { return std::string(SIM_KERNEL_IMAGE_DIR) + "/" + variant + ".exe"; }

} // namespace sim
