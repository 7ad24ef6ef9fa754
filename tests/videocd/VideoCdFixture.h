#pragma once
// Video CD burns through the public exports on a virtual CD-R whose disc is
// a file, with the commands the drive received, the disc exported as
// bin/cue, and MPEG files made by ffmpeg (once per process, in a scratch
// directory of their own).
//
// The burns run in a scratch directory made the current directory, which is
// where the exports look for the templates first.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace vcdtest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kSendCueSheet = 0x5D;
inline constexpr uint8_t kModeSelect10 = 0x55;

inline bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its standard output (and error, when the command
// says 2>&1) and exit status.
inline std::string RunShell(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path MakeScratch(const char* what)
{
    std::string name = (std::filesystem::temp_directory_path() / (std::string("sorvan-") + what + "-XXXXXX")).string();
    if (!mkdtemp(name.data()))
        return {};
    return name;
}

// The MPEG files of the tests, made once: a few seconds of test picture
// and tone for a Video CD (MPEG-1) and a Super Video CD (MPEG-2). Empty
// when ffmpeg is missing or fails.
class MpegFiles {
public:
    static const std::string& Vcd() { return Instance().m_vcd; }
    static const std::string& Svcd() { return Instance().m_svcd; }

private:
    MpegFiles()
    {
        if (!HaveTool("ffmpeg"))
            return;
        m_dir = MakeScratch("vcd-mpeg");
        m_vcd = Make("pal-vcd", "vcd.mpg");
        m_svcd = Make("pal-svcd", "svcd.mpg");
    }
    ~MpegFiles()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    static MpegFiles& Instance()
    {
        static MpegFiles files;
        return files;
    }
    std::string Make(const char* target, const char* name)
    {
        const std::string path = (m_dir / name).string();
        int status = 0;
        const std::string output = RunShell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=352x288:rate=25 "
                                            "-f lavfi -i sine=duration=3 -target "
                + std::string(target) + " -y " + Quoted(path) + " 2>&1",
            &status);
        return status == 0 ? path : std::string();
    }

    std::filesystem::path m_dir;
    std::string m_vcd, m_svcd;
};

struct ErrorOut {
    char text[1024];
    int32_t osError = -7;
    ScsiFailureInfo failure;
    ErrorOut()
    {
        memset(text, 0x5A, sizeof(text));
        text[sizeof(text) - 1] = 0;
        memset(&failure, 0xCC, sizeof(failure));
    }
    std::string Text() const { return std::string(text, strnlen(text, sizeof(text))); }
    bool FailureUntouched() const
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&failure);
        for (size_t i = 0; i < sizeof(failure); ++i)
            if (b[i] != 0xCC)
                return false;
        return true;
    }
};

#define VCD_ERR handle, out.text, static_cast<int32_t>(sizeof(out.text)), &out.osError, &out.failure

// The virtual drive with a hook that may change an answer on its way back.
class HookedDrive : public sorvanvr::Device {
public:
    explicit HookedDrive(std::shared_ptr<sorvanvr::VirtualDrive> drive)
        : m_drive(std::move(drive))
    {
    }
    sorvanvr::Answer Execute(const uint8_t* cdb, uint8_t cdbLength, sorvanvr::Direction direction, uint8_t* data,
        uint32_t dataLength) override
    {
        sorvanvr::Answer answer = m_drive->Execute(cdb, cdbLength, direction, data, dataLength);
        if (after)
            after(cdb, data, dataLength, answer);
        return answer;
    }
    bool CompletesPending() const override { return m_drive->CompletesPending(); }

    std::function<void(const uint8_t* cdb, uint8_t* data, uint32_t dataLength, sorvanvr::Answer& answer)> after;

private:
    std::shared_ptr<sorvanvr::VirtualDrive> m_drive;
};

// Sleeps of the library advance the tick count at once (and yield for a
// moment for real, so that the reader's polling stays polite).
class TestClock : public CSorvan_ClockSource {
public:
    TestClock() { m_previous = SetClockSource(this); }
    ~TestClock() override { SetClockSource(m_previous); }
    void Sleep(DWORD ms) override
    {
        m_tick += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(ms ? 500 : 0));
    }
    DWORD GetTickCount() override { return m_tick.load(); }

private:
    std::atomic<DWORD> m_tick { 0 };
    CSorvan_ClockSource* m_previous;
};

class VideoCdBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = MakeScratch("vcd-burn");
        ASSERT_FALSE(m_dir.empty());
        m_previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        std::error_code ignored;
        std::filesystem::current_path(m_previousDirectory, ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    std::string DiscPath() const { return Path("disc.svd"); }

    // A blank CD-R as a disc file and a handle on it.
    void Attach(sorvanvr::Profile media = sorvanvr::Profile::CdR)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.fullLog = true;
        knobs.writeSpeedKBps = 0;
        knobs.readSpeedKBps = 0;
        drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        std::string error;
        ASSERT_TRUE(drive->InsertDisc(DiscPath(), media, 0, &error)) << error;
        hooked = std::make_shared<HookedDrive>(drive);
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(hooked) });
        ErrorOut created;
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(&handle, created.text, sizeof(created.text), &created.osError, &created.failure, nullptr,
                      0, 0, 0, 0, 0, 4),
            EN_SUCCESS)
            << created.Text();
        drive->ClearLog();
    }

    // kind: 0 Video CD, 1 Super Video CD; writeMode as the Ex exports take it,
    // -1 for the export without Ex.
    int32_t Burn(int kind, int32_t writeMode, const std::string& mpeg, const char* label = "MOVIE", uint16_t count = 1,
        uint16_t number = 1, uint8_t test = 0)
    {
        if (kind == 0)
            return writeMode < 0 ? Sorvan_CdvdBurnerGrabber_VCD(VCD_ERR, mpeg.c_str(), label, count, number, test, 0, 0)
                                 : Sorvan_CdvdBurnerGrabber_VCDEx(VCD_ERR, writeMode, mpeg.c_str(), label, count, number, test, 0, 0);
        return writeMode < 0 ? Sorvan_CdvdBurnerGrabber_SVCD(VCD_ERR, mpeg.c_str(), label, count, number, test, 0, 0)
                             : Sorvan_CdvdBurnerGrabber_SVCDEx(VCD_ERR, writeMode, mpeg.c_str(), label, count, number, test, 0, 0);
    }

    std::vector<sorvanvr::LogEntry> Commands(uint8_t opcode) const
    {
        std::vector<sorvanvr::LogEntry> found;
        for (const auto& entry : drive->Log())
            if (entry.cdb[0] == opcode)
                found.push_back(entry);
        return found;
    }
    // The successful WRITE(10) commands as (first LBA, blocks, block size).
    struct Write {
        int32_t lba;
        uint32_t blocks;
        uint32_t blockSize;
    };
    std::vector<Write> Writes() const
    {
        std::vector<Write> writes;
        for (const auto& e : Commands(kWrite10)) {
            const uint32_t blocks = uint32_t(e.cdb[7]) << 8 | e.cdb[8];
            if (e.status != 0 || blocks == 0)
                continue;
            const int32_t lba = int32_t(uint32_t(e.cdb[2]) << 24 | uint32_t(e.cdb[3]) << 16 | uint32_t(e.cdb[4]) << 8 | e.cdb[5]);
            writes.push_back({ lba, blocks, e.dataLength / blocks });
        }
        return writes;
    }

    // Lets the drive go of the disc and writes it out as image.bin + image.cue.
    std::string ExportImage()
    {
        Sorvan_Destroy(&handle);
        drive->RemoveDisc();
        std::string error;
        EXPECT_TRUE(sorvanvr::ExportCue(DiscPath(), Path("image.cue"), &error)) << error;
        return Path("image.cue");
    }

    TestClock clock;
    std::filesystem::path m_dir;
    std::filesystem::path m_previousDirectory;
    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    std::shared_ptr<HookedDrive> hooked;
    void* handle = nullptr;
    ErrorOut out;
};

} // namespace vcdtest
