// One image burned to several virtual CD-Rs at once through the fan-out
// exports, a thread per drive as a caller runs them: every disc holds the
// image, the image is read once, a drive that fails leaves the others to
// finish, and the burns report through their own handles' callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExportCall.h"
#include "HookedDrive.h"
#include "ScratchDir.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::Call;
using sorvantest::ErrorReturn;
using sorvantest::ScratchDir;
using Bytes = std::vector<uint8_t>;

constexpr int kDrives = 4;

std::atomic<int> g_finished[kDrives];

void OnEvent(int32_t code, uint32_t context, void*, void*)
{
    if (code == SORVAN_EVENT_FINISHED && context < kDrives)
        ++g_finished[context];
}

class FanOutBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& f : g_finished)
            f = 0;
    }
    void TearDown() override
    {
        for (void*& h : handles)
            if (h)
                Sorvan_Destroy(&h);
        ClearHostAdaptersForTesting();
    }
    // kDrives blank CD-Rs recording without delay; the one at failAt (if any)
    // fails the WRITE that covers block 100.
    void Attach(int failing = -1)
    {
        std::vector<PCSorvan_ScsiBackend> adapters;
        for (int i = 0; i < kDrives; ++i) {
            sorvanvr::DriveKnobs knobs;
            knobs.writeSpeedKBps = 0;
            knobs.readSpeedKBps = 0;
            if (i == failing)
                knobs.failWriteAt = 100;
            drives.push_back(std::make_shared<sorvanvr::VirtualDrive>(knobs));
            std::string error;
            ASSERT_TRUE(drives.back()->InsertDisc(DiscPath(i), sorvanvr::Profile::CdR, 0, &error)) << error;
            adapters.push_back(std::make_shared<CSorvan_VirtualBackend>(drives.back()));
        }
        SetHostAdaptersForTesting(adapters);
        for (int i = 0; i < kDrives; ++i) {
            ErrorReturn created;
            ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handles[i], created.text, sizeof created.text, &created.osError, &created.failure,
                          OnEvent, uint32_t(i), uint8_t(i), 0, 0, 0, 4),
                EN_SUCCESS)
                << created.Text();
        }
    }
    std::string DiscPath(int i) const { return scratch.Path("disc" + std::to_string(i) + ".svd"); }
    std::string Image(size_t blocks)
    {
        Bytes image(blocks * 2048);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 13 + i / 2048);
        return scratch.Write("image.iso", image);
    }
    // Burns every drive from the fan-out on a thread of its own.
    std::vector<int32_t> BurnAll(void* fanOut, std::vector<std::string>* texts)
    {
        std::vector<int32_t> statuses(kDrives, -1);
        std::vector<ErrorReturn> outs(kDrives);
        std::vector<std::thread> burns;
        for (int i = 0; i < kDrives; ++i)
            burns.emplace_back([&, i] {
                statuses[i] = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[i], outs[i], fanOut, i, 0, 0, 0, 0, 0);
            });
        for (auto& t : burns)
            t.join();
        for (auto& o : outs)
            texts->push_back(o.Text());
        return statuses;
    }
    Bytes Exported(int i)
    {
        Sorvan_Destroy(&handles[i]);
        drives[i]->RemoveDisc();
        std::string error;
        const std::string iso = scratch.Path("out" + std::to_string(i) + ".iso");
        EXPECT_TRUE(sorvanvr::ExportIso(DiscPath(i), iso, &error)) << error;
        return ScratchDir::ReadFileBytes(iso);
    }

    ScratchDir scratch { "sorvan-fanout" };
    std::vector<std::shared_ptr<sorvanvr::VirtualDrive>> drives;
    void* handles[kDrives] = {};
};

TEST_F(FanOutBurn, OneImageToFourDrivesReadOnce)
{
    Attach();
    const std::string image = Image(3000);
    ErrorReturn out;
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, image.c_str(), kDrives, 1), EN_SUCCESS)
        << out.Text();
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    uint32_t high = 0;
    EXPECT_EQ(Sorvan_FanOut_GetSourceSizeRead(fanOut, &high), 3000u * 2048);
    EXPECT_EQ(high, 0u);
    Sorvan_Destroy(&fanOut);
    EXPECT_EQ(fanOut, nullptr);
    const Bytes expected = ScratchDir::ReadFileBytes(image);
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
        EXPECT_EQ(g_finished[i].load(), 1) << "each burn reports through its own callback";
        EXPECT_TRUE(Exported(i) == expected);
    }
}

TEST_F(FanOutBurn, ADriveThatFailsLeavesTheOthersToFinish)
{
    Attach(2);
    const std::string image = Image(3000);
    ErrorReturn out;
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, image.c_str(), kDrives, 1), EN_SUCCESS)
        << out.Text();
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    Sorvan_Destroy(&fanOut);
    const Bytes expected = ScratchDir::ReadFileBytes(image);
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_NE(statuses[i], EN_SUCCESS);
            continue;
        }
        EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
        EXPECT_TRUE(Exported(i) == expected);
    }
}

// A tree built for one start block points its file system there: a drive
// whose next writable address is another refuses it before writing, as a
// burn of the tree itself does; one at that address takes it.
TEST_F(FanOutBurn, ATreeBuiltForAnotherStartBlockIsRefusedBeforeWriting)
{
    Attach();
    scratch.Write("tree/file.bin", Bytes(70000, 0x5A));
    for (const int32_t start : { 11400, 0 }) {
        SCOPED_TRACE(start);
        ErrorReturn out;
        void* tree = nullptr;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, out.text, sizeof out.text, &out.osError, nullptr, 0, 0, 0, 1), EN_SUCCESS);
        void* parent = nullptr;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Add(
                      tree, out.text, sizeof out.text, &out.osError, scratch.Path("tree").c_str(), nullptr, 2, &parent),
            EN_SUCCESS)
            << out.Text();
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, out.text, sizeof out.text, &out.osError, start, 0, 0, "FANOUT", "", ""),
            EN_SUCCESS)
            << out.Text();
        void* fanOut = nullptr;
        ASSERT_EQ(Sorvan_FanOut_CreateFromTree(&fanOut, out.text, sizeof out.text, &out.osError, tree, kDrives, 0), EN_SUCCESS)
            << out.Text();
        std::vector<std::string> texts;
        const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
        Sorvan_Destroy(&fanOut);
        Sorvan_Destroy(&tree);
        for (int i = 0; i < kDrives; ++i) {
            if (start == 0) {
                EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
                continue;
            }
            EXPECT_EQ(statuses[i], EN_INVALID_PARAMETER) << texts[i];
            EXPECT_EQ(texts[i],
                "CSorvan_CdvdBurnerGrabber::TrackAtOnce(): the image was built to start at block 11400, the next writable address is 0!!!");
            EXPECT_EQ(drives[i]->Layout().lastRecorded(), 0) << "nothing was written";
        }
    }
}

TEST_F(FanOutBurn, RefusesWhatIsNotAFanOutOrAConsumerOfIt)
{
    Attach();
    const std::string image = Image(10);
    ErrorReturn out;
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, image.c_str(), 2, 0), EN_SUCCESS);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[0], out, fanOut, 2, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(): consumer 2, the fan-out has 2 (0 to 1)!!!");
    int notAFanOut = 0;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[0], out, &notAFanOut, 0, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    void* none = nullptr;
    EXPECT_EQ(Sorvan_FanOut_CreateFromFile(&none, out.text, sizeof out.text, &out.osError, image.c_str(), 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Sorvan_FanOut_CreateFromFile(&none, out.text, sizeof out.text, &out.osError, image.c_str(), 2, 2000), EN_INVALID_PARAMETER);
    EXPECT_EQ(Sorvan_FanOut_CreateFromTree(&none, out.text, sizeof out.text, &out.osError, &notAFanOut, 2, 0), EN_INVALID_PARAMETER);
    Sorvan_Destroy(&fanOut);
}

} // namespace
