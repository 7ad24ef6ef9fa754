// A session burned to several virtual CD-Rs at once through the session
// fan-out (a cue sheet's, a grabbed image's, a track list's), a thread per
// drive: every disc that finishes is the disc a burn to one drive makes,
// cue sheet, raw sectors and all; the tracks' files are read once; a drive
// that fails a write leaves the others to finish; a fan-out of one track is
// no session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExportCall.h"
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

// Four drives of the fan-out and one burned from the sheet alone.
constexpr int kDrives = 4;
// Index 4, one past the fan-out's consumers 0 to 3. Per-drive arrays therefore hold kDrives + 1
// entries, and a loop over i < kDrives leaves the reference disc out.
constexpr int kReference = kDrives;

// Cache-filling events counted by drive. The callback is a plain function, so the counters live
// outside the fixture and SetUp() clears them; they are atomic because the burns run on several
// threads at once.
std::atomic<int> g_tracks[kDrives + 1];

// The context is the drive index that Attach() gave when it created the burner, so an event
// counted here shows which drive's callback it came through.
void OnEvent(int32_t code, uint32_t context, void*, void*)
{
    // The bound keeps the index within g_tracks; kDrives itself is valid, being the reference
    // drive.
    if (code == SORVAN_EVENT_CACHE_FILLING && context <= kDrives)
        ++g_tracks[context];
}

class SessionFanOutBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& t : g_tracks)
            t = 0;
    }
    void TearDown() override
    {
        // Entries are still null if Attach() stopped early, and those are skipped. The burners go
        // before the adapter table they were opened through is cleared.
        for (void*& h : handles)
            if (h)
                Sorvan_Destroy(&h);
        ClearHostAdaptersForTesting();
    }
    // Puts a blank CD-R in five virtual drives and opens a burner on each. The default of -1
    // matches no index, so then no drive is set to fail.
    void Attach(int failing = -1)
    {
        std::vector<PCSorvan_ScsiBackend> adapters;
        for (int i = 0; i <= kDrives; ++i) {
            sorvanvr::DriveKnobs knobs;
            knobs.writeSpeedKBps = 0;
            knobs.readSpeedKBps = 0;
            // Address 400 lies inside the 500-sector data track, so this drive drops out while the
            // others still have the rest of that track and both audio tracks to read from the
            // shared fan-out.
            if (i == failing)
                knobs.failWriteAt = 400;
            drives.push_back(std::make_shared<sorvanvr::VirtualDrive>(knobs));
            std::string error;
            ASSERT_TRUE(drives.back()->InsertDisc(DiscPath(i), sorvanvr::Profile::CdR, 0, &error)) << error;
            adapters.push_back(std::make_shared<CSorvan_VirtualBackend>(drives.back()));
        }
        // The table must be in place before the burners are created, since they find their drive
        // by its number in it. The order of the list makes adapter i, drives[i] and handles[i] the
        // same drive.
        SetHostAdaptersForTesting(adapters);
        for (int i = 0; i <= kDrives; ++i) {
            ErrorReturn created;
            // The one index i serves twice: as the callback's context and as the host adapter
            // number.
            ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handles[i], created.text, sizeof created.text, &created.osError, &created.failure,
                          OnEvent, uint32_t(i), uint8_t(i), 0, 0, 0, 4),
                EN_SUCCESS)
                << created.Text();
        }
    }
    std::string DiscPath(int i) const { return scratch.Path("disc" + std::to_string(i) + ".svd"); }
    // A data track and two audio tracks, one with a pre-gap and an index.
    std::string Sheet()
    {
        Bytes data(500 * 2048), audio(700 * 2352);
        // Since 2048 * 7 is a multiple of 256, i * 7 alone would give identical sectors. Adding
        // the sector number tells neighbours apart: sector 0 starts with 0, sector 1 with 1, so a
        // shifted or repeated sector shows up in the comparison.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + i / 2048);
        // Here the sector length does the same: 2352 * 11 leaves 16 modulo 256, so sector 0 starts
        // with 3 and sector 1 with 19.
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = uint8_t(i * 11 + 3);
        scratch.Write("data.bin", data);
        scratch.Write("audio.bin", audio);
        // Times are minutes, seconds and frames, 75 frames to the second, counted within the file.
        // Track 3's indexes fall at sectors 300, 375 and 525 of audio.bin, so track 2 takes 300
        // sectors from the file, and track 3 takes 75 of pre-gap and 325 after it.
        const std::string sheet = "FILE \"data.bin\" BINARY\n"
                                  "  TRACK 01 MODE1/2048\n"
                                  "    INDEX 01 00:00:00\n"
                                  "FILE \"audio.bin\" BINARY\n"
                                  "  TRACK 02 AUDIO\n"
                                  "    PREGAP 00:02:00\n"
                                  "    INDEX 01 00:00:00\n"
                                  "  TRACK 03 AUDIO\n"
                                  "    INDEX 00 00:04:00\n"
                                  "    INDEX 01 00:05:00\n"
                                  "    INDEX 02 00:07:00\n";
        // The first track from LBA -150, and the PREGAP as silence.
        sourceBytes = (150 + 500) * 2048 + (150 + 700) * 2352;
        return scratch.Write("session.cue", Bytes(sheet.begin(), sheet.end()));
    }
    // Runs consumer i of the fan-out on handles[i], all at the same time, and returns when the
    // last has ended, so the caller may then destroy the fan-out. The texts are appended in drive
    // order, which makes texts[i] belong to statuses[i].
    std::vector<int32_t> BurnAll(void* fanOut, std::vector<std::string>* texts)
    {
        // Both vectors get their full size before a thread starts. Each thread writes its own
        // element and nothing is reallocated, so no lock is needed.
        std::vector<int32_t> statuses(kDrives, -1);
        std::vector<ErrorReturn> outs(kDrives);
        std::vector<std::thread> burns;
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        for (int i = 0; i < kDrives; ++i)
            burns.emplace_back([&, i] {
                statuses[i] = Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut, handles[i], outs[i], fanOut, i, 0, 0, 0, 0);
            });
        for (auto& t : burns)
            t.join();
        for (auto& o : outs)
            texts->push_back(o.Text());
        return statuses;
    }
    // The disc as a cue sheet and its raw sectors.
    std::pair<std::string, Bytes> Exported(int i)
    {
        // Uses the drive up: its burner is destroyed and its disc taken out before the disc file
        // is read. Call it once for a drive, after everything that needs the handle.
        Sorvan_Destroy(&handles[i]);
        drives[i]->RemoveDisc();
        std::string error;
        const std::string cue = scratch.Path("out" + std::to_string(i) + ".cue");
        EXPECT_TRUE(sorvanvr::ExportCue(DiscPath(i), cue, &error)) << error;
        const Bytes text = ScratchDir::ReadFileBytes(cue);
        // Without the FILE line, which names the .bin.
        std::string sheet(text.begin(), text.end());
        // The .bin names differ by drive, out0.bin against out4.bin, so with this line left in no
        // two sheets would be equal. The newline stays, in the copies and the reference alike.
        const size_t file = sheet.find("FILE \"");
        if (file != std::string::npos)
            sheet.erase(file, sheet.find('\n', file) - file);
        return { sheet, ScratchDir::ReadFileBytes(scratch.Path("out" + std::to_string(i) + ".bin")) };
    }

    // Declared first and so destroyed last, after the drives whose disc files lie in it.
    ScratchDir scratch { "sorvan-session-fanout" };
    std::vector<std::shared_ptr<sorvanvr::VirtualDrive>> drives;
    void* handles[kDrives + 1] = {};
    // Set by Sheet(): 650 * 2048 + 850 * 2352 = 3,330,400 bytes.
    uint64_t sourceBytes = 0;
};

TEST_F(SessionFanOutBurn, ACueSheetGoesToEveryDriveAsToOneAndIsReadOnce)
{
    // Drive 2 fails part way, yet the source count below must still be whole, since the other
    // three consumers read to the end.
    Attach(2);
    const std::string sheet = Sheet();
    ErrorReturn out;
    ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet, handles[kReference], out, sheet.c_str(), 0, 0, 0, 0), EN_SUCCESS)
        << out.Text();
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromCueSheet(&fanOut, out.text, sizeof out.text, &out.osError, sheet.c_str(), kDrives, 1), EN_SUCCESS)
        << out.Text();
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    uint32_t high = 0;
    // Asked before the fan-out is destroyed. The count comes in two halves, the upper 32 bits
    // through the pointer.
    const uint64_t read = Sorvan_FanOut_GetSourceSizeRead(fanOut, &high);
    EXPECT_EQ(read | uint64_t(high) << 32, sourceBytes) << "every track's bytes once";
    Sorvan_Destroy(&fanOut);

    const auto reference = Exported(kReference);
    // Here the data sectors count as 2352 raw bytes too, and the 150 sectors before LBA 0, which
    // are part of sourceBytes, are not exported: 1350 sectors in all.
    ASSERT_EQ(reference.second.size(), size_t(500 + 150 + 700) * 2352);
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_NE(statuses[i], EN_SUCCESS) << "the drive set to fail a write";
            continue;
        }
        EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
        EXPECT_EQ(g_tracks[i].load(), 3) << "the events come through each drive's own callback";
        const auto copy = Exported(i);
        EXPECT_EQ(copy.first, reference.first);
        EXPECT_TRUE(copy.second == reference.second);
    }
}

// A grabbed CD: every drive gets the disc it was grabbed from.
TEST_F(SessionFanOutBurn, AGrabbedImageGoesToEveryDriveAsTheDiscWas)
{
    Attach();
    const std::string sheet = Sheet();
    ErrorReturn out;
    ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet, handles[kReference], out, sheet.c_str(), 0, 0, 0, 0), EN_SUCCESS)
        << out.Text();
    const std::string base = scratch.Path("grabbed");
    // The grab needs the reference burner and its disc, so it must come before
    // Exported(kReference), which gives up both.
    ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handles[kReference], out, base.c_str(), 3, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
    void* fanOut = nullptr;
    ASSERT_EQ(
        Sorvan_FanOut_CreateFromImage(&fanOut, out.text, sizeof out.text, &out.osError, (base + ".xmd").c_str(), kDrives, 0), EN_SUCCESS)
        << out.Text();
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    Sorvan_Destroy(&fanOut);
    // The expected disc is the one that was grabbed, not the image, so a loss in the grab shows as
    // well as one in the burn.
    const auto expected = Exported(kReference);
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
        EXPECT_TRUE(Exported(i) == expected);
    }
}

// A data track and a wave file as a track list, with CD-TEXT: the same
// disc on every drive as export 4200 makes on one, the list's records
// filled in as 4200 fills them.
TEST_F(SessionFanOutBurn, ATrackListGoesToEveryDriveAsToOne)
{
    Attach();
    // Called for the data.bin it writes; its cue sheet and sourceBytes play no part in this test.
    Sheet();
    Bytes wave(44 + 300 * 2352);
    const uint8_t header[44] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44,
        0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0 };
    std::copy(header, header + 44, wave.begin());
    // Despite the name this is a byte count, 705,600. The other size is 705,636, the whole file
    // less its first 8 bytes. The loop stores both low byte first in the header fields left zero
    // at offsets 4 and 40.
    const uint32_t samples = 300 * 2352, riff = samples + 36;
    for (int i = 0; i < 4; ++i) {
        wave[4 + size_t(i)] = uint8_t(riff >> (8 * i));
        wave[40 + size_t(i)] = uint8_t(samples >> (8 * i));
    }
    for (size_t i = 44; i < wave.size(); ++i)
        wave[i] = uint8_t(i * 5 + 1);
    const std::string song = scratch.Write("song.wav", wave);
    auto list = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>();
    memset(list.get(), 0, sizeof(*list));
    list->trackCount = 2;
    const std::string data = scratch.Path("data.bin");
    // The extra byte copies the terminating null.
    memcpy(list->tracks[0].fileName, data.c_str(), data.size() + 1);
    memcpy(list->tracks[1].fileName, song.c_str(), song.size() + 1);
    auto options = std::make_unique<SESSION_AT_ONCE_OPTIONS>();
    memset(options.get(), 0, sizeof(*options));
    options->trackKinds[0] = SORVAN_TRACK_KIND_DATA;
    options->trackKinds[1] = SORVAN_TRACK_KIND_AUDIO;
    options->pregaps[0] = 150;
    options->pregaps[1] = 150; // a change of kind needs its pre-gap
    options->keepLastPostGap = 1;
    CD_TEXT_ENTRY title;
    memset(&title, 0, sizeof(title));
    title.packType = SORVAN_CD_TEXT_TITLE;
    memcpy(title.text, "Album", 6);

    ErrorReturn out;
    // Copied before either call has filled in the records. The fan-out gets the untouched
    // original, so the fields compared below were filled by its own creation and not by the
    // export.
    auto reference = std::make_unique<SESSION_AT_ONCE_TRACK_LIST>(*list);
    ASSERT_EQ(
        Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceEx, handles[kReference], out, reference.get(), 0, 0, 0, 0, 0, options.get(), &title, 1),
        EN_SUCCESS)
        << out.Text();
    void* fanOut = nullptr;
    ASSERT_EQ(Sorvan_FanOut_CreateFromTrackList(
                  &fanOut, out.text, sizeof out.text, &out.osError, list.get(), 0, options.get(), &title, 1, kDrives, 0),
        EN_SUCCESS)
        << out.Text();
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(list->tracks[t].isAudio, reference->tracks[t].isAudio);
        EXPECT_EQ(list->tracks[t].lengthInSectors, reference->tracks[t].lengthInSectors);
    }
    std::vector<std::string> texts;
    const std::vector<int32_t> statuses = BurnAll(fanOut, &texts);
    uint32_t high = 0;
    // 1,024,000 + 705,600 = 1,729,600 bytes: neither the wave header's 44 bytes nor the pre-gaps
    // are counted.
    EXPECT_EQ(Sorvan_FanOut_GetSourceSizeRead(fanOut, &high), 500u * 2048 + samples) << "each file once";
    Sorvan_Destroy(&fanOut);
    const auto expected = Exported(kReference);
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], EN_SUCCESS) << texts[i];
        EXPECT_EQ(g_tracks[i].load(), 2);
        const auto copy = Exported(i);
        EXPECT_EQ(copy.first, expected.first);
        EXPECT_TRUE(copy.second == expected.second);
    }
}

TEST_F(SessionFanOutBurn, RefusesABadSheetAFanOutOfOneTrackAndABadConsumer)
{
    Attach();
    const std::string sheet = Sheet();
    ErrorReturn out;
    void* fanOut = nullptr;
    // The sheet itself exists, but it names a file that was not written and has no track, so it is
    // the content that is refused.
    const std::string missing
        = scratch.Write("missing.cue", Bytes { 'F', 'I', 'L', 'E', ' ', 'x', ' ', 'B', 'I', 'N', 'A', 'R', 'Y', '\n' });
    EXPECT_EQ(
        Sorvan_FanOut_CreateFromCueSheet(&fanOut, out.text, sizeof out.text, &out.osError, missing.c_str(), 2, 0), EN_INVALID_PARAMETER);
    // A failed creation leaves the pointer null, so the same variable serves the next attempt with
    // nothing to destroy.
    EXPECT_EQ(fanOut, nullptr);
    EXPECT_EQ(Sorvan_FanOut_CreateFromImage(&fanOut, out.text, sizeof out.text, &out.osError, sheet.c_str(), 2, 0), EN_INVALID_PARAMETER)
        << "a cue sheet is no media descriptor";
    EXPECT_EQ(fanOut, nullptr);

    ASSERT_EQ(
        Sorvan_FanOut_CreateFromFile(&fanOut, out.text, sizeof out.text, &out.osError, scratch.Path("data.bin").c_str(), 2, 0), EN_SUCCESS);
    // The refused burn does not take the fan-out over; the test still destroys it. The handle
    // stays usable too, as the burn at the end shows.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut, handles[0], out, fanOut, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_NE(out.Text().find("the fan-out reads one track, not a session"), std::string::npos) << out.Text();
    Sorvan_Destroy(&fanOut);

    ASSERT_EQ(Sorvan_FanOut_CreateFromCueSheet(&fanOut, out.text, sizeof out.text, &out.osError, sheet.c_str(), 2, 0), EN_SUCCESS);
    // Consumers count from 0, so with two of them 2 is the first number out of range.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut, handles[0], out, fanOut, 2, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(out.Text(), "Sorvan.dll:Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut(): consumer 2, the fan-out has 2 (0 to 1)!!!");
    // A consumer that never burns holds nobody back once given up: the
    // other one burns the whole session.
    int notAHandle = 0;
    // The address of an int stands in for a burner. The consumer number is valid, so this refused
    // call is what gives consumer 1 up.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut, &notAHandle, out, fanOut, 1, 0, 0, 0, 0), EN_INVALID_PARAMETER);
    // Runs on the test's own thread with no one reading as consumer 1; if that consumer still
    // counted, this burn would be held back waiting for it.
    EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut, handles[0], out, fanOut, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
    Sorvan_Destroy(&fanOut);
}

} // namespace
