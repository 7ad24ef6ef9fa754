#include "SimPnpManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

extern "C" VOID SimPoStartNextPowerIrp(PIRP Irp);
extern "C" NTSTATUS SimPoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);

namespace sim {

namespace {

    PnpManager* current = nullptr;

    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool closed = false;
        int waiting = 0;
    };

    Gate& RootGate()
    {
        static Gate gate;
        return gate;
    }

    NTSTATUS Complete(PIRP irp, NTSTATUS status)
    {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

} // namespace

std::u16string Utf16(const WCHAR* text)
{
    std::u16string result;
    if (text == nullptr)
        return result;
    while (*text)
        result.push_back(static_cast<char16_t>(*text++));
    return result;
}

std::vector<std::u16string> MultiString(const WCHAR* text)
{
    std::vector<std::u16string> strings;
    if (text == nullptr)
        return strings;
    while (*text) {
        strings.push_back(Utf16(text));
        text += strings.back().size() + 1;
    }
    return strings;
}

std::u16string ToUtf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

PnpManager::PnpManager()
{
    current = this;
    {
        Gate& gate = RootGate();
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.closed = false;
        gate.waiting = 0;
    }
    rootDriver_ = CreateDriverObject();
    rootDriver_->MajorFunction[IRP_MJ_PNP] = RootDispatchPnp;
    rootDriver_->MajorFunction[IRP_MJ_POWER] = RootDispatchPower;
    CreateSystemDevice(rootDriver_, FILE_DEVICE_BUS_EXTENDER, &rootPdo_);
}

PnpManager::~PnpManager()
{
    OpenRootPowerGate();
    for (ChildNode& child : children_)
        ForgetChild(child);
    children_.clear();
    if (rootPdo_ != nullptr) {
        if (rootPdo_->AttachedDevice != nullptr)
            Fault("the root PDO still has a device attached at the end");
        else
            IoDeleteDevice(rootPdo_);
    }
    if (driver_ != nullptr)
        DeleteDriverObject(driver_);
    DeleteDriverObject(rootDriver_);
    current = nullptr;
}

void PnpManager::CloseRootPowerGate()
{
    Gate& gate = RootGate();
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.closed = true;
}

void PnpManager::OpenRootPowerGate()
{
    Gate& gate = RootGate();
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.closed = false;
    gate.wake.notify_all();
}

int PnpManager::RootPowerRequestsWaiting()
{
    Gate& gate = RootGate();
    std::lock_guard<std::mutex> guard(gate.lock);
    return gate.waiting;
}

NTSTATUS NTAPI PnpManager::RootDispatchPnp(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PnpManager* manager = current;
    manager->rootPnpSeen.push_back(stack->MinorFunction);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        if (manager->rootCompletesStartLater && NT_SUCCESS(manager->rootStartStatus)) {
            // Completed "later": marked pending, completed before returning.
            IoMarkIrpPending(irp);
            Complete(irp, manager->rootStartStatus);
            return STATUS_PENDING;
        }
        return Complete(irp, manager->rootStartStatus);
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
        if (capabilities->Version != 1 || capabilities->Size < sizeof(DEVICE_CAPABILITIES))
            return Complete(irp, STATUS_UNSUCCESSFUL);
        memcpy(capabilities->DeviceState, manager->parentDeviceState, sizeof(capabilities->DeviceState));
        capabilities->DeviceD1 = TRUE;
        capabilities->DeviceD2 = TRUE;
        capabilities->WakeFromD3 = TRUE;
        capabilities->SystemWake = PowerSystemSleeping3;
        capabilities->DeviceWake = PowerDeviceD3;
        capabilities->D1Latency = 10;
        capabilities->Address = 7;
        capabilities->UINumber = 7;
        return Complete(irp, STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        return Complete(irp, STATUS_SUCCESS);
    default: {
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    }
}

NTSTATUS NTAPI PnpManager::RootDispatchPower(PDEVICE_OBJECT, PIRP irp)
{
    {
        Gate& gate = RootGate();
        std::unique_lock<std::mutex> guard(gate.lock);
        ++gate.waiting;
        gate.wake.wait(guard, [&gate] { return !gate.closed; });
        --gate.waiting;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    {
        Gate& gate = RootGate();
        std::lock_guard<std::mutex> guard(gate.lock);
        current->rootPowerSeen.push_back(stack->MinorFunction);
    }
    SimPoStartNextPowerIrp(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        status = STATUS_SUCCESS;
    return Complete(irp, status);
}

NTSTATUS PnpManager::LoadDriver(PDRIVER_INITIALIZE entry)
{
    driver_ = CreateDriverObject();
    UNICODE_STRING path = { 0, 0, nullptr };
    return entry(driver_, &path);
}

PDEVICE_OBJECT PnpManager::Fdo() const { return fdoRemoved_ ? nullptr : fdo_; }

PDEVICE_OBJECT PnpManager::Top() const { return IoGetAttachedDevice(rootPdo_); }

NTSTATUS PnpManager::AddDevice()
{
    if (driver_->DriverExtension->AddDevice == nullptr)
        return STATUS_NOT_SUPPORTED;
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, rootPdo_);
    if (NT_SUCCESS(status)) {
        fdo_ = rootPdo_->AttachedDevice;
        if (fdo_ == nullptr)
            Fault("AddDevice succeeded without attaching a device");
        else if (fdo_->Flags & DO_DEVICE_INITIALIZING)
            Fault("AddDevice left DO_DEVICE_INITIALIZING set");
    }
    return status;
}

Result PnpManager::Send(PDEVICE_OBJECT target, const std::function<void(PIRP, IO_STACK_LOCATION&)>& setup)
{
    Result result;
    KEVENT done;
    IO_STATUS_BLOCK status;
    status.Status = STATUS_PENDING;
    status.Information = 0;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    ObfReferenceObject(target);
    PIRP irp = AllocateIrp(target->StackSize);
    irp->UserEvent = &done;
    irp->UserIosb = &status;
    result.serial = irp->SimSerial;
    setup(irp, *IoGetNextIrpStackLocation(irp));
    // Power requests go through the power manager's routine.
    if (IoGetNextIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER)
        result.returned = SimPoCallDriver(target, irp);
    else
        result.returned = IoCallDriver(target, irp);
    if (result.returned == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    } else if (IrpIsLive(irp)) {
        Fault("dispatch routine returned without completing or pending the request");
    } else if (status.Status != result.returned) {
        Fault("dispatch routine returned a status other than the one the request was completed with");
    }
    result.status = status.Status;
    result.information = status.Information;
    ObfDereferenceObject(target);
    return result;
}

Result PnpManager::SendPnp(
    PDEVICE_OBJECT target, UCHAR minor, const std::function<void(IO_STACK_LOCATION&)>& setup, ULONG_PTR information, NTSTATUS initialStatus)
{
    return Send(target, [&](PIRP irp, IO_STACK_LOCATION& stack) {
        irp->IoStatus.Status = initialStatus;
        irp->IoStatus.Information = information;
        stack.MajorFunction = IRP_MJ_PNP;
        stack.MinorFunction = minor;
        if (setup)
            setup(stack);
    });
}

Result PnpManager::SendPower(PDEVICE_OBJECT target, UCHAR minor, int type, POWER_STATE state)
{
    return Send(target, [&](PIRP irp, IO_STACK_LOCATION& stack) {
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        stack.MajorFunction = IRP_MJ_POWER;
        stack.MinorFunction = minor;
        memcpy(&stack.Parameters.Power.Type, &type, sizeof(type));
        stack.Parameters.Power.State = state;
        stack.Parameters.Power.ShutdownType = PowerActionNone;
    });
}

Result PnpManager::QueryId(PDEVICE_OBJECT target, BUS_QUERY_ID_TYPE type)
{
    return SendPnp(target, IRP_MN_QUERY_ID, [type](IO_STACK_LOCATION& stack) { stack.Parameters.QueryId.IdType = type; });
}

Result PnpManager::QueryRelations(PDEVICE_OBJECT target, DEVICE_RELATION_TYPE type, ULONG_PTR prior)
{
    return SendPnp(
        target, IRP_MN_QUERY_DEVICE_RELATIONS, [type](IO_STACK_LOCATION& stack) { stack.Parameters.QueryDeviceRelations.Type = type; },
        prior);
}

bool PnpManager::SetUpChild(ChildNode& child)
{
    // What Windows asks a new child before it installs and starts it; every
    // buffer handed back is the receiver's to free.
    auto take = [&](const Result& result, std::u16string* text, std::vector<std::u16string>* strings) {
        if (!NT_SUCCESS(result.status))
            return false;
        auto buffer = reinterpret_cast<const WCHAR*>(result.information);
        if (text)
            *text = Utf16(buffer);
        if (strings)
            *strings = MultiString(buffer);
        if (buffer)
            ExFreePool(const_cast<WCHAR*>(buffer));
        return true;
    };
    bool ok = take(QueryId(child.pdo, BusQueryDeviceID), &child.deviceId, nullptr);
    ok = ok && take(QueryId(child.pdo, BusQueryInstanceID), &child.instanceId, nullptr);
    ok = ok && take(QueryId(child.pdo, BusQueryHardwareIDs), nullptr, &child.hardwareIds);
    ok = ok && take(QueryId(child.pdo, BusQueryCompatibleIDs), nullptr, &child.compatibleIds);
    if (ok) {
        DEVICE_CAPABILITIES capabilities;
        memset(&capabilities, 0, sizeof(capabilities));
        capabilities.Size = sizeof(capabilities);
        capabilities.Version = 1;
        capabilities.Address = capabilities.UINumber = 0xFFFFFFFF;
        Result result = SendPnp(child.pdo, IRP_MN_QUERY_CAPABILITIES,
            [&](IO_STACK_LOCATION& stack) { stack.Parameters.DeviceCapabilities.Capabilities = &capabilities; });
        ok = NT_SUCCESS(result.status);
    }
    if (ok) {
        Result result = SendPnp(child.pdo, IRP_MN_QUERY_DEVICE_TEXT, [](IO_STACK_LOCATION& stack) {
            stack.Parameters.QueryDeviceText.DeviceTextType = DeviceTextDescription;
            stack.Parameters.QueryDeviceText.LocaleId = 0x409;
        });
        ok = take(result, &child.description, nullptr);
    }
    for (UCHAR minor : { UCHAR(IRP_MN_QUERY_RESOURCE_REQUIREMENTS), UCHAR(IRP_MN_QUERY_BUS_INFORMATION), UCHAR(IRP_MN_QUERY_RESOURCES) }) {
        if (!ok)
            break;
        Result result = SendPnp(child.pdo, minor);
        ok = NT_SUCCESS(result.status);
        if (result.information != 0 && ok)
            ExFreePool(reinterpret_cast<void*>(result.information));
    }
    if (ok)
        ok = NT_SUCCESS(SendPnp(child.pdo, IRP_MN_START_DEVICE).status);
    child.started = ok;
    child.setUpFailed = !ok;
    return ok;
}

void PnpManager::ForgetChild(ChildNode& child)
{
    // The reference the relations handed over.
    if (child.pdo != nullptr)
        ObfDereferenceObject(child.pdo);
    child.pdo = nullptr;
}

NTSTATUS PnpManager::Start()
{
    NTSTATUS status = SendPnp(Top(), IRP_MN_START_DEVICE).status;
    if (!NT_SUCCESS(status))
        return status;
    return Enumerate();
}

NTSTATUS PnpManager::Enumerate()
{
    Result result = QueryRelations(Top(), BusRelations);
    if (!NT_SUCCESS(result.status)) {
        if (result.information != 0)
            Fault("a failed bus relations query handed back a list");
        return result.status;
    }
    auto relations = reinterpret_cast<PDEVICE_RELATIONS>(result.information);
    std::vector<PDEVICE_OBJECT> reported;
    if (relations != nullptr) {
        reported.assign(relations->Objects, relations->Objects + relations->Count);
        ExFreePool(relations);
    }
    // Children no longer reported: surprise-removed if started, then removed.
    for (auto it = children_.begin(); it != children_.end();) {
        if (std::find(reported.begin(), reported.end(), it->pdo) != reported.end()) {
            ++it;
            continue;
        }
        if (it->started)
            SendPnp(it->pdo, IRP_MN_SURPRISE_REMOVAL);
        SendPnp(it->pdo, IRP_MN_REMOVE_DEVICE);
        ForgetChild(*it);
        it = children_.erase(it);
    }
    for (PDEVICE_OBJECT pdo : reported) {
        auto known = std::find_if(children_.begin(), children_.end(), [pdo](const ChildNode& c) { return c.pdo == pdo; });
        if (known != children_.end()) {
            ObfDereferenceObject(pdo); // already holds one
            continue;
        }
        if (pdo->Flags & DO_DEVICE_INITIALIZING)
            Fault("a child was reported with DO_DEVICE_INITIALIZING set");
        children_.push_back(ChildNode {});
        children_.back().pdo = pdo;
        SetUpChild(children_.back());
    }
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::QueryStop(bool cancel)
{
    NTSTATUS status = SendPnp(Top(), IRP_MN_QUERY_STOP_DEVICE).status;
    if (cancel || !NT_SUCCESS(status))
        SendPnp(Top(), IRP_MN_CANCEL_STOP_DEVICE);
    return status;
}

NTSTATUS PnpManager::Stop()
{
    NTSTATUS status = QueryStop(false);
    if (!NT_SUCCESS(status))
        return status;
    status = SendPnp(Top(), IRP_MN_STOP_DEVICE).status;
    if (!NT_SUCCESS(status))
        return status;
    // New resources assigned: started again.
    return SendPnp(Top(), IRP_MN_START_DEVICE).status;
}

NTSTATUS PnpManager::QueryRemove(bool cancel)
{
    // The children are asked first, then the device.
    std::vector<PDEVICE_OBJECT> asked;
    NTSTATUS status = STATUS_SUCCESS;
    for (ChildNode& child : children_) {
        status = SendPnp(child.pdo, IRP_MN_QUERY_REMOVE_DEVICE).status;
        asked.push_back(child.pdo);
        if (!NT_SUCCESS(status))
            break;
    }
    if (NT_SUCCESS(status)) {
        status = SendPnp(Top(), IRP_MN_QUERY_REMOVE_DEVICE).status;
        asked.push_back(Top());
    }
    if (cancel || !NT_SUCCESS(status)) {
        for (auto it = asked.rbegin(); it != asked.rend(); ++it)
            SendPnp(*it, IRP_MN_CANCEL_REMOVE_DEVICE);
    }
    return status;
}

NTSTATUS PnpManager::Remove()
{
    NTSTATUS status = QueryRemove(false);
    if (!NT_SUCCESS(status))
        return status;
    for (ChildNode& child : children_) {
        SendPnp(child.pdo, IRP_MN_REMOVE_DEVICE);
        child.started = false;
    }
    status = SendPnp(Top(), IRP_MN_REMOVE_DEVICE).status;
    fdoRemoved_ = true;
    // The bus is gone, and with it every child it still had.
    for (ChildNode& child : children_)
        ForgetChild(child);
    children_.clear();
    return status;
}

NTSTATUS PnpManager::SurpriseRemove()
{
    for (ChildNode& child : children_)
        SendPnp(child.pdo, IRP_MN_SURPRISE_REMOVAL);
    SendPnp(Top(), IRP_MN_SURPRISE_REMOVAL);
    // Once every handle is closed, the removal proper, children first.
    for (ChildNode& child : children_) {
        SendPnp(child.pdo, IRP_MN_REMOVE_DEVICE);
        ForgetChild(child);
    }
    children_.clear();
    NTSTATUS status = SendPnp(Top(), IRP_MN_REMOVE_DEVICE).status;
    fdoRemoved_ = true;
    return status;
}

void PnpManager::Unload()
{
    if (driver_->DeviceObject != nullptr)
        Fault("driver unloaded while it still has device objects");
    if (driver_->DriverUnload != nullptr)
        driver_->DriverUnload(driver_);
}

} // namespace sim
