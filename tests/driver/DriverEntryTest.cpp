// Loading: the kernel version, the kernel image found in the module list,
// the routines looked up in its export directory, what gets registered.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    bool Within(const void* address, const sim::KernelImage& image)
    {
        auto p = static_cast<const unsigned char*>(address);
        auto base = static_cast<const unsigned char*>(image.Base());
        return p >= base && p < base + image.Size();
    }

    class DriverEntryTest : public DriverTest { };

    struct VersionCase {
        ULONG major, minor;
        bool serves;
    };

    class LoadByVersion : public DriverEntryTest, public ::testing::WithParamInterface<VersionCase> { };

    TEST_P(LoadByVersion, RegistersTheFourRoutinesAboveVersion4Only)
    {
        sim::SetVersion(GetParam().major, GetParam().minor);
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        PDRIVER_OBJECT driver = Pnp().Driver();
        EXPECT_EQ(QvxMajorVersion, GetParam().major);
        EXPECT_EQ(QvxMinorVersion, GetParam().minor);
        if (GetParam().serves) {
            EXPECT_EQ(driver->MajorFunction[IRP_MJ_PNP], &BusDispatchPnp);
            EXPECT_EQ(driver->MajorFunction[IRP_MJ_POWER], &BusDispatchPower);
            EXPECT_EQ(driver->DriverExtension->AddDevice, &BusAddDevice);
            EXPECT_EQ(driver->DriverUnload, &BusUnload);
            EXPECT_TRUE(Within(reinterpret_cast<const void*>(QvxPoStartNextPowerIrp), *kernel_));
            EXPECT_TRUE(Within(reinterpret_cast<const void*>(QvxPoCallDriver), *kernel_));
            EXPECT_TRUE(Within(reinterpret_cast<const void*>(QvxPoSetPowerState), *kernel_));
        } else {
            EXPECT_EQ(driver->MajorFunction[IRP_MJ_PNP], &sim::InvalidDeviceRequest);
            EXPECT_EQ(driver->MajorFunction[IRP_MJ_POWER], &sim::InvalidDeviceRequest);
            EXPECT_EQ(driver->DriverExtension->AddDevice, nullptr);
            EXPECT_EQ(driver->DriverUnload, nullptr);
            EXPECT_EQ(QvxPoCallDriver, nullptr);
        }
        EXPECT_TRUE(Within(reinterpret_cast<const void*>(QvxIoGetAttachedDeviceReference), *kernel_));
        // No other major function is served.
        for (int major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
            if (major == IRP_MJ_PNP || major == IRP_MJ_POWER)
                continue;
            EXPECT_EQ(driver->MajorFunction[major], &sim::InvalidDeviceRequest) << "major function " << major;
        }
        // The module list is asked for twice (size, then contents) and freed.
        EXPECT_EQ(sim::ModuleQueries(), 2);
        std::vector<sim::PoolBlock> history = sim::PoolHistory();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].tag, "Ddk ");
        EXPECT_EQ(history[0].type, PagedPool);
        EXPECT_EQ(history[0].size, sizeof(void*) + 3 * sizeof(QvxModuleEntry));
    }

    INSTANTIATE_TEST_SUITE_P(Versions, LoadByVersion,
        ::testing::Values(VersionCase { 4, 0, false }, VersionCase { 5, 0, true }, VersionCase { 5, 1, true }, VersionCase { 5, 2, true },
            VersionCase { 6, 0, true }, VersionCase { 10, 0, true }));

    // Which kernel images the driver loads with, by version.
    struct ImageCase {
        const char* variant;
        ULONG major;
        NTSTATUS status;
        bool attachedReferenceFound;
    };

    class LoadByKernelImage : public DriverEntryTest, public ::testing::WithParamInterface<ImageCase> { };

    TEST_P(LoadByKernelImage, NeedsThePowerRoutinesAboveVersion4)
    {
        UseKernel(GetParam().variant);
        sim::SetVersion(GetParam().major, 0);
        EXPECT_EQ(Load(), GetParam().status);
        EXPECT_EQ(QvxIoGetAttachedDeviceReference != nullptr, GetParam().attachedReferenceFound);
        if (GetParam().status != STATUS_SUCCESS) {
            // A failed load leaves nothing registered.
            EXPECT_EQ(Pnp().Driver()->MajorFunction[IRP_MJ_PNP], &sim::InvalidDeviceRequest);
            EXPECT_EQ(Pnp().Driver()->DriverExtension->AddDevice, nullptr);
        }
    }

    INSTANTIATE_TEST_SUITE_P(Images, LoadByKernelImage,
        ::testing::Values(ImageCase { "full", 5, STATUS_SUCCESS, true },
            // A missing IoGetAttachedDeviceReference is tolerated.
            ImageCase { "no-attached-reference", 5, STATUS_SUCCESS, false },
            ImageCase { "no-attached-reference", 4, STATUS_SUCCESS, false },
            // A forwarder is not the routine: PoSetPowerState is missing.
            ImageCase { "forwarded-power", 5, STATUS_DRIVER_INTERNAL_ERROR, false },
            ImageCase { "forwarded-power", 4, STATUS_SUCCESS, true }, ImageCase { "no-power", 4, STATUS_SUCCESS, true },
            ImageCase { "no-power", 5, STATUS_DRIVER_INTERNAL_ERROR, false },
            ImageCase { "no-power", 6, STATUS_DRIVER_INTERNAL_ERROR, false },
            // Names are compared exactly and case-sensitively.
            ImageCase { "decoys", 5, STATUS_DRIVER_INTERNAL_ERROR, false }));

    TEST_F(DriverEntryTest, FailedLoadStatusIsDriverInternalError)
    {
        EXPECT_EQ(static_cast<ULONG>(STATUS_DRIVER_INTERNAL_ERROR), 0xC0000183u);
        sim::SetModules({});
        EXPECT_EQ(Load(), STATUS_DRIVER_INTERNAL_ERROR);
    }

    TEST_F(DriverEntryTest, KernelListedUnderAnotherNameIsFoundThroughLoadIndex0)
    {
        std::vector<sim::Module> modules = StandardModules(*kernel_, "\\WINDOWS\\system32\\ntkrnlpa.exe");
        // The kernel is not the first entry of the list either.
        std::swap(modules[0], modules[2]);
        sim::SetModules(modules);
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        EXPECT_TRUE(Within(reinterpret_cast<const void*>(QvxPoCallDriver), *kernel_));
    }

    TEST_F(DriverEntryTest, NoKernelEntryAtAllFailsTheLoad)
    {
        std::vector<sim::Module> modules = StandardModules(*kernel_, "\\WINDOWS\\system32\\ntkrnlpa.exe");
        modules[0].loadIndex = 5;
        sim::SetModules(modules);
        EXPECT_EQ(Load(), STATUS_DRIVER_INTERNAL_ERROR);
    }

    // FindKernelModuleBase over module lists of different shapes.
    struct ModuleCase {
        const char* label;
        std::vector<sim::Module> modules;
        const char* name;
        int expected; // index of the module whose base is found, -1 for none
    };

    unsigned char moduleImages[4][16];

    class FindModule : public DriverEntryTest, public ::testing::WithParamInterface<ModuleCase> { };

    TEST_P(FindModule, ByFileNameIgnoringCase)
    {
        sim::SetModules(GetParam().modules);
        PVOID base = FindKernelModuleBase(GetParam().name);
        if (GetParam().expected < 0)
            EXPECT_EQ(base, nullptr);
        else
            EXPECT_EQ(base, GetParam().modules[GetParam().expected].base);
        EXPECT_TRUE(sim::PoolBlocks().empty());
    }

    INSTANTIATE_TEST_SUITE_P(Lists, FindModule,
        ::testing::Values(
            ModuleCase { "upper_case", { { "\\SYSTEMROOT\\SYSTEM32\\NTOSKRNL.EXE", 21, moduleImages[0], 16, 0 } }, "ntoskrnl.exe", 0 },
            ModuleCase { "other_module",
                { { "\\x\\ntoskrnl.exe", 3, moduleImages[0], 16, 0 }, { "\\x\\HAL.DLL", 3, moduleImages[1], 16, 1 } }, "hal.dll", 1 },
            // The file name starts at the offset: a path that merely ends alike is no match.
            ModuleCase { "name_offset", { { "\\x\\myhal.dll", 3, moduleImages[0], 16, 1 }, { "\\x\\hal.dll", 3, moduleImages[1], 16, 2 } },
                "hal.dll", 1 },
            ModuleCase { "prefix_only", { { "\\x\\hal.dll.bak", 3, moduleImages[0], 16, 1 } }, "hal.dll", -1 },
            // Only the kernel may be found through load index 0.
            ModuleCase { "index0_not_for_others", { { "\\x\\ntkrnlmp.exe", 3, moduleImages[0], 16, 0 } }, "hal.dll", -1 },
            ModuleCase { "index0_for_kernel",
                { { "\\x\\ntkrnlmp.exe", 3, moduleImages[0], 16, 0 }, { "\\x\\hal.dll", 3, moduleImages[1], 16, 1 } }, "NTOSKRNL.EXE", 0 },
            // A match with base 0 does not count.
            ModuleCase {
                "zero_base", { { "\\x\\hal.dll", 3, nullptr, 16, 1 }, { "\\y\\hal.dll", 3, moduleImages[1], 16, 2 } }, "hal.dll", 1 },
            // A name offset beyond the path's field matches nothing.
            ModuleCase { "offset_out_of_range", { { "\\x\\hal.dll", 300, moduleImages[0], 16, 1 } }, "hal.dll", -1 }),
        [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.label); });

    // The two questions to ZwQuerySystemInformation, answered differently.
    struct QueryCase {
        const char* label;
        std::function<bool(int, void*, ULONG, ULONG*, NTSTATUS*)> hook;
        bool found;
        int queries;
    };

    class ModuleQuery : public DriverEntryTest, public ::testing::WithParamInterface<QueryCase> { };

    TEST_P(ModuleQuery, FreesTheListOnEveryPath)
    {
        sim::SetModuleQueryHook(GetParam().hook);
        PVOID base = FindKernelModuleBase("ntoskrnl.exe");
        EXPECT_EQ(base != nullptr, GetParam().found);
        if (GetParam().found) {
            EXPECT_EQ(base, kernel_->Base());
        }
        EXPECT_EQ(sim::ModuleQueries(), GetParam().queries);
        EXPECT_TRUE(sim::PoolBlocks().empty());
    }

    INSTANTIATE_TEST_SUITE_P(Answers, ModuleQuery,
        ::testing::Values(QueryCase { "plain", nullptr, true, 2 },
            QueryCase { "first_not_length_mismatch",
                [](int call, void*, ULONG, ULONG* returned, NTSTATUS* status) {
                    if (call != 0)
                        return false;
                    *returned = 1000;
                    *status = STATUS_SUCCESS;
                    return true;
                },
                false, 1 },
            QueryCase { "needed_size_of_4",
                [](int call, void*, ULONG, ULONG* returned, NTSTATUS* status) {
                    if (call != 0)
                        return false;
                    *returned = 4;
                    *status = STATUS_INFO_LENGTH_MISMATCH;
                    return true;
                },
                false, 1 },
            QueryCase { "second_fails",
                [](int call, void*, ULONG, ULONG* returned, NTSTATUS* status) {
                    if (call != 1)
                        return false;
                    *returned = 0;
                    *status = STATUS_INVALID_INFO_CLASS;
                    return true;
                },
                false, 2 },
            // The count claims more entries than the buffer holds.
            QueryCase { "count_beyond_buffer",
                [](int call, void* buffer, ULONG length, ULONG* returned, NTSTATUS* status) {
                    if (call != 1)
                        return false;
                    ULONG ignored;
                    ZwQuerySystemInformation(11, buffer, length, &ignored);
                    ULONG count = 1000;
                    memcpy(buffer, &count, 4);
                    *returned = length;
                    *status = STATUS_SUCCESS;
                    return true;
                },
                true, 3 }),
        [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.label); });

    TEST_F(DriverEntryTest, ModuleListGrowingBetweenTheQueriesIsAskedForAgain)
    {
        std::vector<sim::Module> grown = StandardModules(*kernel_);
        static unsigned char extra[16];
        grown.push_back({ "\\SystemRoot\\system32\\DRIVERS\\new.sys", 29, extra, 16, 3 });
        int growths = 0;
        sim::SetModuleQueryHook([&](int call, void*, ULONG, ULONG*, NTSTATUS*) {
            // Between the first size question and its answer being used, and once
            // more on the second round.
            if (call == 1 || call == 3) {
                ++growths;
                grown.push_back({ "\\SystemRoot\\system32\\DRIVERS\\more.sys", 29, extra, 16, static_cast<USHORT>(3 + growths) });
                sim::SetModules(grown);
            }
            return false;
        });
        EXPECT_EQ(FindKernelModuleBase("ntoskrnl.exe"), kernel_->Base());
        EXPECT_EQ(sim::ModuleQueries(), 6);
        EXPECT_TRUE(sim::PoolBlocks().empty());
        EXPECT_EQ(sim::PoolHistory().size(), 3u);
        ASSERT_EQ(Load(), STATUS_SUCCESS);
    }

    TEST_F(DriverEntryTest, ModuleListWithoutPoolFailsTheLoad)
    {
        sim::FailAllocation(0);
        EXPECT_EQ(Load(), STATUS_DRIVER_INTERNAL_ERROR);
        EXPECT_EQ(sim::ModuleQueries(), 1);
    }

    // A malformed export directory fails the load, even when only the
    // optional routine's search runs into it.
    struct MalformedCase {
        const char* label;
        std::function<void(sim::KernelImage&)> corrupt;
    };

    class MalformedExports : public DriverEntryTest, public ::testing::WithParamInterface<MalformedCase> { };

    TEST_P(MalformedExports, FailTheLoadOnEveryVersion)
    {
        GetParam().corrupt(*kernel_);
        for (ULONG major : { 4u, 5u, 6u }) {
            sim::SetVersion(major, 0);
            pnp_.reset();
            EXPECT_EQ(Load(), STATUS_DRIVER_INTERNAL_ERROR) << "version " << major;
        }
        PVOID address = reinterpret_cast<PVOID>(1);
        EXPECT_EQ(FindKernelExport(const_cast<void*>(kernel_->Base()), "PoCallDriver", &address), STATUS_INVALID_IMAGE_FORMAT);
        EXPECT_EQ(address, nullptr);
    }

    ULONG Lfanew(const sim::KernelImage& image) { return image.Peek32(0x3C); }

    INSTANTIATE_TEST_SUITE_P(Corruptions, MalformedExports,
        ::testing::Values(
            MalformedCase { "names_table_outside", [](sim::KernelImage& i) { i.Poke32(i.ExportDirectory() + 32, 0x7FFFFFF0); } },
            MalformedCase { "name_count_huge", [](sim::KernelImage& i) { i.Poke32(i.ExportDirectory() + 24, 0x40000000); } },
            MalformedCase { "ordinals_table_outside", [](sim::KernelImage& i) { i.Poke32(i.ExportDirectory() + 36, i.Size() - 2); } },
            MalformedCase { "functions_table_outside", [](sim::KernelImage& i) { i.Poke32(i.ExportDirectory() + 28, 0xFFFFFFF0); } },
            MalformedCase { "first_name_outside", [](sim::KernelImage& i) { i.Poke32(i.Peek32(i.ExportDirectory() + 32), 0x80000000); } },
            MalformedCase { "ordinal_beyond_functions", [](sim::KernelImage& i) { i.Poke32(i.ExportDirectory() + 20, 0); } },
            MalformedCase { "directory_outside",
                [](sim::KernelImage& i) {
                    ULONG directory = Lfanew(i) + 24 + (sizeof(void*) == 8 ? 112 : 96);
                    i.Poke32(directory, i.Size() - 8);
                } },
            MalformedCase { "not_a_pe_image", [](sim::KernelImage& i) { i.Poke32(Lfanew(i), 0x12345678); } },
            MalformedCase { "header_offset_outside", [](sim::KernelImage& i) { i.Poke32(0x3C, 0x7FFFFFFF); } }),
        [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.label); });

    TEST_F(DriverEntryTest, FindKernelExportSkipsForwardersAndComparesExactly)
    {
        PVOID base = const_cast<void*>(kernel_->Base());
        PVOID address = nullptr;
        EXPECT_EQ(FindKernelExport(base, "PoCallDriver", &address), STATUS_SUCCESS);
        EXPECT_TRUE(Within(address, *kernel_));
        // Forwarded to the HAL in this image.
        EXPECT_EQ(FindKernelExport(base, "ExAcquireFastMutex", &address), STATUS_NOT_FOUND);
        EXPECT_EQ(address, nullptr);
        for (const char* name : { "pocalldriver", "PoCallDrive", "PoCallDriverEx", "PoCallDriver ", "" })
            EXPECT_EQ(FindKernelExport(base, name, &address), STATUS_NOT_FOUND) << '"' << name << '"';
    }

    TEST_F(DriverEntryTest, LookedUpRoutinesRunTheKernelsOwn)
    {
        LoadAndAdd();
        // PoSetPowerState found in the image is the kernel's: a device power
        // request to the child reaches it.
        POWER_STATE state;
        state.DeviceState = PowerDeviceD0;
        sim::Result result = Pnp().SendPower(ChildDevice(), IRP_MN_SET_POWER, DevicePowerState, state);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        ASSERT_EQ(sim::PowerStateCalls().size(), 1u);
        EXPECT_EQ(sim::PowerStateCalls()[0].device, ChildDevice());
    }

} // namespace
} // namespace drivertest
