#pragma once
// The grab tests' fixture: a virtual recorder behind the hooked drive
// (tests/support/RecorderTest.h) holding a disc made for the test (pressed
// from a cue sheet or an ISO image, burned through the library, or laid out
// sparse), and helpers to read sectors as the recorder hands them over.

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

#include "RecorderTest.h"
#include "sorvan.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace grabtest {

using sorvantest::Bytes;

inline constexpr uint8_t kReadCd = 0xBE;
inline constexpr uint8_t kRead10 = 0x28;

using sorvantest::Call;
using sorvantest::Event;
using sorvantest::HookedDrive;
using ErrorOut = sorvantest::ErrorReturn;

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

class GrabTest : public sorvantest::RecorderTest {
protected:
    GrabTest()
        : RecorderTest("sorvan-grab")
    {
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    std::string WriteText(const std::string& name, const std::string& text) { return Scratch().WriteText(name, text); }
    Bytes ReadFile(const std::string& name) const { return Scratch().Read(name); }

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
        OpenHandle(4);
    }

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
};

} // namespace grabtest
