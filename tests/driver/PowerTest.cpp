// Power requests to the child and to the FDO.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    class PowerTest : public DriverTest {
    protected:
        void SetUp() override
        {
            DriverTest::SetUp();
            LoadAndAdd();
        }
    };

    POWER_STATE System(SYSTEM_POWER_STATE s)
    {
        POWER_STATE state;
        state.SystemState = s;
        return state;
    }
    POWER_STATE Device(DEVICE_POWER_STATE d)
    {
        POWER_STATE state;
        state.DeviceState = d;
        return state;
    }

    struct ChildPowerCase {
        const char* label;
        UCHAR minor;
        int type;
        POWER_STATE state;
        NTSTATUS status;
        SYSTEM_POWER_STATE systemAfter;
        DEVICE_POWER_STATE deviceAfter;
        bool setsPowerState;
    };

    class ChildPower : public PowerTest, public ::testing::WithParamInterface<ChildPowerCase> { };

    TEST_P(ChildPower, CompletesEveryRequestAfterStartingTheNext)
    {
        const ChildPowerCase& c = GetParam();
        sim::Result result = Pnp().SendPower(ChildDevice(), c.minor, c.type, c.state);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(Child()->Header.SystemPowerState, c.systemAfter);
        EXPECT_EQ(Child()->Header.DevicePowerState, c.deviceAfter);
        EXPECT_EQ(sim::StartNextPowerIrpCalls(result.serial), 1);
        std::vector<sim::PowerStateCall> calls = sim::PowerStateCalls();
        ASSERT_EQ(calls.size(), c.setsPowerState ? 1u : 0u);
        if (c.setsPowerState) {
            EXPECT_EQ(calls[0].device, ChildDevice());
            EXPECT_EQ(calls[0].type, DevicePowerState);
            EXPECT_EQ(calls[0].state.DeviceState, c.state.DeviceState);
        }
        EXPECT_TRUE(Pnp().rootPowerSeen.empty());
    }

    INSTANTIATE_TEST_SUITE_P(Requests, ChildPower,
        ::testing::Values(ChildPowerCase { "set_system_s3", IRP_MN_SET_POWER, SystemPowerState, System(PowerSystemSleeping3),
                              STATUS_SUCCESS, PowerSystemSleeping3, PowerDeviceD3, false },
            ChildPowerCase { "set_device_d0", IRP_MN_SET_POWER, DevicePowerState, Device(PowerDeviceD0), STATUS_SUCCESS, PowerSystemWorking,
                PowerDeviceD0, true },
            ChildPowerCase { "set_device_d2", IRP_MN_SET_POWER, DevicePowerState, Device(PowerDeviceD2), STATUS_SUCCESS, PowerSystemWorking,
                PowerDeviceD2, true },
            ChildPowerCase { "set_unknown_type", IRP_MN_SET_POWER, 2, Device(PowerDeviceD0), STATUS_NOT_SUPPORTED, PowerSystemWorking,
                PowerDeviceD3, false },
            ChildPowerCase { "query_system", IRP_MN_QUERY_POWER, SystemPowerState, System(PowerSystemHibernate), STATUS_SUCCESS,
                PowerSystemWorking, PowerDeviceD3, false },
            ChildPowerCase { "query_device", IRP_MN_QUERY_POWER, DevicePowerState, Device(PowerDeviceD1), STATUS_SUCCESS,
                PowerSystemWorking, PowerDeviceD3, false },
            ChildPowerCase { "wait_wake", IRP_MN_WAIT_WAKE, SystemPowerState, System(PowerSystemSleeping1), STATUS_NOT_SUPPORTED,
                PowerSystemWorking, PowerDeviceD3, false },
            ChildPowerCase { "power_sequence", IRP_MN_POWER_SEQUENCE, SystemPowerState, System(PowerSystemWorking), STATUS_NOT_SUPPORTED,
                PowerSystemWorking, PowerDeviceD3, false }),
        [](const ::testing::TestParamInfo<ChildPowerCase>& info) { return std::string(info.param.label); });

    TEST_F(PowerTest, FdoPassesEveryRequestDownStartedOrNot)
    {
        for (bool started : { false, true }) {
            SCOPED_TRACE(started ? "started" : "not started");
            if (started) {
                ASSERT_EQ(Pnp().SendPnp(FdoDevice(), IRP_MN_START_DEVICE).status, STATUS_SUCCESS);
            }
            for (UCHAR minor : { UCHAR(IRP_MN_QUERY_POWER), UCHAR(IRP_MN_SET_POWER), UCHAR(IRP_MN_WAIT_WAKE) }) {
                size_t seen = Pnp().rootPowerSeen.size();
                sim::Result result = Pnp().SendPower(FdoDevice(), minor, SystemPowerState, System(PowerSystemSleeping1));
                EXPECT_EQ(result.status, minor == IRP_MN_WAIT_WAKE ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS);
                ASSERT_EQ(Pnp().rootPowerSeen.size(), seen + 1);
                EXPECT_EQ(Pnp().rootPowerSeen.back(), minor);
                // Once by the FDO, once by the bus below.
                EXPECT_EQ(sim::StartNextPowerIrpCalls(result.serial), 2);
                EXPECT_EQ(Fdo()->OutstandingIo, 1);
                EXPECT_EQ(Fdo()->StopEvent.SignalState, 1);
            }
        }
        // The FDO keeps no power state of its own.
        EXPECT_EQ(Fdo()->Header.SystemPowerState, PowerSystemWorking);
    }

    TEST_F(PowerTest, DeletedChildRefusesPowerRequests)
    {
        ASSERT_EQ(Pnp().Start(), STATUS_SUCCESS);
        PDEVICE_OBJECT child = ChildDevice();
        ObfReferenceObject(child);
        ASSERT_EQ(Pnp().SurpriseRemove(), STATUS_SUCCESS);
        sim::Result result = Pnp().SendPower(child, IRP_MN_SET_POWER, DevicePowerState, Device(PowerDeviceD0));
        EXPECT_EQ(result.status, STATUS_DELETE_PENDING);
        EXPECT_EQ(sim::StartNextPowerIrpCalls(result.serial), 1);
        EXPECT_TRUE(sim::PowerStateCalls().empty());
        ObfDereferenceObject(child);
    }

} // namespace
} // namespace drivertest
