// The FDO's Plug and Play handling: its states, what it passes down, bus
// relations, and removal with and without a surprise removal first.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    class FdoPnpTest : public DriverTest { };

    // One request to the FDO and the states it leaves.
    struct Step {
        UCHAR minor;
        LONG state;
        LONG previous;
    };

    TEST_F(FdoPnpTest, StateTransitions)
    {
        LoadAndAdd();
        PDEVICE_OBJECT child = ChildDevice();
        ObfReferenceObject(child);
        const std::vector<Step> steps = {
            { IRP_MN_START_DEVICE, Started, NotStarted },
            { IRP_MN_CANCEL_STOP_DEVICE, Started, NotStarted }, // nothing to cancel
            { IRP_MN_QUERY_STOP_DEVICE, StopPending, Started },
            { IRP_MN_CANCEL_STOP_DEVICE, Started, Started },
            { IRP_MN_QUERY_STOP_DEVICE, StopPending, Started },
            { IRP_MN_STOP_DEVICE, Stopped, StopPending },
            { IRP_MN_START_DEVICE, Started, Stopped },
            { IRP_MN_CANCEL_REMOVE_DEVICE, Started, Stopped }, // nothing to cancel
            { IRP_MN_QUERY_REMOVE_DEVICE, RemovePending, Started },
            { IRP_MN_CANCEL_STOP_DEVICE, RemovePending, Started }, // not a stop
            { IRP_MN_CANCEL_REMOVE_DEVICE, Started, Started },
            { IRP_MN_QUERY_REMOVE_DEVICE, RemovePending, Started },
            { IRP_MN_SURPRISE_REMOVAL, SurpriseRemovePending, RemovePending },
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "minor function " << int(step.minor));
            size_t seen = Pnp().rootPnpSeen.size();
            sim::Result result = Pnp().SendPnp(FdoDevice(), step.minor);
            EXPECT_EQ(result.status, STATUS_SUCCESS);
            EXPECT_EQ(Fdo()->Header.PnpState, step.state);
            EXPECT_EQ(Fdo()->Header.PreviousPnpState, step.previous);
            // Every one of them went down to the PDO.
            ASSERT_EQ(Pnp().rootPnpSeen.size(), seen + 1);
            EXPECT_EQ(Pnp().rootPnpSeen.back(), step.minor);
            EXPECT_EQ(Fdo()->OutstandingIo, 1);
        }
        EXPECT_EQ(Fdo()->Header.DevicePowerState, PowerDeviceD0);
        // The surprise removal let the child go.
        EXPECT_EQ(Fdo()->ChildCount, 0);
        // Its own removal deletes it.
        EXPECT_EQ(Pnp().SendPnp(child, IRP_MN_REMOVE_DEVICE).status, STATUS_SUCCESS);
        EXPECT_TRUE(child->DeletePending);
        ObfDereferenceObject(child);
    }

    TEST_F(FdoPnpTest, StartFailingBelowLeavesTheFdoNotStarted)
    {
        LoadAndAdd();
        Pnp().rootStartStatus = STATUS_INSUFFICIENT_RESOURCES;
        sim::Result result = Pnp().SendPnp(FdoDevice(), IRP_MN_START_DEVICE);
        EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(Fdo()->Header.PnpState, NotStarted);
        EXPECT_EQ(Fdo()->Header.DevicePowerState, PowerDeviceUnspecified);
    }

    TEST_F(FdoPnpTest, StartWaitsForALowerDriverThatPends)
    {
        LoadAndAdd();
        Pnp().rootCompletesStartLater = true;
        sim::Result result = Pnp().SendPnp(FdoDevice(), IRP_MN_START_DEVICE);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.returned, STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->Header.PnpState, Started);
    }

    TEST_F(FdoPnpTest, OtherRequestsPassDownUnchanged)
    {
        LoadAndAdd();
        for (UCHAR minor : { UCHAR(IRP_MN_QUERY_PNP_DEVICE_STATE), UCHAR(IRP_MN_QUERY_CAPABILITIES), UCHAR(IRP_MN_QUERY_INTERFACE),
                 UCHAR(IRP_MN_DEVICE_USAGE_NOTIFICATION) }) {
            if (minor == IRP_MN_QUERY_CAPABILITIES)
                continue; // the root answers that one
            sim::Result result = Pnp().SendPnp(FdoDevice(), minor, {}, 0x1234, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(result.information, 0x1234u);
            EXPECT_EQ(Pnp().rootPnpSeen.back(), minor);
        }
        sim::Result result = Pnp().QueryRelations(FdoDevice(), RemovalRelations, 0);
        EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(result.information, 0u);
        EXPECT_EQ(Pnp().rootPnpSeen.back(), IRP_MN_QUERY_DEVICE_RELATIONS);
    }

    TEST_F(FdoPnpTest, FullLifeCycleThroughThePnpManager)
    {
        LoadAndAdd();
        ASSERT_EQ(Pnp().Start(), STATUS_SUCCESS);
        ASSERT_EQ(Pnp().Children().size(), 1u);
        sim::ChildNode& node = Pnp().Children()[0];
        EXPECT_TRUE(node.started);
        EXPECT_EQ(node.deviceId, U("QVX\\QVXSC108"));
        EXPECT_EQ(node.instanceId, U("0000"));
        EXPECT_EQ(node.description, U("Quendaric SCSI Controller"));
        EXPECT_EQ(node.hardwareIds, (std::vector<std::u16string> { U("*QVXSC108"), U("QVX\\QVXSC108") }));
        EXPECT_EQ(node.compatibleIds, (std::vector<std::u16string> { U("GEN_SCSIADAPTER") }));
        EXPECT_EQ(Child()->Header.PnpState, Started);
        EXPECT_EQ(Child()->Header.DevicePowerState, PowerDeviceD0);

        // A second enumeration finds the same child and starts nothing new.
        ASSERT_EQ(Pnp().Enumerate(), STATUS_SUCCESS);
        EXPECT_EQ(Pnp().Children().size(), 1u);

        EXPECT_EQ(Pnp().QueryStop(true), STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->Header.PnpState, Started);
        EXPECT_EQ(Pnp().Stop(), STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->Header.PnpState, Started);
        EXPECT_EQ(Fdo()->Header.PreviousPnpState, Stopped);

        EXPECT_EQ(Pnp().QueryRemove(true), STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->Header.PnpState, Started);
        EXPECT_EQ(Child()->Header.PnpState, Started);

        PDEVICE_OBJECT child = ChildDevice();
        EXPECT_EQ(Pnp().Remove(), STATUS_SUCCESS);
        // The FDO is gone, detached from the PDO, and so is its child.
        EXPECT_EQ(Pnp().RootPdo()->AttachedDevice, nullptr);
        EXPECT_FALSE(sim::DeviceIsLive(child));
        EXPECT_EQ(sim::LiveDevices().size(), 1u);
        Pnp().Unload();
    }

    TEST_F(FdoPnpTest, SurpriseRemovalThenRemovalDeletesTheChildOnce)
    {
        LoadAddAndStart();
        PDEVICE_OBJECT child = ChildDevice();
        ChildPdoExtension* extension = Child();
        // The FDO's surprise removal alone: the child leaves the bus's list.
        ObfReferenceObject(child);
        ASSERT_EQ(Pnp().SendPnp(FdoDevice(), IRP_MN_SURPRISE_REMOVAL).status, STATUS_SUCCESS);
        EXPECT_EQ(Fdo()->Header.PnpState, SurpriseRemovePending);
        EXPECT_TRUE(IsListEmpty(&Fdo()->ChildList));
        EXPECT_EQ(Fdo()->ChildCount, 0);
        EXPECT_EQ(extension->ParentFdo, nullptr);
        EXPECT_TRUE(extension->ReportedMissing);
        // Now the rest in the manager's order: the child's surprise removal and
        // its removal (which deletes it), then the FDO's removal.
        EXPECT_EQ(Pnp().SurpriseRemove(), STATUS_SUCCESS);
        EXPECT_TRUE(child->DeletePending);
        // A request that still reaches the deleted child is refused.
        EXPECT_EQ(Pnp().QueryId(child, BusQueryDeviceID).status, STATUS_DELETE_PENDING);
        ObfDereferenceObject(child);
        EXPECT_EQ(sim::LiveDevices().size(), 1u);
        // IoDeleteDevice twice would be a fault found at the end.
    }

    TEST_F(FdoPnpTest, FdoRemovalLeavesASurpriseRemovedChildToItsOwnRemoval)
    {
        LoadAddAndStart();
        PDEVICE_OBJECT child = ChildDevice();
        ChildPdoExtension* extension = Child();
        ObfReferenceObject(child); // as the manager holds one across the removal
        ASSERT_EQ(Pnp().SendPnp(child, IRP_MN_SURPRISE_REMOVAL).status, STATUS_SUCCESS);
        EXPECT_EQ(extension->Header.PnpState, SurpriseRemovePending);
        // The FDO goes first this time.
        ASSERT_EQ(Pnp().SendPnp(FdoDevice(), IRP_MN_REMOVE_DEVICE).status, STATUS_SUCCESS);
        EXPECT_TRUE(sim::DeviceIsLive(child));
        EXPECT_FALSE(child->DeletePending);
        EXPECT_EQ(extension->ParentFdo, nullptr);
        EXPECT_TRUE(extension->ReportedMissing);
        // The child's own removal deletes it.
        ASSERT_EQ(Pnp().SendPnp(child, IRP_MN_REMOVE_DEVICE).status, STATUS_SUCCESS);
        EXPECT_TRUE(child->DeletePending);
        ObfDereferenceObject(child);
        for (sim::ChildNode& node : Pnp().Children())
            ObfDereferenceObject(node.pdo);
        Pnp().Children().clear();
        EXPECT_EQ(sim::LiveDevices().size(), 1u);
    }

    TEST_F(FdoPnpTest, RequestsAfterRemovalAreRefused)
    {
        LoadAddAndStart();
        PDEVICE_OBJECT fdo = FdoDevice();
        ObfReferenceObject(fdo);
        ASSERT_EQ(Pnp().Remove(), STATUS_SUCCESS);
        EXPECT_TRUE(sim::DeviceIsLive(fdo));
        sim::Result pnp = Pnp().SendPnp(fdo, IRP_MN_QUERY_DEVICE_RELATIONS);
        EXPECT_EQ(pnp.status, STATUS_DELETE_PENDING);
        EXPECT_EQ(static_cast<ULONG>(STATUS_DELETE_PENDING), 0xC0000056u);
        POWER_STATE state;
        state.SystemState = PowerSystemWorking;
        size_t seen = Pnp().rootPowerSeen.size();
        sim::Result power = Pnp().SendPower(fdo, IRP_MN_SET_POWER, SystemPowerState, state);
        EXPECT_EQ(power.status, STATUS_DELETE_PENDING);
        EXPECT_EQ(sim::StartNextPowerIrpCalls(power.serial), 1);
        EXPECT_EQ(Pnp().rootPowerSeen.size(), seen);
        ObfDereferenceObject(fdo);
        EXPECT_FALSE(sim::DeviceIsLive(fdo));
    }

    // Bus relations, with and without relations from a driver above.
    class BusRelationsTest : public FdoPnpTest {
    protected:
        // A relations list as a driver above would have put in the request.
        PDEVICE_RELATIONS Prior(ULONG count)
        {
            auto relations = static_cast<PDEVICE_RELATIONS>(
                sim::AllocateSystemPool(PagedPool, sizeof(DEVICE_RELATIONS) + count * sizeof(PDEVICE_OBJECT), 0x41414141));
            relations->Count = count;
            for (ULONG i = 0; i < count; ++i) {
                if (!foreignDriver_)
                    foreignDriver_ = sim::CreateDriverObject();
                PDEVICE_OBJECT device;
                sim::CreateSystemDevice(foreignDriver_, FILE_DEVICE_CONTROLLER, &device);
                ObfReferenceObject(device); // the list's reference
                foreign_.push_back(device);
                relations->Objects[i] = device;
            }
            return relations;
        }
        void ReleaseRelations(ULONG_PTR information)
        {
            auto relations = reinterpret_cast<PDEVICE_RELATIONS>(information);
            if (relations == nullptr)
                return;
            for (ULONG i = 0; i < relations->Count; ++i)
                ObfDereferenceObject(relations->Objects[i]);
            ExFreePool(relations);
        }
        void TearDown() override
        {
            for (PDEVICE_OBJECT device : foreign_)
                IoDeleteDevice(device);
            if (foreignDriver_)
                sim::DeleteDriverObject(foreignDriver_);
            FdoPnpTest::TearDown();
        }
        PDRIVER_OBJECT foreignDriver_ = nullptr;
        std::vector<PDEVICE_OBJECT> foreign_;
    };

    TEST_F(BusRelationsTest, ListsThePresentChildWithAReference)
    {
        LoadAndAdd();
        LONG references = ChildDevice()->ReferenceCount;
        size_t seen = Pnp().rootPnpSeen.size();
        sim::Result result = Pnp().QueryRelations(FdoDevice(), BusRelations);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        auto relations = reinterpret_cast<PDEVICE_RELATIONS>(result.information);
        ASSERT_NE(relations, nullptr);
        ASSERT_EQ(relations->Count, 1u);
        EXPECT_EQ(relations->Objects[0], ChildDevice());
        EXPECT_EQ(ChildDevice()->ReferenceCount, references + 1);
        EXPECT_EQ(Pnp().rootPnpSeen.size(), seen + 1); // passed down
        std::vector<sim::PoolBlock> history = sim::PoolHistory();
        EXPECT_EQ(history.back().tag, "V386");
        EXPECT_EQ(history.back().type, PagedPool);
        EXPECT_EQ(history.back().size, offsetof(DEVICE_RELATIONS, Objects) + sizeof(PDEVICE_OBJECT));
        ReleaseRelations(result.information);
    }

    TEST_F(BusRelationsTest, AppendsTheChildToPriorRelations)
    {
        LoadAndAdd();
        PDEVICE_RELATIONS prior = Prior(2);
        sim::Result result = Pnp().QueryRelations(FdoDevice(), BusRelations, reinterpret_cast<ULONG_PTR>(prior));
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        auto relations = reinterpret_cast<PDEVICE_RELATIONS>(result.information);
        ASSERT_EQ(relations->Count, 3u);
        EXPECT_EQ(relations->Objects[0], foreign_[0]);
        EXPECT_EQ(relations->Objects[1], foreign_[1]);
        EXPECT_EQ(relations->Objects[2], ChildDevice());
        // The prior list was freed (a leak would show at the end).
        ReleaseRelations(result.information);
    }

    TEST_F(BusRelationsTest, PriorRelationsWithNoChildPassUntouched)
    {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        sim::FailAllocation(1); // the child's device object
        ASSERT_EQ(Pnp().AddDevice(), STATUS_SUCCESS);
        ASSERT_EQ(Fdo()->ChildCount, 0);
        PDEVICE_RELATIONS prior = Prior(1);
        sim::Result result = Pnp().SendPnp(
            FdoDevice(), IRP_MN_QUERY_DEVICE_RELATIONS,
            [](IO_STACK_LOCATION& stack) { stack.Parameters.QueryDeviceRelations.Type = BusRelations; }, reinterpret_cast<ULONG_PTR>(prior),
            STATUS_SUCCESS);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, reinterpret_cast<ULONG_PTR>(prior));
        EXPECT_EQ(prior->Count, 1u);
        EXPECT_EQ(prior->Objects[0], foreign_[0]);
        ReleaseRelations(result.information);
    }

    TEST_F(BusRelationsTest, NoPriorRelationsAndNoChildGiveAnEmptyList)
    {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        sim::FailAllocation(1);
        ASSERT_EQ(Pnp().AddDevice(), STATUS_SUCCESS);
        sim::Result result = Pnp().QueryRelations(FdoDevice(), BusRelations);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        auto relations = reinterpret_cast<PDEVICE_RELATIONS>(result.information);
        ASSERT_NE(relations, nullptr);
        EXPECT_EQ(relations->Count, 0u);
        ReleaseRelations(result.information);
    }

    TEST_F(BusRelationsTest, WithoutPoolTheRequestFailsAndIsNotPassedDown)
    {
        LoadAndAdd();
        for (ULONG priorCount : { 0u, 1u }) {
            SCOPED_TRACE(testing::Message() << priorCount << " prior relations");
            PDEVICE_RELATIONS prior = priorCount ? Prior(priorCount) : nullptr;
            LONG references = ChildDevice()->ReferenceCount;
            size_t seen = Pnp().rootPnpSeen.size();
            sim::FailAllocation(0);
            sim::Result result = Pnp().QueryRelations(FdoDevice(), BusRelations, reinterpret_cast<ULONG_PTR>(prior));
            EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
            EXPECT_EQ(static_cast<ULONG>(STATUS_INSUFFICIENT_RESOURCES), 0xC000009Au);
            EXPECT_EQ(Pnp().rootPnpSeen.size(), seen);
            EXPECT_EQ(ChildDevice()->ReferenceCount, references);
            // The prior list and its references were released, not leaked.
            EXPECT_EQ(result.information, 0u);
            EXPECT_EQ(Fdo()->ChildListMutex.Count, 1);
        }
    }

    TEST_F(BusRelationsTest, AChildNoLongerPresentIsReportedMissingAndRemoved)
    {
        LoadAddAndStart();
        PDEVICE_OBJECT child = ChildDevice();
        Child()->Present = FALSE;
        ASSERT_EQ(Pnp().Enumerate(), STATUS_SUCCESS);
        // Not reported, so the manager surprise-removed and removed it; being
        // reported missing, the removal deleted it and took it off the list.
        EXPECT_TRUE(Pnp().Children().empty());
        EXPECT_EQ(Fdo()->ChildCount, 0);
        EXPECT_TRUE(IsListEmpty(&Fdo()->ChildList));
        EXPECT_FALSE(sim::DeviceIsLive(child));
    }

} // namespace
} // namespace drivertest
