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

// One number runs through everything below: drive i has disc file i, handle i, callback context i
// and fan-out consumer i. The arrays and thread vectors are sized by it, so indices passed to
// Attach must stay below it.
constexpr int kDrives = 4;

// The callback is a plain function that receives only a context number, so its counts live outside
// the fixture. They are atomic because the burns run on threads of their own.
std::atomic<int> g_finished[kDrives];

void OnEvent(int32_t code, uint32_t context, void*, void*)
{
    // The context indexes the array, so a value of 4 or more is dropped along with the other event
    // codes.
    if (code == SORVAN_EVENT_FINISHED && context < kDrives)
        ++g_finished[context];
}

class FanOutBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters outlive each fixture object; without the reset a second test in the same
        // process would start from the first one's counts.
        for (auto& f : g_finished)
            f = 0;
    }
    void TearDown() override
    {
        // Handles that Exported() has already destroyed are null here and are skipped. The rest go
        // while the adapters they were created on are still installed.
        for (void*& h : handles)
            if (h)
                Sorvan_Destroy(&h);
        ClearHostAdaptersForTesting();
    }
    // kDrives blank CD-Rs recording without delay; the one at failAt (if any)
    // fails the WRITE that covers block 100; the one at dvd (if any) holds a
    // blank DVD+R and logs what it is sent.
    void Attach(int failing = -1, int dvd = -1)
    {
        // The position in this vector matters: handle i is created below with i as its adapter
        // number, so adapters must be added in drive order.
        std::vector<PCSorvan_ScsiBackend> adapters;
        for (int i = 0; i < kDrives; ++i) {
            sorvanvr::DriveKnobs knobs;
            knobs.writeSpeedKBps = 0;
            knobs.readSpeedKBps = 0;
            if (i == failing)
                knobs.failWriteAt = 100;
            // The default of -1 for either argument matches no i, so a plain Attach() gives four
            // CD-Rs that neither fail nor keep a full log.
            knobs.fullLog = i == dvd;
            // The fixture shares ownership with the backend, so a test can still read a drive's
            // layout or remove its disc after the handle is gone.
            drives.push_back(std::make_shared<sorvanvr::VirtualDrive>(knobs));
            std::string error;
            ASSERT_TRUE(drives.back()->InsertDisc(DiscPath(i), i == dvd ? sorvanvr::Profile::DvdPlusR : sorvanvr::Profile::CdR, 0, &error))
                << error;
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
        // 13 * 2048 is a multiple of 256, so the first term alone would repeat in every block.
        // Adding the block number makes neighbours differ: block 0 starts with 0, block 1 with 1.
        // The pattern repeats after 256 blocks.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 13 + i / 2048);
        return scratch.Write("image.iso", image);
    }
    // Burns every drive from the fan-out on a thread of its own.
    std::vector<int32_t> BurnAll(void* fanOut, std::vector<std::string>* texts)
    {
        // Results are sized before any thread starts, so each thread writes its own element and
        // nothing is reallocated under it. A status of -1 means the call never stored one.
        std::vector<int32_t> statuses(kDrives, -1);
        std::vector<ErrorReturn> outs(kDrives);
        std::vector<std::thread> burns;
        // The index is captured by value because the loop changes it while threads start; the
        // other captures may be references because every thread is joined before this function
        // returns.
        for (int i = 0; i < kDrives; ++i)
            burns.emplace_back([&, i] {
                statuses[i] = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[i], outs[i], fanOut, i, 0, 0, 0, 0, 0);
            });
        for (auto& t : burns)
            t.join();
        // Texts are appended in drive order, so texts[i] belongs to drive i only if the caller
        // passes an empty vector.
        for (auto& o : outs)
            texts->push_back(o.Text());
        return statuses;
    }
    Bytes Exported(int i)
    {
        // The handle goes first, then the disc leaves the drive, and only then is its file opened
        // by path for the export. Handle i is unusable afterwards, so this comes last for a drive
        // and once per test.
        Sorvan_Destroy(&handles[i]);
        drives[i]->RemoveDisc();
        std::string error;
        const std::string iso = scratch.Path("out" + std::to_string(i) + ".iso");
        EXPECT_TRUE(sorvanvr::ExportIso(DiscPath(i), iso, &error)) << error;
        return ScratchDir::ReadFileBytes(iso);
    }

    // Declared first and so destroyed last: the directory object outlives the drives whose disc
    // files lie in it.
    ScratchDir scratch { "sorvan-fanout" };
    std::vector<std::shared_ptr<sorvanvr::VirtualDrive>> drives;
    // Starts as nulls so that TearDown skips handles never created when Attach stops halfway.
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
    // Four separate readings would total 24,576,000 bytes; one is 6,144,000, which fits in 32 bits
    // and leaves the high part 0. The count has to be taken before the fan-out is destroyed.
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
    // Block 100 of 3000 comes early, so drive 2 drops out while most of the image is still to be
    // delivered to the others.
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
    // The order matters: the refused pass leaves all four discs blank, so the same discs can take
    // the second tree at block 0. The other way round, their next writable address would no longer
    // be 0.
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
        // The fan-out is released before the tree it was created from.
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

// A DVD+R among CD-Rs is written as a DVD+R is: write parameters without
// test write, no reservation, WRITEs from block 0 one after the other, the
// flush, then the track closed and the disc finalised.
TEST_F(FanOutBurn, ADvdPlusRAmongCdRsIsWrittenAsADvdPlusR)
{
    Attach(-1, 1);
    const std::string image = Image(300);
    ErrorReturn out;
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, image.c_str(), kDrives, 1), EN_SUCCESS);
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    Sorvan_Destroy(&fanOut);
    for (int i = 0; i < kDrives; ++i) {
        ASSERT_EQ(statuses[i], EN_SUCCESS) << i << ": " << texts[i];
        // The track-at-once burn leaves the session open; this call adds the closing commands
        // checked in the log below.
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_CloseSessionEx, handles[i], out, 1), EN_SUCCESS) << i << ": " << out.Text();
    }

    // The block where the next WRITE must begin. As each WRITE has to start exactly here, a gap,
    // an overlap or a reordering fails.
    int64_t next = 0;
    bool parametersSet = false, flushed = false;
    std::vector<int> closes;
    for (const sorvanvr::LogEntry& e : drives[1]->Log()) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int(e.cdb[0]));
        EXPECT_NE(e.cdb[0], 0x53) << "a DVD+R track is not reserved";
        // The mode page follows an 8-byte header, so byte 8 holds the page code in its low six
        // bits and byte 10 the test-write bit. The size check keeps both reads inside the data.
        if (e.cdb[0] == 0x55 && e.dataOut.size() > 10 && (e.dataOut[8] & 0x3F) == 0x05) {
            EXPECT_EQ(e.dataOut[10] & 0x10, 0) << "no test write";
            parametersSet = true;
        }
        if (e.cdb[0] == 0x2A || e.cdb[0] == 0x35 || e.cdb[0] == 0x5B) {
            EXPECT_EQ(e.status, 0) << "writing, flushing and closing succeed";
        }
        if (e.cdb[0] == 0x2A) {
            EXPECT_FALSE(flushed) << "nothing is written after the flush";
            // Address and length are big-endian. A WRITE at 0 with length bytes 0x00 0x20 moves
            // next to 32. Widening first keeps the shift of the top byte from overflowing an int.
            EXPECT_EQ(int64_t(e.cdb[2]) << 24 | int64_t(e.cdb[3]) << 16 | int64_t(e.cdb[4]) << 8 | e.cdb[5], next);
            next += e.cdb[7] << 8 | e.cdb[8];
        }
        // Only a flush after all 300 blocks counts; an earlier one is ignored and does not make
        // later WRITEs fail.
        if (e.cdb[0] == 0x35 && next == 300)
            flushed = true;
        if (e.cdb[0] == 0x5B) {
            EXPECT_TRUE(flushed) << "closed after the flush";
            closes.push_back(e.cdb[2] & 0x07);
        }
    }
    // The checks in the loop pass on a log that lacks the commands, so these make sure they were
    // really sent.
    EXPECT_TRUE(parametersSet);
    EXPECT_EQ(next, 300);
    EXPECT_EQ(closes, (std::vector<int> { 1, 5 })) << "the track closed, then the disc finalised";
    // The layout is read before Exported(), which takes the disc out of the drive.
    const sorvanvr::DiscLayout layout = drives[1]->Layout();
    EXPECT_EQ(layout.status, sorvanvr::DiscStatus::Complete);
    ASSERT_EQ(layout.sessions.size(), 1u);
    EXPECT_TRUE(layout.sessions[0].closed);
    const Bytes expected = ScratchDir::ReadFileBytes(image);
    for (int i = 0; i < kDrives; ++i)
        EXPECT_TRUE(Exported(i) == expected) << i;
}

TEST_F(FanOutBurn, RefusesWhatIsNotAFanOutOrAConsumerOfIt)
{
    Attach();
    const std::string image = Image(10);
    ErrorReturn out;
    void* fanOut = nullptr;
    // Two consumers although four drives are attached, so consumer 2 is the first number out of
    // range.
    ASSERT_EQ(Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, image.c_str(), 2, 0), EN_SUCCESS);
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[0], out, fanOut, 2, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(): consumer 2, the fan-out has 2 (0 to 1)!!!");
    // The pointer is valid and not null, so the refusal has to come from recognising that it is no
    // fan-out.
    int notAFanOut = 0;
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut, handles[0], out, &notAFanOut, 0, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    void* none = nullptr;
    EXPECT_EQ(Sorvan_FanOut_CreateFromFile(&none, out.text, sizeof out.text, &out.osError, image.c_str(), 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(none, nullptr);
    // The remaining calls vary one argument each: here the last one, next the tree, which gets a
    // pointer to a plain int.
    EXPECT_EQ(Sorvan_FanOut_CreateFromFile(&none, out.text, sizeof out.text, &out.osError, image.c_str(), 2, 2000), EN_INVALID_PARAMETER);
    EXPECT_EQ(Sorvan_FanOut_CreateFromTree(&none, out.text, sizeof out.text, &out.osError, &notAFanOut, 2, 0), EN_INVALID_PARAMETER);
    Sorvan_Destroy(&fanOut);
}

} // namespace
