// The records the driver hands to the system, and the module list it
// reads, have the layout Windows gives them on this pointer width.
#include <gtest/gtest.h>

#include <cstddef>

#include "QvxBus.h"

namespace {

constexpr bool k64 = sizeof(void*) == 8;

static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "DEVICE_CAPABILITIES");
static_assert(
    offsetof(DEVICE_CAPABILITIES, Address) == 8 && offsetof(DEVICE_CAPABILITIES, DeviceState) == 16, "DEVICE_CAPABILITIES fields");
static_assert(sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) == (k64 ? 20 : 16), "CM_PARTIAL_RESOURCE_DESCRIPTOR");
static_assert(sizeof(CM_RESOURCE_LIST) == (k64 ? 40 : 36), "CM_RESOURCE_LIST");
static_assert(sizeof(IO_RESOURCE_DESCRIPTOR) == 32, "IO_RESOURCE_DESCRIPTOR");
static_assert(sizeof(IO_RESOURCE_REQUIREMENTS_LIST) == 72, "IO_RESOURCE_REQUIREMENTS_LIST");
static_assert(offsetof(IO_RESOURCE_REQUIREMENTS_LIST, List) == 32, "IO_RESOURCE_REQUIREMENTS_LIST.List");
static_assert(sizeof(PNP_BUS_INFORMATION) == 24, "PNP_BUS_INFORMATION");
static_assert(offsetof(DEVICE_RELATIONS, Objects) == sizeof(void*), "DEVICE_RELATIONS");
// The module list: 284-byte entries after a 32-bit count on 32-bit
// kernels, base at 8, load index at 20, name offset at 26, path at 28;
// 296-byte entries aligned to 8 on 64-bit kernels.
static_assert(sizeof(QvxModuleEntry) == (k64 ? 296 : 284), "module entry");
static_assert(offsetof(QvxModuleEntry, Base) == (k64 ? 16 : 8), "module base");
static_assert(offsetof(QvxModuleEntry, Index) == (k64 ? 32 : 20), "module load index");
static_assert(offsetof(QvxModuleEntry, NameOffset) == (k64 ? 38 : 26), "module name offset");
static_assert(offsetof(QvxModuleEntry, ImageName) == (k64 ? 40 : 28), "module path");
static_assert(offsetof(QvxModuleList, Modules) == (k64 ? 8 : 4), "module list");
static_assert(offsetof(ChildDescription, HardwareIDs) == 8, "ChildDescription header");

TEST(Layout, CapabilityFlagBitsLieWhereWindowsPutsThem)
{
    struct Bit {
        void (*set)(DEVICE_CAPABILITIES&);
        unsigned bit;
    };
    const Bit bits[] = {
        { [](DEVICE_CAPABILITIES& c) { c.DeviceD1 = 1; }, 0 },
        { [](DEVICE_CAPABILITIES& c) { c.DeviceD2 = 1; }, 1 },
        { [](DEVICE_CAPABILITIES& c) { c.EjectSupported = 1; }, 3 },
        { [](DEVICE_CAPABILITIES& c) { c.Removable = 1; }, 4 },
        { [](DEVICE_CAPABILITIES& c) { c.UniqueID = 1; }, 6 },
        { [](DEVICE_CAPABILITIES& c) { c.SilentInstall = 1; }, 7 },
        { [](DEVICE_CAPABILITIES& c) { c.SurpriseRemovalOK = 1; }, 9 },
        { [](DEVICE_CAPABILITIES& c) { c.WakeFromD0 = 1; }, 10 },
        { [](DEVICE_CAPABILITIES& c) { c.WakeFromD3 = 1; }, 13 },
        { [](DEVICE_CAPABILITIES& c) { c.HardwareDisabled = 1; }, 14 },
    };
    for (const Bit& b : bits) {
        DEVICE_CAPABILITIES capabilities;
        memset(&capabilities, 0, sizeof(capabilities));
        b.set(capabilities);
        ULONG flags;
        memcpy(&flags, reinterpret_cast<unsigned char*>(&capabilities) + 4, 4);
        EXPECT_EQ(flags, 1u << b.bit);
    }
}

} // namespace
