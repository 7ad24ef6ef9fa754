#pragma once
// The burn tests' fixture: a blank medium in a virtual recorder behind the
// hooked drive (tests/support/RecorderTest.h), a clock whose waits take no
// time, and helpers to build sources and read the disc back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecorderTest.h"
#include "TestClock.h"
#include "platform/Clock.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace burntest {

using sorvantest::Bytes;

inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kSynchronizeCache = 0x35;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kReserveTrack = 0x53;
inline constexpr uint8_t kReadTrackInformation = 0x52;
inline constexpr uint8_t kReadBufferCapacity = 0x5C;
inline constexpr uint8_t kCloseTrackSession = 0x5B;
inline constexpr uint8_t kModeSelect10 = 0x55;

using sorvantest::Call;
using sorvantest::Event;
using sorvantest::HookedDrive;
using ErrorOut = sorvantest::ErrorReturn;

using sorvantest::TestClock;

class BurnTest : public sorvantest::RecorderTest {
protected:
    BurnTest()
        : RecorderTest("sorvan-burn")
    {
    }

    // Inserts a blank medium and opens the handle (cache in MB, 0: default).
    // With a disc path the medium is a disc file there, which stays when the
    // drive lets it go; else it lives in memory only.
    void Attach(sorvanvr::Profile media, int32_t cacheSizeInMB = 4, sorvanvr::DriveKnobs knobs = {}, int32_t capacity = 0,
        const std::string& discPath = {})
    {
        knobs.fullLog = true; // the tests read the pages and data the writer sent
        // An instant drive unless the test asks for a rate: what is tested
        // here is what is sent, not how long recording takes.
        if (knobs.writeSpeedKBps == sorvanvr::DriveKnobs::kMediumWriteSpeed)
            knobs.writeSpeedKBps = 0;
        drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        std::string error;
        if (discPath.empty())
            ASSERT_TRUE(drive->InsertBlank(media, capacity, &error)) << error;
        else
            ASSERT_TRUE(drive->InsertDisc(discPath, media, capacity, &error)) << error;
        OpenHandle(cacheSizeInMB);
    }

    // --- what happened ---------------------------------------------------
    // The writer's own events (3 to 8, 11, 12) in order, without repeats of 11 and 12.
    std::vector<int32_t> WriterCodes()
    {
        std::vector<int32_t> codes;
        for (int32_t c : Codes())
            if ((c >= 3 && c <= 8) || ((c == 11 || c == 12) && (codes.empty() || codes.back() != c)))
                codes.push_back(c);
        return codes;
    }
    // Sectors of each WRITE(10), in order.
    std::vector<uint32_t> WriteLengths()
    {
        std::vector<uint32_t> lengths;
        for (const auto& entry : Commands(kWrite10))
            lengths.push_back(uint32_t(entry.cdb[7]) << 8 | entry.cdb[8]);
        return lengths;
    }
    static uint32_t Lba(const sorvanvr::LogEntry& entry)
    {
        return uint32_t(entry.cdb[2]) << 24 | uint32_t(entry.cdb[3]) << 16 | uint32_t(entry.cdb[4]) << 8 | entry.cdb[5];
    }

    // How a failed burn ended: the drive ejected without a flush (nothing
    // was written), or flushed and then ejected; the reader thread gone.
    void ExpectEjectedWithoutFlush()
    {
        EXPECT_TRUE(Commands(kSynchronizeCache).empty());
        EXPECT_EQ(Commands(kStartStopUnit).size(), 1u);
        EXPECT_TRUE(drive->TrayOpen());
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
    }
    void ExpectFlushedThenEjected()
    {
        const std::vector<uint8_t> codes = Opcodes();
        const auto sync = std::find(codes.begin(), codes.end(), kSynchronizeCache);
        ASSERT_NE(sync, codes.end()) << "flushed";
        EXPECT_NE(std::find(sync, codes.end(), kStartStopUnit), codes.end()) << "ejected after the flush";
        EXPECT_TRUE(drive->TrayOpen());
        EXPECT_EQ(Object()->m__HANDLE__CacheThread, nullptr);
    }

    // --- sources ---------------------------------------------------------
    // A canonical CD-audio wave file of the given samples.
    std::string WriteWave(const std::string& name, const Bytes& samples)
    {
        Bytes file(44);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = uint8_t(v >> (8 * i));
        };
        auto put16 = [&](size_t at, uint16_t v) {
            file[at] = uint8_t(v);
            file[at + 1] = uint8_t(v >> 8);
        };
        memcpy(&file[0], "RIFF", 4);
        put32(4, uint32_t(36 + samples.size()));
        memcpy(&file[8], "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 2);
        put32(24, 44100);
        put32(28, 176400);
        put16(32, 4);
        put16(34, 16);
        memcpy(&file[36], "data", 4);
        put32(40, uint32_t(samples.size()));
        file.insert(file.end(), samples.begin(), samples.end());
        return WriteFile(name, file);
    }

    // A built ISO 9660 + Joliet image tree of a directory; Sorvan_Destroy it.
    void* BuildTree(const std::string& directory, int32_t startBlock = 0)
    {
        void* tree = nullptr;
        char text[512] = {};
        int32_t os = 0;
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof(text), &os, nullptr, 0, 0, 0, 1), EN_SUCCESS) << text;
        void* parent = nullptr;
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof(text), &os, directory.c_str(), nullptr, 2, &parent), EN_SUCCESS)
            << text;
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof(text), &os, startBlock, 0, 0, "SORVAN", "", ""), EN_SUCCESS)
            << text;
        return tree;
    }
    // The whole image of a built tree, read from its first byte.
    static Bytes ImageOf(void* tree)
    {
        char text[512] = {};
        int32_t os = 0;
        uint32_t high = 0;
        const uint64_t size = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree, &high) | uint64_t(high) << 32;
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SeekToBegin(tree, text, sizeof(text), &os), EN_SUCCESS) << text;
        Bytes image(size);
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Read(tree, text, sizeof(text), &os, int32_t(size), image.data()), EN_SUCCESS) << text;
        return image;
    }

    // --- the disc ----------------------------------------------------------
    // count user blocks from lba, each blockSize bytes as the drive holds them.
    Bytes ReadBack(int32_t lba, size_t count, size_t blockSize = 2048)
    {
        Bytes all;
        all.reserve(count * blockSize);
        for (size_t i = 0; i < count; ++i) {
            Bytes block;
            if (!drive->ReadUserBlock(lba + int32_t(i), &block) || block.size() != blockSize) {
                ADD_FAILURE() << "block " << lba + int32_t(i) << " unreadable";
                return all;
            }
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    TestClock clock;
    ErrorOut out;
};

} // namespace burntest
