// Discovery holds no handle and takes no lock: it may run on one thread while
// another thread's handle sends commands to the same drive.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "ScratchDir.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DriveRegistry.h"

namespace {

TEST(ConcurrentDiscovery, RunsBesideCommandsOfAHandle)
{
    const sorvantest::ScratchDir scratch("sorvan-discovery");
    const std::string directory = scratch.Root();
    const std::string name = std::string(directory) + "/drive.svd?media=cd-r";
    std::string error;
    auto drive = sorvanvr::OpenDevice(name, &error);
    ASSERT_TRUE(drive) << error;
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
    {
        CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
        std::thread commands([&] {
            const UCHAR inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
            UCHAR data[36];
            for (int i = 0; i < 200; ++i)
                transport.ExecuteCDB(inquiry, sizeof(inquiry), data, sizeof(data), 0);
        });
        int found = 0;
        for (int i = 0; i < 50; ++i)
            found += Sorvan_FindDevice(5, 0, nullptr, 0);
        commands.join();
        EXPECT_EQ(found, 50);
    }
    ClearHostAdaptersForTesting();
    drive.reset();
    sorvanvr::CloseVirtualDrive(name);
    std::string file = std::string(directory) + "/drive.svd";
    unlink(file.c_str());
}

} // namespace
