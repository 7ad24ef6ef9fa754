// The simulated Plug and Play manager: it loads a driver, gives it the
// device it is installed on (a PDO of the simulation's root bus), and
// sends the Plug and Play and power requests in the order Windows sends
// them: start, then bus relations and the set-up of every new child;
// query and cancel stop and remove; stop; orderly and surprise removal of
// the whole device tree, children first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SimControl.h"

namespace sim {

struct Result {
    NTSTATUS returned = 0; // what the dispatch routine returned
    NTSTATUS status = 0;   // the status the request was completed with
    ULONG_PTR information = 0;
    ULONG serial = 0; // the request's serial number
};

// One child the bus reported, as the manager knows it.
struct ChildNode {
    PDEVICE_OBJECT pdo = nullptr;
    bool started = false;
    bool setUpFailed = false;
    std::u16string deviceId, instanceId, description;
    std::vector<std::u16string> hardwareIds, compatibleIds;
};

class PnpManager {
public:
    PnpManager();
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // The root bus's answers.
    DEVICE_POWER_STATE parentDeviceState[PowerSystemMaximum]
        = { PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3, PowerDeviceD3, PowerDeviceD3 };
    NTSTATUS rootStartStatus = STATUS_SUCCESS;
    bool rootCompletesStartLater = false; // the root's start returns STATUS_PENDING
    // While closed, power requests reaching the root PDO wait in its
    // dispatch routine (a request in progress).
    // The Plug and Play and power minor functions that reached the root PDO.
    std::vector<UCHAR> rootPnpSeen, rootPowerSeen;
    void CloseRootPowerGate();
    void OpenRootPowerGate();
    int RootPowerRequestsWaiting();
    NTSTATUS LoadDriver(PDRIVER_INITIALIZE entry);
    PDRIVER_OBJECT Driver() const { return driver_; }
    PDEVICE_OBJECT RootPdo() const { return rootPdo_; }
    PDEVICE_OBJECT Fdo() const; // the device the driver attached, or null
    PDEVICE_OBJECT Top() const; // the top of the device's stack

    NTSTATUS AddDevice();
    NTSTATUS Start();     // start, then enumerate
    NTSTATUS Enumerate(); // bus relations and the children's set-up
    NTSTATUS QueryStop(bool cancel);
    NTSTATUS Stop(); // query stop, stop, start again (rebalance)
    NTSTATUS QueryRemove(bool cancel);
    NTSTATUS Remove();         // orderly removal of the tree
    NTSTATUS SurpriseRemove(); // surprise removal of the tree, then removal
    // Unloads the driver once its devices are gone.
    void Unload();

    std::vector<ChildNode>& Children() { return children_; }
    bool FdoRemoved() const { return fdoRemoved_; }

    // Single requests to the top of a stack.
    Result SendPnp(PDEVICE_OBJECT target, UCHAR minor, const std::function<void(IO_STACK_LOCATION&)>& setup = {}, ULONG_PTR information = 0,
        NTSTATUS initialStatus = STATUS_NOT_SUPPORTED);
    // The type as a number, so that tests can send one the kernel does not define.
    Result SendPower(PDEVICE_OBJECT target, UCHAR minor, int type, POWER_STATE state);
    Result QueryId(PDEVICE_OBJECT target, BUS_QUERY_ID_TYPE type);
    Result QueryRelations(PDEVICE_OBJECT target, DEVICE_RELATION_TYPE type, ULONG_PTR prior = 0);

    // The root bus driver's side.
    static NTSTATUS NTAPI RootDispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS NTAPI RootDispatchPower(PDEVICE_OBJECT device, PIRP irp);

private:
    Result Send(PDEVICE_OBJECT target, const std::function<void(PIRP, IO_STACK_LOCATION&)>& setup);
    bool SetUpChild(ChildNode& child);
    void ForgetChild(ChildNode& child);

    PDRIVER_OBJECT driver_ = nullptr;
    PDRIVER_OBJECT rootDriver_ = nullptr;
    PDEVICE_OBJECT rootPdo_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    bool fdoRemoved_ = false;
    std::vector<ChildNode> children_;
};

// Multi-string helpers for the tests.
std::u16string Utf16(const WCHAR* text);
std::vector<std::u16string> MultiString(const WCHAR* text);
std::u16string ToUtf16(const std::string& text);

} // namespace sim
