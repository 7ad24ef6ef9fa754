#pragma once
// A device handle over a virtual recorder holding a disc made for the test
// (pressed from a cue sheet or an ISO image, burned through the library, or
// laid out sparse), the events the grab raised and helpers to read files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace grabtest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kReadCd = 0xBE;
inline constexpr uint8_t kRead10 = 0x28;

// The drive with a hook before each command (on the grabbing thread).
class HookedDrive : public sorvanvr::Device {
public:
    explicit HookedDrive(std::shared_ptr<sorvanvr::VirtualDrive> drive) : m_drive(std::move(drive)) {}
    sorvanvr::Answer Execute(const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data,
        uint32_t dataLength) override
    {
        if (before)
            before(cdb);
        return m_drive->Execute(cdb, cdbLength, direction, data, dataLength);
    }
    bool CompletesPending() const override { return m_drive->CompletesPending(); }
    std::function<void(const uint8_t* cdb)> before;

private:
    std::shared_ptr<sorvanvr::VirtualDrive> m_drive;
};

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

#define GRAB_ERR handle, out.text, static_cast<int32_t>(sizeof(out.text)), &out.osError, &out.failure

inline uint32_t CdbLba(const uint8_t* cdb) { return uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5]; }
inline uint32_t CdbLba(const sorvanvr::LogEntry& e) { return CdbLba(e.cdb.data()); }
inline uint32_t ReadCdBlocks(const sorvanvr::LogEntry& e) { return uint32_t(e.cdb[6]) << 16 | uint32_t(e.cdb[7]) << 8 | e.cdb[8]; }

inline uint32_t Le(const Bytes& b, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b.at(at + size_t(i));
    return v;
}

class GrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sorvan-grab-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        Current() = nullptr;
        drive.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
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
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text)
    {
        return WriteFile(name, Bytes(text.begin(), text.end()));
    }
    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // --- discs -----------------------------------------------------------
    // Presses disc.svd from a cue sheet whose BINARY files were written.
    void PressCue(const std::string& cue)
    {
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportCue(WriteText("disc.cue", cue), Path("disc.svd"), &err)) << err;
    }
    void PressIso(const Bytes& image, sorvanvr::Profile media)
    {
        std::string err;
        ASSERT_TRUE(sorvanvr::ImportIso(WriteFile("disc.iso", image), media, Path("disc.svd"), &err)) << err;
    }
    // A pressed DVD-ROM of that many blocks that holds nothing but holes.
    void SparseDvd(int32_t blocks)
    {
        sorvanvr::DiscLayout d;
        d.profile = sorvanvr::Profile::DvdRom;
        d.capacity = blocks;
        d.status = sorvanvr::DiscStatus::Complete;
        d.appendable = false;
        sorvanvr::SessionRecord s;
        s.closed = true;
        s.leadOut = blocks;
        d.sessions.push_back(s);
        sorvanvr::TrackRecord t;
        t.mode = sorvanvr::TrackMode::Mode1;
        t.modeFixed = true;
        t.end = t.fixedEnd = blocks;
        t.status = sorvanvr::TrackStatus::Complete;
        d.tracks.push_back(t);
        std::string err;
        ASSERT_TRUE(sorvanvr::DiscFile::Create(Path("disc.svd"), d, &err)) << err;
    }
    // Opens the handle on disc.svd (or on a blank medium of the profile).
    void Attach(sorvanvr::DriveKnobs knobs = {}, const sorvanvr::Profile* blank = nullptr)
    {
        knobs.fullLog = true;
        drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        std::string error;
        if (blank)
            ASSERT_TRUE(drive->InsertDisc(Path("disc.svd"), *blank, 0, &error)) << error;
        else
            ASSERT_TRUE(drive->InsertDisc(Path("disc.svd"), &error)) << error;
        hooked = std::make_shared<HookedDrive>(drive);
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(hooked) });
        Current() = this;
        ErrorOut created;
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handle, created.text, sizeof(created.text), &created.osError, &created.failure,
                      &GrabTest::Callback, 0x6AB, 0, 0, 0, 0, 4),
            EN_SUCCESS)
            << created.Text();
        drive->ClearLog();
    }
    CSorvan_CdvdBurnerGrabber* Object() { return CSorvan_CdvdBurnerGrabber::FromCallerHandle(handle); }

    // The sector as the recorder hands it over: 2352 main bytes and, with
    // sub-channel selection 001b, the 96 raw P-W bytes.
    Bytes DriveRaw(int32_t lba, uint8_t sub = 0)
    {
        const uint32_t a = uint32_t(lba);
        uint8_t cdb[12] = { kReadCd, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, 1, 0xF8, sub, 0 };
        Bytes data(2448);
        sorvanvr::Answer answer = drive->Execute(cdb, 12, sorvanvr::Direction::In, data.data(), uint32_t(data.size()));
        EXPECT_EQ(answer.status, 0) << "READ CD " << lba;
        data.resize(answer.transferred);
        return data;
    }

    // --- what happened ---------------------------------------------------
    std::vector<Event> EventsOf(int32_t code)
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.code == code)
                found.push_back(e);
        return found;
    }
    std::vector<int32_t> Codes()
    {
        std::lock_guard<std::mutex> g(m_eventsMutex);
        std::vector<int32_t> codes;
        for (const Event& e : m_events)
            codes.push_back(e.code);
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

    void* handle = nullptr;
    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    std::shared_ptr<HookedDrive> hooked;
    // Runs inside the callback, after the event was recorded.
    std::function<void(const Event&)> onEvent;

private:
    static GrabTest*& Current()
    {
        static GrabTest* current = nullptr;
        return current;
    }
    static void Callback(int32_t code, uint32_t, void* first, void* second)
    {
        GrabTest* self = Current();
        if (!self)
            return;
        Event e { code };
        switch (code) {
        case 10:
            e.first = *static_cast<int64_t*>(first);
            e.second = *static_cast<int64_t*>(second);
            break;
        case 13: case 14: case 15: case 16:
            e.first = *static_cast<int32_t*>(first);
            e.second = *static_cast<int32_t*>(second);
            break;
        case 17:
            e.first = *static_cast<int32_t*>(first);
            e.second = *static_cast<uint32_t*>(second);
            break;
        case 18:
            e.first = *static_cast<int32_t*>(first);
            e.second = second ? -1 : 0;
            break;
        default:
            break;
        }
        {
            std::lock_guard<std::mutex> g(self->m_eventsMutex);
            self->m_events.push_back(e);
        }
        if (self->onEvent)
            self->onEvent(e);
    }

    std::filesystem::path m_dir;
    std::mutex m_eventsMutex;
    std::vector<Event> m_events;
};

} // namespace grabtest
