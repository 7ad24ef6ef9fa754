// Every allocation of a whole life cycle failed in turn: whatever fails,
// nothing is leaked, no fault is caught, and the system can still remove
// the device.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    enum class Ending { Orderly, Surprise };

    // Load, add, start with enumeration and the child's set-up, a device
    // relation query and a power request to the child, a stop, then removal.
    void LifeCycle(sim::PnpManager& pnp, Ending ending)
    {
        if (pnp.LoadDriver(DriverEntry) != STATUS_SUCCESS)
            return;
        if (pnp.AddDevice() != STATUS_SUCCESS)
            return;
        pnp.Start();
        for (sim::ChildNode& child : pnp.Children()) {
            sim::Result relations = pnp.QueryRelations(child.pdo, TargetDeviceRelation);
            if (NT_SUCCESS(relations.status)) {
                auto list = reinterpret_cast<PDEVICE_RELATIONS>(relations.information);
                ObfDereferenceObject(list->Objects[0]);
                ExFreePool(list);
            }
            POWER_STATE state;
            state.DeviceState = PowerDeviceD0;
            pnp.SendPower(child.pdo, IRP_MN_SET_POWER, DevicePowerState, state);
        }
        pnp.Stop();
        pnp.Enumerate();
        if (ending == Ending::Orderly)
            pnp.Remove();
        else
            pnp.SurpriseRemove();
        pnp.Unload();
    }

    long AllocationsOfAFullRun(Ending ending, const std::string& variant)
    {
        sim::Reset();
        sim::KernelImage kernel(sim::KernelImagePath(variant));
        sim::SetModules(StandardModules(kernel));
        {
            sim::PnpManager pnp;
            LifeCycle(pnp, ending);
            EXPECT_EQ(pnp.Children().size(), 0u);
        }
        EXPECT_TRUE(sim::Problems().empty()) << Join(sim::Problems());
        return sim::AllocationsMade();
    }

    struct FailureCase {
        Ending ending;
        const char* variant;
    };

    class PoolFailure : public ::testing::TestWithParam<FailureCase> { };

    TEST_P(PoolFailure, EveryAllocationFailingInTurnLeaksNothing)
    {
        long total = AllocationsOfAFullRun(GetParam().ending, GetParam().variant);
        // Module list, FDO, child, its IDs, the relations, the IDs, text,
        // requirements, bus information, resources and capabilities request...
        ASSERT_GE(total, 12);
        RecordProperty("allocations", static_cast<int>(total));
        for (long failing = 0; failing < total; ++failing) {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " of " << total << " fails");
            sim::Reset();
            sim::KernelImage kernel(sim::KernelImagePath(GetParam().variant));
            sim::SetModules(StandardModules(kernel));
            {
                sim::PnpManager pnp;
                sim::FailAllocation(failing);
                LifeCycle(pnp, GetParam().ending);
                // If the FDO was made, it is gone again.
                EXPECT_EQ(pnp.RootPdo()->AttachedDevice, nullptr);
            }
            std::vector<std::string> problems = sim::Problems();
            EXPECT_TRUE(problems.empty()) << Join(problems);
        }
        sim::Reset();
    }

    INSTANTIATE_TEST_SUITE_P(LifeCycles, PoolFailure,
        ::testing::Values(FailureCase { Ending::Orderly, "full" }, FailureCase { Ending::Surprise, "full" },
            FailureCase { Ending::Orderly, "no-attached-reference" }),
        [](const ::testing::TestParamInfo<FailureCase>& info) {
            std::string name = info.param.ending == Ending::Orderly ? "orderly" : "surprise";
            return name + "_" + (std::string(info.param.variant) == "full" ? "full" : "no_reference");
        });

} // namespace
} // namespace drivertest
