#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "ScriptedDevice.h"
#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"

using namespace sorvantest;

namespace {

struct Event {
    int32_t code;
    uint32_t context;
    std::array<uint8_t, 5> address;
    void* second;
};
std::vector<Event> g_events;

void Record(int32_t code, uint32_t context, void* first, void* second)
{
    Event e { code, context, {}, second };
    memcpy(e.address.data(), first, 5);
    g_events.push_back(e);
}

using Address = std::array<uint8_t, 5>;
using Targets = std::map<UCHAR, std::shared_ptr<sorvanvr::Device>>;

class FindDevice : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    void TearDown() override { ClearHostAdaptersForTesting(); }

    void Adapters(std::vector<Targets> adapters)
    {
        std::vector<PCSorvan_ScsiBackend> backends;
        for (auto& targets : adapters)
            backends.push_back(std::make_shared<CSorvan_VirtualBackend>(targets));
        SetHostAdaptersForTesting(backends);
    }
    std::vector<Address> Found()
    {
        std::vector<Address> found;
        for (const Event& e : g_events) {
            EXPECT_EQ(e.code, 9);
            EXPECT_EQ(e.context, 0xC0FFEEu);
            EXPECT_EQ(e.second, nullptr);
            found.push_back(e.address);
        }
        return found;
    }

    CSorvan_FakeClock clock;
    std::shared_ptr<ScriptedDevice> cd = std::make_shared<ScriptedDevice>(5);
    std::shared_ptr<ScriptedDevice> pendingCd = std::make_shared<ScriptedDevice>(5, true);
    std::shared_ptr<ScriptedDevice> disk = std::make_shared<ScriptedDevice>(0);
};

TEST_F(FindDevice, ReportsTheOneCdDeviceByItsAddress)
{
    Adapters({ { { 0, disk } }, { { 2, cd } } });
    EXPECT_EQ(Sorvan_FindDevice(5, 0, Record, 0xC0FFEE), 1);
    EXPECT_EQ(Found(), (std::vector<Address> { { 1, 1, 0, 2, 0 } }));
}

TEST_F(FindDevice, MatchesByTypeInAdapterAndTargetOrder)
{
    Adapters({ { { 0, cd }, { 14, disk } }, {}, { { 3, pendingCd }, { 15, cd } } });
    struct Case {
        uint8_t type, stopAtFirst;
        int32_t count;
        std::vector<Address> found;
    } cases[] = {
        // Target 15 is beyond the 15 targets asked.
        { 5, 0, 2, { { 1, 0, 0, 0, 0 }, { 1, 2, 0, 3, 0 } } },
        { 0xFF, 0, 3, { { 1, 0, 0, 0, 0 }, { 1, 0, 0, 14, 0 }, { 1, 2, 0, 3, 0 } } },
        { 0, 0, 1, { { 1, 0, 0, 14, 0 } } },
        { 5, 1, 1, { { 1, 0, 0, 0, 0 } } },
        { 0, 1, 1, { { 1, 0, 0, 14, 0 } } },
        { 0xFF, 2, 3, { { 1, 0, 0, 0, 0 }, { 1, 0, 0, 14, 0 }, { 1, 2, 0, 3, 0 } } }, // only 1 stops
        { 1, 0, 0, {} },
        { 1, 1, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " stop " << int(c.stopAtFirst));
        g_events.clear();
        EXPECT_EQ(Sorvan_FindDevice(c.type, c.stopAtFirst, Record, 0xC0FFEE), c.count);
        EXPECT_EQ(Found(), c.found);
    }
}

TEST_F(FindDevice, TypeIsTheLowFiveBitsOfTheFirstByte)
{
    auto qualified = std::make_shared<ScriptedDevice>(0x25); // qualifier 1, type 5
    Adapters({ { { 0, qualified } } });
    EXPECT_EQ(Sorvan_FindDevice(5, 0, Record, 0xC0FFEE), 1);
}

TEST_F(FindDevice, SkipsTargetsThatDoNotAnswer)
{
    auto refusing = std::make_shared<ScriptedDevice>(5);
    refusing->SetInquiryAnswer([] { return CheckCondition(sense::kLogicalUnitNotSupported); });
    auto busy = std::make_shared<ScriptedDevice>(5, true);
    busy->SetInquiryAnswer([] { return Busy(); });
    Adapters({ { { 0, refusing }, { 1, busy }, { 2, cd } } });
    EXPECT_EQ(Sorvan_FindDevice(0xFF, 0, Record, 0xC0FFEE), 1);
    EXPECT_EQ(Found(), (std::vector<Address> { { 1, 0, 0, 2, 0 } }));
}

TEST_F(FindDevice, NullCallbackStillCounts)
{
    Adapters({ { { 0, cd } }, { { 0, cd } } });
    EXPECT_EQ(Sorvan_FindDevice(5, 0, nullptr, 0), 2);
    EXPECT_EQ(Sorvan_FindDevice(5, 1, nullptr, 0), 1);
}

TEST_F(FindDevice, NoUsablePassThroughLayerFindsNothing)
{
    Adapters({});
    EXPECT_EQ(Sorvan_FindDevice(0xFF, 0, Record, 0xC0FFEE), 0);
    ClearHostAdaptersForTesting();
    const char* old = getenv("SORVAN_DEVICES");
    std::string saved = old ? old : "";
    setenv("SORVAN_DEVICES", "no-such-kind:x", 1);
    EXPECT_EQ(Sorvan_FindDevice(0xFF, 0, Record, 0xC0FFEE), 0);
    if (old)
        setenv("SORVAN_DEVICES", saved.c_str(), 1);
    else
        unsetenv("SORVAN_DEVICES");
    EXPECT_TRUE(g_events.empty());
}

} // namespace
