#pragma once
// Sends CDBs to a virtual drive the way a host adapter would and keeps the
// answer, for the recorder's own tests. CDBs are written out byte by byte in
// the tests themselves: nothing here builds commands from the recorder's code.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "ScratchDir.h"
#include "sorvanvr/VirtualDrive.h"

namespace vrtest {

using Bytes = std::vector<uint8_t>;

struct Result {
    uint8_t status = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
    Bytes data; // what came back (data-in), trimmed to the transferred count
    bool good() const { return status == 0; }
    std::string sense() const
    {
        char b[16];
        std::snprintf(b, sizeof b, "%X/%02X/%02X", key, asc, ascq);
        return b;
    }
};

inline Result Send(sorvanvr::Device& d, Bytes cdb, uint32_t inLength = 0)
{
    Result r;
    Bytes buf(inLength);
    auto a = d.Execute(cdb.data(), uint8_t(cdb.size()), inLength ? sorvanvr::Direction::In : sorvanvr::Direction::None,
        inLength ? buf.data() : nullptr, inLength);
    r.status = a.status;
    r.key = a.sense[2] & 0x0F;
    r.asc = a.sense[12];
    r.ascq = a.sense[13];
    buf.resize(a.transferred);
    r.data = std::move(buf);
    return r;
}

inline Result SendOut(sorvanvr::Device& d, Bytes cdb, Bytes out)
{
    Result r;
    auto a = d.Execute(cdb.data(), uint8_t(cdb.size()), sorvanvr::Direction::Out, out.data(), uint32_t(out.size()));
    r.status = a.status;
    r.key = a.sense[2] & 0x0F;
    r.asc = a.sense[12];
    r.ascq = a.sense[13];
    return r;
}

inline uint32_t Be(const Bytes& b, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | b.at(at + i);
    return v;
}

inline Bytes Be32(uint32_t v) { return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) }; }

// CDBs, spelled out.
inline Bytes Write10(int32_t lba, uint16_t blocks)
{
    uint32_t a = uint32_t(lba);
    return { 0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(blocks >> 8), uint8_t(blocks), 0 };
}
inline Bytes Read10(int32_t lba, uint16_t blocks)
{
    Bytes c = Write10(lba, blocks);
    c[0] = 0x28;
    return c;
}
inline Bytes ReadCd(int32_t lba, uint32_t blocks, uint8_t byte9, uint8_t sub = 0, uint8_t expected = 0)
{
    uint32_t a = uint32_t(lba);
    return { 0xBE, uint8_t(expected << 2), uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(blocks >> 16),
        uint8_t(blocks >> 8), uint8_t(blocks), byte9, sub, 0 };
}
inline Bytes ReadToc(uint8_t format, bool msf, uint8_t number = 0, uint16_t alloc = 4096)
{
    return { 0x43, uint8_t(msf ? 0x02 : 0), format, 0, 0, 0, number, uint8_t(alloc >> 8), uint8_t(alloc), 0 };
}
inline Bytes ReadDiscInfo(uint16_t alloc = 4096) { return { 0x51, 0, 0, 0, 0, 0, 0, uint8_t(alloc >> 8), uint8_t(alloc), 0 }; }
inline Bytes ReadTrackInfo(uint8_t type, uint32_t address, uint16_t alloc = 4096)
{
    return { 0x52, type, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0, uint8_t(alloc >> 8),
        uint8_t(alloc), 0 };
}
inline Bytes SyncCache() { return { 0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0 }; }
inline Bytes CloseTrackSession(uint8_t function, uint8_t track = 0) { return { 0x5B, 0, function, 0, 0, track, 0, 0, 0, 0 }; }
inline Bytes ReserveTrack(uint32_t blocks)
{
    return { 0x53, 0, 0, 0, 0, uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks), 0 };
}
inline Bytes ModeSense10(uint8_t page, uint8_t pc = 0, uint16_t alloc = 4096)
{
    return { 0x5A, 0x08, uint8_t(pc << 6 | page), 0, 0, 0, 0, uint8_t(alloc >> 8), uint8_t(alloc), 0 };
}
inline Bytes ModeSelect10(uint16_t length) { return { 0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0 }; }
inline Bytes TestUnitReady() { return { 0, 0, 0, 0, 0, 0 }; }

// Sets the write parameters page the way a host does: sense page 05h,
// change the named bytes, select it back.
struct WriteParams {
    uint8_t writeType = 1;
    uint8_t trackMode = 4;
    uint8_t blockType = 8;
    bool test = false;
    uint8_t multi = 0; // 0 or 3
    uint8_t sessionFormat = 0;
    uint8_t sub[4] = { 0, 0, 0, 0 };
};

inline Result SetWriteParams(sorvanvr::Device& d, const WriteParams& p)
{
    Result s = Send(d, ModeSense10(0x05), 4096);
    if (!s.good())
        return s;
    Bytes page = s.data;
    std::fill(page.begin(), page.begin() + 8, 0);
    uint8_t* pg = page.data() + 8;
    pg[0] = 0x05;
    pg[2] = uint8_t((pg[2] & 0xE0) | (p.test ? 0x10 : 0) | p.writeType);
    pg[3] = uint8_t(p.multi << 6 | p.trackMode);
    pg[4] = p.blockType;
    pg[8] = p.sessionFormat;
    for (int i = 0; i < 4; ++i)
        pg[48 + i] = p.sub[i];
    page.resize(8 + 2 + pg[1]);
    return SendOut(d, ModeSelect10(uint16_t(page.size())), page);
}

// Blocks of a recognisable pattern: byte i of block n is (n * 7 + i) & 0xFF.
inline Bytes Pattern(int32_t firstBlock, uint32_t blocks, uint32_t blockSize)
{
    Bytes b(size_t(blocks) * blockSize);
    for (uint32_t n = 0; n < blocks; ++n)
        for (uint32_t i = 0; i < blockSize; ++i)
            b[size_t(n) * blockSize + i] = uint8_t((uint32_t(firstBlock + int32_t(n)) * 7 + i) & 0xFF);
    return b;
}

// A drive with a fresh disc in a private directory, the unit attention of
// the load consumed.
class DriveTest : public ::testing::Test {
protected:
    // Also run again by tests that go through several media: each starts
    // with an empty directory.
    void SetUp() override { scratch.Clear(); }
    void TearDown() override { drive.reset(); }
    std::string Path(const std::string& name) const { return scratch.Path(name); }
    sorvanvr::VirtualDrive& Load(sorvanvr::Profile media, int32_t capacity = 0, sorvanvr::DriveKnobs knobs = {})
    {
        // An instant drive unless the test asks for a rate.
        if (knobs.writeSpeedKBps == sorvanvr::DriveKnobs::kMediumWriteSpeed)
            knobs.writeSpeedKBps = 0;
        drive = std::make_unique<sorvanvr::VirtualDrive>(knobs);
        std::string err;
        EXPECT_TRUE(drive->InsertDisc(Path("disc.svd"), media, capacity, &err)) << err;
        Send(*drive, TestUnitReady());
        return *drive;
    }
    // Writes n blocks at the NWA of the open track with the current page.
    Result WriteBlocks(int32_t lba, uint16_t n, uint32_t blockSize) { return SendOut(*drive, Write10(lba, n), Pattern(lba, n, blockSize)); }
    sorvantest::ScratchDir scratch { "sorvanvr-test" };
    const std::filesystem::path dir { scratch.Root() };
    std::unique_ptr<sorvanvr::VirtualDrive> drive;
};

} // namespace vrtest
