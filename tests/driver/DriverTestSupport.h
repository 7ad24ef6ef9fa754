// A fixture for the driver's tests: a fresh simulated kernel with a kernel
// image and a module list, a Plug and Play manager, and a check at the end
// that the kernel caught no fault and nothing is left allocated.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QvxBus.h"
#include "SimPnpManager.h"

namespace drivertest {

// The module list of a usual system, the kernel first under the given path.
std::vector<sim::Module> StandardModules(
    const sim::KernelImage& kernel, const std::string& kernelPath = "\\SystemRoot\\system32\\ntoskrnl.exe");
std::string Join(const std::vector<std::string>& lines);
std::u16string U(const char* text);

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the driver with the given kernel image variant.
    void UseKernel(const std::string& variant);
    NTSTATUS Load();
    // Loads, adds the device; Start() also starts and enumerates it.
    void LoadAndAdd();
    void LoadAddAndStart();

    sim::PnpManager& Pnp() { return *pnp_; }
    PDEVICE_OBJECT FdoDevice() { return pnp_->Fdo(); }
    BusFdoExtension* Fdo() { return static_cast<BusFdoExtension*>(pnp_->Fdo()->DeviceExtension); }
    // The first child still on the bus's list.
    ChildPdoExtension* Child();
    PDEVICE_OBJECT ChildDevice() { return Child()->Header.Self; }
    // Frees a buffer the driver handed back through Information.
    static void FreeInformation(const sim::Result& result);

    std::unique_ptr<sim::KernelImage> kernel_;
    std::unique_ptr<sim::PnpManager> pnp_;
    // A stand-in for the HAL's image; only its address is listed.
    unsigned char hal_[64] = {};
};

} // namespace drivertest
