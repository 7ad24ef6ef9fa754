#pragma once
// A device handle over a virtual recorder, created through the public
// interface, with the events it raised, the commands the drive received and
// helpers to build sources and read the disc back.
//
// The drive sits behind a small decorator so that a test can look at or
// change a command on its way (answer a track information block that is
// not blank, hold a WRITE until the reader has reached a point).

#include <gtest/gtest.h>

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

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace burntest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kSynchronizeCache = 0x35;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kReserveTrack = 0x53;
inline constexpr uint8_t kReadTrackInformation = 0x52;
inline constexpr uint8_t kReadBufferCapacity = 0x5C;
inline constexpr uint8_t kCloseTrackSession = 0x5B;
inline constexpr uint8_t kModeSelect10 = 0x55;

// The virtual drive with hooks before and after each command. Hooks run on
// the thread that sends the command (the writer).
class HookedDrive : public sorvanvr::Device {
public:
    explicit HookedDrive(std::shared_ptr<sorvanvr::VirtualDrive> drive)
        : m_drive(std::move(drive))
    {
    }
    sorvanvr::Answer Execute(const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data,
        uint32_t dataLength) override
    {
        if (before)
            before(cdb);
        sorvanvr::Answer answer = m_drive->Execute(cdb, cdbLength, direction, data, dataLength);
        if (after)
            after(cdb, data, answer);
        return answer;
    }
    bool CompletesPending() const override { return m_drive->CompletesPending(); }

    std::function<void(const uint8_t* cdb)> before;
    std::function<void(const uint8_t* cdb, uint8_t* data, sorvanvr::Answer& answer)> after;

private:
    std::shared_ptr<sorvanvr::VirtualDrive> m_drive;
};

// One event as the callback saw it, with the values its pointers addressed.
struct Event {
    int32_t code;
    int64_t first = 0;
    int64_t second = 0;
};

struct ErrorOut {
    char text[1024];
    int32_t osError = -7;
    ScsiFailureInfo failure;
    ErrorOut()
    {
        memset(text, 0, sizeof(text));
        memset(&failure, 0xCC, sizeof(failure));
    }
    std::string Text() const { return std::string(text, strnlen(text, sizeof(text))); }
};

#define BURN_ERR handle, out.text, static_cast<int32_t>(sizeof(out.text)), &out.osError, &out.failure

// The clock of every burn test: Sleep advances the tick count at once (the
// drive's not-ready and format waits take no time) and yields for a moment
// for real, so the reader's polling stays polite. Leaping, every reading of
// the tick count jumps by more than a second, so every progress and buffer
// check finds its interval over.
class TestClock : public CSorvan_ClockSource {
public:
    TestClock() { m_previous = SetClockSource(this); }
    ~TestClock() override { SetClockSource(m_previous); }
    void Sleep(DWORD ms) override
    {
        m_tick += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(ms ? 500 : 0));
    }
    DWORD GetTickCount() override { return m_leaping ? m_tick.fetch_add(1001) + 1001 : m_tick.load(); }
    void SetLeaping(bool leaping) { m_leaping = leaping; }

private:
    std::atomic<DWORD> m_tick { 0 };
    std::atomic<bool> m_leaping { false };
    CSorvan_ClockSource* m_previous;
};

class BurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("sorvan-burn-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        Current() = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Inserts a blank medium and opens the handle (cache in MB, 0: default).
    // With a disc path the medium is a disc file there, which stays when the
    // drive lets it go; else it lives in memory only.
    void Attach(sorvanvr::Profile media, int32_t cacheSizeInMB = 4, sorvanvr::DriveKnobs knobs = {}, int32_t capacity = 0,
        const std::string& discPath = {})
    {
        knobs.fullLog = true;  // the tests read the pages and data the writer sent
        drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        std::string error;
        if (discPath.empty())
            ASSERT_TRUE(drive->InsertBlank(media, capacity, &error)) << error;
        else
            ASSERT_TRUE(drive->InsertDisc(discPath, media, capacity, &error)) << error;
        hooked = std::make_shared<HookedDrive>(drive);
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(hooked) });
        Current() = this;
        ErrorOut created;
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handle, created.text, sizeof(created.text), &created.osError, &created.failure,
                      &BurnTest::Callback, 0x5EED, 0, 0, 0, 0, cacheSizeInMB),
            EN_SUCCESS)
            << created.Text();
        drive->ClearLog();
    }

    CSorvan_CdvdBurnerGrabber* Object() { return CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle); }

    // --- what happened ---------------------------------------------------
    std::vector<int32_t> Codes()
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<int32_t> codes;
        for (const Event& e : m_events)
            codes.push_back(e.code);
        return codes;
    }
    std::vector<Event> EventsOf(int32_t code)
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.code == code)
                found.push_back(e);
        return found;
    }
    // The writer's own events (3 to 8, 11, 12) in order, without repeats of 11 and 12.
    std::vector<int32_t> WriterCodes()
    {
        std::vector<int32_t> codes;
        for (int32_t c : Codes())
            if ((c >= 3 && c <= 8) || ((c == 11 || c == 12) && (codes.empty() || codes.back() != c)))
                codes.push_back(c);
        return codes;
    }
    std::vector<sorvanvr::LogEntry> Commands(uint8_t opcode)
    {
        std::vector<sorvanvr::LogEntry> found;
        for (const auto& entry : drive->Log())
            if (entry.cdb[0] == opcode)
                found.push_back(entry);
        return found;
    }
    std::vector<uint8_t> Opcodes()
    {
        std::vector<uint8_t> codes;
        for (const auto& entry : drive->Log())
            codes.push_back(entry.cdb[0]);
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

    // --- sources ---------------------------------------------------------
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    static Bytes Pattern(size_t size, uint32_t seed)
    {
        Bytes bytes(size);
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            bytes[i] = uint8_t(x >> 16);
        }
        return bytes;
    }
    std::string WriteFile(const std::string& name, const Bytes& bytes)
    {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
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
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof(text), &os, startBlock, 0, 0, "SORVAN", "", ""),
            EN_SUCCESS)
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
    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    std::shared_ptr<HookedDrive> hooked;
    void* handle = nullptr;
    ErrorOut out;

private:
    static BurnTest*& Current()
    {
        static BurnTest* current = nullptr;
        return current;
    }
    static void Callback(int32_t code, uint32_t, void* first, void* second)
    {
        BurnTest* self = Current();
        if (!self)
            return;
        Event e { code };
        switch (code) {
        case SORVAN_EVENT_SIZE_KNOWN:
        case SORVAN_EVENT_WRITE_PROGRESS:
            e.first = *static_cast<int64_t*>(first);
            e.second = *static_cast<int64_t*>(second);
            break;
        case SORVAN_EVENT_CACHE_FILLING:
            e.first = *static_cast<int32_t*>(first);
            break;
        case SORVAN_EVENT_DRIVE_BUFFER:
            e.first = *static_cast<uint32_t*>(first);
            e.second = *static_cast<uint32_t*>(second);
            break;
        default:
            break;
        }
        std::lock_guard<std::mutex> g(self->m_eventsMutex);
        self->m_events.push_back(e);
    }

    std::filesystem::path m_dir;
    std::mutex m_eventsMutex;
    std::vector<Event> m_events;
};

} // namespace burntest
