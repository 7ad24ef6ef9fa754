// AddDevice: the FDO, its attachment, and the child it creates.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    class AddDeviceTest : public DriverTest { };

    TEST_F(AddDeviceTest, CreatesTheFdoAttachedToThePdo)
    {
        LoadAndAdd();
        PDEVICE_OBJECT fdo = FdoDevice();
        EXPECT_EQ(fdo->DeviceType, 0x2Au);
        EXPECT_EQ(fdo->Characteristics, 0x100u);
        EXPECT_TRUE(fdo->Exclusive);
        EXPECT_EQ(fdo->Flags & DO_DEVICE_INITIALIZING, 0u);
        EXPECT_EQ(fdo->AttachedTo, Pnp().RootPdo());

        BusFdoExtension* extension = Fdo();
        EXPECT_EQ(extension->Header.Self, fdo);
        EXPECT_TRUE(extension->Header.IsFdo);
        EXPECT_EQ(extension->Header.PnpState, NotStarted);
        EXPECT_EQ(extension->Header.PreviousPnpState, NotStarted);
        EXPECT_EQ(extension->Header.SystemPowerState, PowerSystemWorking);
        EXPECT_EQ(extension->Header.DevicePowerState, PowerDeviceUnspecified);
        EXPECT_EQ(extension->UnderlyingPdo, Pnp().RootPdo());
        EXPECT_EQ(extension->NextLowerDevice, Pnp().RootPdo());
        EXPECT_EQ(extension->ChildCount, 1);
        EXPECT_EQ(extension->OutstandingIo, 1);
        EXPECT_EQ(extension->StopEvent.Type, SynchronizationEvent);
        EXPECT_EQ(extension->StopEvent.SignalState, 1);
        EXPECT_EQ(extension->RemoveEvent.Type, SynchronizationEvent);
        EXPECT_EQ(extension->RemoveEvent.SignalState, 0);
    }

    TEST_F(AddDeviceTest, CreatesTheOneChild)
    {
        LoadAndAdd();
        ChildPdoExtension* child = Child();
        ASSERT_NE(child, nullptr);
        PDEVICE_OBJECT pdo = child->Header.Self;
        EXPECT_EQ(pdo->DeviceType, 4u);
        EXPECT_EQ(pdo->Characteristics, 0x80u);
        EXPECT_FALSE(pdo->Exclusive);
        EXPECT_EQ(pdo->Flags & DO_DEVICE_INITIALIZING, 0u);
        EXPECT_EQ(pdo->DriverObject, Pnp().Driver());
        EXPECT_FALSE(child->Header.IsFdo);
        EXPECT_EQ(child->Header.PnpState, NotStarted);
        EXPECT_EQ(child->Header.PreviousPnpState, NotStarted);
        EXPECT_EQ(child->Header.DevicePowerState, PowerDeviceD3);
        EXPECT_EQ(child->Header.SystemPowerState, PowerSystemWorking);
        EXPECT_EQ(child->ParentFdo, FdoDevice());
        EXPECT_TRUE(child->Present);
        EXPECT_FALSE(child->ReportedMissing);
        EXPECT_EQ(child->SerialNo, 0u);
        // "*QVXSC108", "QVX\QVXSC108", the empty string: in nonpaged pool.
        const std::u16string expected = U("*QVXSC108") + u'\0' + U("QVX\\QVXSC108") + u'\0' + u'\0';
        std::vector<sim::PoolBlock> blocks = sim::PoolBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].address, child->HardwareIDs);
        EXPECT_EQ(blocks[0].tag, "V386");
        EXPECT_EQ(blocks[0].type, NonPagedPool);
        ASSERT_EQ(blocks[0].size, expected.size() * 2);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(child->HardwareIDs), expected.size()), expected);
        // Creating the child took the mutex inside a critical region, and left both.
        EXPECT_EQ(sim::CriticalRegionDepth(), 0);
        EXPECT_EQ(Fdo()->ChildListMutex.Count, 1);
    }

    TEST_F(AddDeviceTest, FailingAttachDeletesTheFdo)
    {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        sim::FailNextAttach();
        EXPECT_EQ(Pnp().AddDevice(), STATUS_NO_SUCH_DEVICE);
        EXPECT_EQ(static_cast<ULONG>(STATUS_NO_SUCH_DEVICE), 0xC000000Eu);
        EXPECT_EQ(Pnp().Driver()->DeviceObject, nullptr);
        EXPECT_EQ(Pnp().RootPdo()->AttachedDevice, nullptr);
        EXPECT_EQ(sim::LiveDevices().size(), 1u); // the root PDO only
    }

    TEST_F(AddDeviceTest, FailingCreateIsReturned)
    {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        sim::FailAllocation(0);
        EXPECT_EQ(Pnp().AddDevice(), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(Pnp().Driver()->DeviceObject, nullptr);
    }

    // The FDO stays when its child cannot be made; the bus then reports none.
    class ChildCreationFails : public AddDeviceTest, public ::testing::WithParamInterface<long> { };

    TEST_P(ChildCreationFails, FdoStaysWithoutChild)
    {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        sim::FailAllocation(GetParam());
        ASSERT_EQ(Pnp().AddDevice(), STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->ChildCount, 0);
        EXPECT_TRUE(IsListEmpty(&Fdo()->ChildList));
        EXPECT_EQ(sim::LiveDevices().size(), 2u); // root PDO and FDO
        EXPECT_TRUE(sim::PoolBlocks().empty());
        ASSERT_EQ(Pnp().Start(), STATUS_SUCCESS);
        EXPECT_TRUE(Pnp().Children().empty());
    }

    // Allocation 1 is the child's device object, 2 its copy of the IDs.
    INSTANTIATE_TEST_SUITE_P(Allocations, ChildCreationFails, ::testing::Values(1L, 2L));

    // PlugInChild's checks of the description.
    struct DescriptionCase {
        const char* label;
        std::vector<WCHAR> ids;
        ULONG serial;
        ULONG sizeAdjust; // subtracted from the natural size
        NTSTATUS status;
    };

    class PlugIn : public AddDeviceTest, public ::testing::WithParamInterface<DescriptionCase> { };

    TEST_P(PlugIn, ChecksTheDescription)
    {
        LoadAndAdd();
        std::vector<unsigned char> storage(8 + GetParam().ids.size() * 2 + 8);
        auto description = reinterpret_cast<ChildDescription*>(storage.data());
        description->SerialNo = GetParam().serial;
        if (!GetParam().ids.empty())
            memcpy(description->HardwareIDs, GetParam().ids.data(), GetParam().ids.size() * 2);
        ULONG size = 8 + static_cast<ULONG>(GetParam().ids.size()) * 2 - GetParam().sizeAdjust;
        description->Size = size;
        size_t devices = sim::LiveDevices().size();
        EXPECT_EQ(PlugInChild(description, size, Fdo()), GetParam().status);
        if (GetParam().status == STATUS_SUCCESS) {
            EXPECT_EQ(Fdo()->ChildCount, 2);
            EXPECT_EQ(sim::LiveDevices().size(), devices + 1);
            ChildPdoExtension* added = CONTAINING_RECORD(Fdo()->ChildList.Blink, ChildPdoExtension, Link);
            EXPECT_EQ(added->SerialNo, GetParam().serial);
        } else {
            EXPECT_EQ(Fdo()->ChildCount, 1);
            EXPECT_EQ(sim::LiveDevices().size(), devices);
        }
        // The FDO's removal destroys every child still on its list.
    }

    INSTANTIATE_TEST_SUITE_P(Descriptions, PlugIn,
        ::testing::Values(DescriptionCase { "valid", { 'A', 0, 'B', 0, 0 }, 1, 0, STATUS_SUCCESS },
            DescriptionCase { "empty_list", { 0, 0 }, 2, 0, STATUS_SUCCESS },
            DescriptionCase { "one_nul_at_the_end", { 'A', 0, 'B', 0 }, 1, 0, STATUS_INVALID_PARAMETER },
            DescriptionCase { "no_nul", { 'A', 'B', 'C' }, 1, 0, STATUS_INVALID_PARAMETER },
            // Size cuts off the second NUL.
            DescriptionCase { "size_too_short", { 'A', 0, 0 }, 1, 2, STATUS_INVALID_PARAMETER },
            DescriptionCase { "no_room_for_two_nuls", { 0 }, 1, 0, STATUS_INVALID_PARAMETER },
            DescriptionCase { "header_only", {}, 1, 0, STATUS_INVALID_PARAMETER },
            // Serial number 0 is the child already on the bus.
            DescriptionCase { "duplicate_serial", { 'A', 0, 0 }, 0, 0, STATUS_INVALID_PARAMETER }),
        [](const ::testing::TestParamInfo<DescriptionCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace drivertest
