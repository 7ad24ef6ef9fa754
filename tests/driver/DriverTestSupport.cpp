#include "DriverTestSupport.h"

namespace drivertest {

std::vector<sim::Module> StandardModules(const sim::KernelImage& kernel, const std::string& kernelPath)
{
    static unsigned char hal[16], acpi[16];
    auto nameOffset = [](const std::string& path) { return path.rfind('\\') + 1; };
    std::vector<sim::Module> modules;
    modules.push_back({ kernelPath, nameOffset(kernelPath), kernel.Base(), kernel.Size(), 0 });
    modules.push_back({ "\\SystemRoot\\system32\\hal.dll", 21, hal, 0x1000, 1 });
    modules.push_back({ "\\SystemRoot\\system32\\DRIVERS\\ACPI.sys", 29, acpi, 0x1000, 2 });
    return modules;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::u16string U(const char* text) { return sim::ToUtf16(text); }

void DriverTest::SetUp()
{
    sim::Reset();
    sim::SetVersion(5, 1);
    UseKernel("full");
}

void DriverTest::TearDown()
{
    // A test that leaves the device in place has it removed the orderly way.
    if (pnp_ && pnp_->Fdo() != nullptr && !pnp_->FdoRemoved())
        pnp_->Remove();
    if (pnp_ && pnp_->Driver() != nullptr && pnp_->Driver()->DeviceObject == nullptr)
        pnp_->Unload();
    pnp_.reset();
    kernel_.reset();
    std::vector<std::string> problems = sim::Problems();
    EXPECT_TRUE(problems.empty()) << Join(problems);
}

void DriverTest::UseKernel(const std::string& variant)
{
    kernel_ = std::make_unique<sim::KernelImage>(sim::KernelImagePath(variant));
    sim::SetModules(StandardModules(*kernel_));
}

NTSTATUS DriverTest::Load()
{
    if (!pnp_)
        pnp_ = std::make_unique<sim::PnpManager>();
    return pnp_->LoadDriver(DriverEntry);
}

void DriverTest::LoadAndAdd()
{
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    ASSERT_EQ(pnp_->AddDevice(), STATUS_SUCCESS);
}

void DriverTest::LoadAddAndStart()
{
    LoadAndAdd();
    ASSERT_EQ(pnp_->Start(), STATUS_SUCCESS);
}

ChildPdoExtension* DriverTest::Child()
{
    BusFdoExtension* fdo = Fdo();
    if (IsListEmpty(&fdo->ChildList))
        return nullptr;
    return CONTAINING_RECORD(fdo->ChildList.Flink, ChildPdoExtension, Link);
}

void DriverTest::FreeInformation(const sim::Result& result)
{
    if (result.information != 0)
        ExFreePool(reinterpret_cast<void*>(result.information));
}

} // namespace drivertest
