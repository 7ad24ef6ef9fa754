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

#include "ExportCall.h"
#include "HookedDrive.h"
#include "ScratchDir.h"
#include "ShellCommand.h"
#include "TestClock.h"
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

using sorvantest::HookedDrive;
using sorvantest::RunShell;
using sorvantest::ScratchDir;
using sorvantest::TestClock;

inline bool HaveTool(const char* name) { return sorvantest::HaveProgram(name); }
inline std::string Quoted(const std::string& text) { return sorvantest::ShellQuoted(text); }
inline Bytes ReadFile(const std::string& path) { return ScratchDir::ReadFileBytes(path); }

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
        m_dir = std::make_unique<ScratchDir>("sorvan-vcd-mpeg");
        m_vcd = Make("pal-vcd", "vcd.mpg");
        m_svcd = Make("pal-svcd", "svcd.mpg");
    }
    static MpegFiles& Instance()
    {
        static MpegFiles files;
        return files;
    }
    std::string Make(const char* target, const char* name)
    {
        const std::string path = m_dir->Path(name);
        int status = 0;
        const std::string output = RunShell("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=352x288:rate=25 "
                                            "-f lavfi -i sine=duration=3 -target "
                + std::string(target) + " -y " + Quoted(path) + " 2>&1",
            &status);
        return status == 0 ? path : std::string();
    }

    std::unique_ptr<ScratchDir> m_dir;
    std::string m_vcd, m_svcd;
};

// The outputs of an export, the text filled with 5Ah so that a test sees
// whether the export wrote it.
struct ErrorOut : sorvantest::ErrorReturn {
    ErrorOut()
        : ErrorReturn('\x5A')
    {
        text[sizeof(text) - 1] = 0;
    }
};

class VideoCdBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(m_scratch.Root());
    }
    void TearDown() override
    {
        if (handle)
            Sorvan_Destroy(&handle);
        ClearHostAdaptersForTesting();
        std::error_code ignored;
        std::filesystem::current_path(m_previousDirectory, ignored);
    }

    std::string Path(const std::string& name) const { return m_scratch.Path(name); }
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
        ASSERT_EQ(Sorvan_CdvdBurnerGrabber_Create(
                      &handle, created.text, sizeof(created.text), &created.osError, &created.failure, nullptr, 0, 0, 0, 0, 0, 4),
            EN_SUCCESS)
            << created.Text();
        drive->ClearLog();
    }

    // kind: 0 Video CD, 1 Super Video CD; writeMode as the Ex exports take it,
    // -1 for the export without Ex.
    int32_t Burn(int kind, int32_t writeMode, const std::string& mpeg, const char* label = "MOVIE", uint16_t count = 1, uint16_t number = 1,
        uint8_t test = 0)
    {
        using sorvantest::Call;
        if (kind == 0)
            return writeMode < 0
                ? Call(Sorvan_CdvdBurnerGrabber_VCD, handle, out, mpeg.c_str(), label, count, number, test, 0, 0)
                : Call(Sorvan_CdvdBurnerGrabber_VCDEx, handle, out, writeMode, mpeg.c_str(), label, count, number, test, 0, 0);
        return writeMode < 0
            ? Call(Sorvan_CdvdBurnerGrabber_SVCD, handle, out, mpeg.c_str(), label, count, number, test, 0, 0)
            : Call(Sorvan_CdvdBurnerGrabber_SVCDEx, handle, out, writeMode, mpeg.c_str(), label, count, number, test, 0, 0);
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
    ScratchDir m_scratch { "sorvan-vcd-burn" };
    std::filesystem::path m_previousDirectory;
    std::shared_ptr<sorvanvr::VirtualDrive> drive;
    std::shared_ptr<HookedDrive> hooked;
    void* handle = nullptr;
    ErrorOut out;
};

} // namespace vcdtest
