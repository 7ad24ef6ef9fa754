// Stop and removal while another request is in progress in the FDO: they
// wait for it. The request in progress is a power request held in the
// root bus's dispatch routine until the test lets it go.
#include <atomic>
#include <thread>

#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    class ConcurrencyTest : public DriverTest {
    protected:
        void SetUp() override
        {
            DriverTest::SetUp();
            LoadAddAndStart();
        }
        // Starts a power request on another thread and waits until it is held
        // below the FDO.
        std::thread PowerRequestInProgress(PDEVICE_OBJECT fdo, sim::Result& result)
        {
            Pnp().CloseRootPowerGate();
            std::thread thread([this, fdo, &result] {
                POWER_STATE state;
                state.SystemState = PowerSystemWorking;
                result = Pnp().SendPower(fdo, IRP_MN_SET_POWER, SystemPowerState, state);
            });
            while (Pnp().RootPowerRequestsWaiting() == 0)
                std::this_thread::yield();
            return thread;
        }
    };

    TEST_F(ConcurrencyTest, StopWaitsForTheRequestInProgress)
    {
        PDEVICE_OBJECT fdo = FdoDevice();
        BusFdoExtension* extension = Fdo();
        ASSERT_EQ(Pnp().SendPnp(fdo, IRP_MN_QUERY_STOP_DEVICE).status, STATUS_SUCCESS);
        sim::Result power;
        std::thread request = PowerRequestInProgress(fdo, power);
        EXPECT_EQ(InterlockedCompareExchange(&extension->OutstandingIo, 0, 0), 2);

        std::atomic<bool> stopped { false };
        sim::Result stop;
        std::thread stopper([&] {
            stop = Pnp().SendPnp(fdo, IRP_MN_STOP_DEVICE);
            stopped = true;
        });
        // The stop blocks on StopEvent while the power request is held.
        while (sim::Waiters(&extension->StopEvent) == 0)
            std::this_thread::yield();
        EXPECT_FALSE(stopped);
        EXPECT_EQ(InterlockedCompareExchange(&extension->Header.PnpState, 0, 0), StopPending);

        Pnp().OpenRootPowerGate();
        request.join();
        stopper.join();
        EXPECT_EQ(power.status, STATUS_SUCCESS);
        EXPECT_EQ(stop.status, STATUS_SUCCESS);
        EXPECT_EQ(extension->Header.PnpState, Stopped);
        EXPECT_EQ(extension->OutstandingIo, 1);
        ASSERT_EQ(Pnp().SendPnp(fdo, IRP_MN_START_DEVICE).status, STATUS_SUCCESS);
    }

    TEST_F(ConcurrencyTest, RemoveWaitsForTheRequestInProgress)
    {
        PDEVICE_OBJECT fdo = FdoDevice();
        BusFdoExtension* extension = Fdo();
        sim::Result power;
        std::thread request = PowerRequestInProgress(fdo, power);

        std::atomic<bool> removed { false };
        NTSTATUS status = STATUS_PENDING;
        std::thread remover([&] {
            status = Pnp().Remove();
            removed = true;
        });
        while (sim::Waiters(&extension->RemoveEvent) == 0)
            std::this_thread::yield();
        // Waiting with the FDO still in place and the child not yet deleted.
        EXPECT_FALSE(removed);
        EXPECT_TRUE(sim::DeviceIsLive(fdo));
        EXPECT_FALSE(fdo->DeletePending);

        Pnp().OpenRootPowerGate();
        request.join();
        remover.join();
        EXPECT_EQ(power.status, STATUS_SUCCESS);
        EXPECT_EQ(status, STATUS_SUCCESS);
        EXPECT_FALSE(sim::DeviceIsLive(fdo));
    }

    TEST_F(ConcurrencyTest, ManyRequestsBesideStopAndStart)
    {
        // Power requests race with repeated stops and starts: nothing is lost,
        // nothing deadlocks, and the count returns to its resting value.
        PDEVICE_OBJECT fdo = FdoDevice();
        BusFdoExtension* extension = Fdo();
        std::atomic<bool> done { false };
        std::vector<std::thread> senders;
        std::atomic<int> failures { 0 };
        for (int i = 0; i < 3; ++i) {
            senders.emplace_back([&] {
                POWER_STATE state;
                state.SystemState = PowerSystemWorking;
                while (!done) {
                    sim::Result result = Pnp().SendPower(fdo, IRP_MN_QUERY_POWER, SystemPowerState, state);
                    if (result.status != STATUS_SUCCESS)
                        ++failures;
                }
            });
        }
        for (int round = 0; round < 50; ++round) {
            ASSERT_EQ(Pnp().SendPnp(fdo, IRP_MN_QUERY_STOP_DEVICE).status, STATUS_SUCCESS);
            ASSERT_EQ(Pnp().SendPnp(fdo, IRP_MN_STOP_DEVICE).status, STATUS_SUCCESS);
            ASSERT_EQ(Pnp().SendPnp(fdo, IRP_MN_START_DEVICE).status, STATUS_SUCCESS);
        }
        done = true;
        for (std::thread& sender : senders)
            sender.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(extension->OutstandingIo, 1);
    }

} // namespace
} // namespace drivertest
