#include "scsi/TrackInformationBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "scsi/InformationRecords.h"

namespace {

using sorvan::TrackInformationBlock;

struct FieldCase {
    const char* field;
    std::function<void(TrackInformationBlock&)> set;
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Each field of the block set alone on a zeroed block: the bytes it puts
// where, and nothing else.
TEST(TrackInformationBlock, EveryFieldLiesAtItsBytePosition)
{
    const FieldCase l__Cases[] = {
        { "dataLength", [](TrackInformationBlock& b) { b.dataLength.set(0x0022); }, 0, { 0x00, 0x22 } },
        { "trackNumber", [](TrackInformationBlock& b) { b.trackNumber = 7; }, 2, { 7 } },
        { "sessionNumber", [](TrackInformationBlock& b) { b.sessionNumber = 2; }, 3, { 2 } },
        { "trackFlags", [](TrackInformationBlock& b) { b.trackFlags = 0x34; }, 5, { 0x34 } },
        { "dataFlags", [](TrackInformationBlock& b) { b.dataFlags = 0x41; }, 6, { 0x41 } },
        { "addressFlags", [](TrackInformationBlock& b) { b.addressFlags = 0x03; }, 7, { 0x03 } },
        { "trackStartAddress", [](TrackInformationBlock& b) { b.trackStartAddress.set(0x01020304); }, 8, { 1, 2, 3, 4 } },
        { "nextWritableAddress", [](TrackInformationBlock& b) { b.nextWritableAddress.set(0x00001234); }, 12, { 0, 0, 0x12, 0x34 } },
        { "freeBlocks", [](TrackInformationBlock& b) { b.freeBlocks.set(0x00050000); }, 16, { 0, 5, 0, 0 } },
        { "fixedPacketSize", [](TrackInformationBlock& b) { b.fixedPacketSize.set(16); }, 20, { 0, 0, 0, 16 } },
        { "trackSize", [](TrackInformationBlock& b) { b.trackSize.set(0x0A0B0C0D); }, 24, { 0x0A, 0x0B, 0x0C, 0x0D } },
        { "lastRecordedAddress", [](TrackInformationBlock& b) { b.lastRecordedAddress.set(0xFFFFFF6A); }, 28, { 0xFF, 0xFF, 0xFF, 0x6A } },
        { "trackNumberHigh", [](TrackInformationBlock& b) { b.trackNumberHigh = 1; }, 32, { 1 } },
        { "sessionNumberHigh", [](TrackInformationBlock& b) { b.sessionNumberHigh = 1; }, 33, { 1 } },
    };
    for (const FieldCase& c : l__Cases) {
        SCOPED_TRACE(c.field);
        TrackInformationBlock l__Block;
        memset(&l__Block, 0, sizeof(l__Block));
        c.set(l__Block);
        std::vector<uint8_t> l__Expected(sizeof(l__Block), 0);
        std::copy(c.bytes.begin(), c.bytes.end(), l__Expected.begin() + static_cast<long>(c.offset));
        const uint8_t* l__Bytes = reinterpret_cast<const uint8_t*>(&l__Block);
        EXPECT_EQ(std::vector<uint8_t>(l__Bytes, l__Bytes + sizeof(l__Block)), l__Expected);
    }
}

struct FlagCase {
    const char* flag;
    size_t offset;
    uint8_t byte;
    std::function<uint8_t(const TrackInformationBlock&)> get;
    uint8_t expected;
};

// The bit fields of bytes 5 to 7 read from their bits.
TEST(TrackInformationBlock, FlagsReadFromTheirBits)
{
    const FlagCase l__Cases[] = {
        { "track mode", 5, 0xF4, [](const TrackInformationBlock& b) { return b.TrackMode(); }, 4 },
        { "copy", 5, 0x10, [](const TrackInformationBlock& b) { return b.IsCopy(); }, 1 },
        { "damage", 5, 0x20, [](const TrackInformationBlock& b) { return b.IsDamage(); }, 1 },
        { "data mode", 6, 0xF1, [](const TrackInformationBlock& b) { return b.DataMode(); }, 1 },
        { "fixed packet", 6, 0x10, [](const TrackInformationBlock& b) { return b.IsFixedPacket(); }, 1 },
        { "packet", 6, 0x20, [](const TrackInformationBlock& b) { return b.IsPacket(); }, 1 },
        { "blank", 6, 0x40, [](const TrackInformationBlock& b) { return b.IsBlank(); }, 1 },
        { "reserved track", 6, 0x80, [](const TrackInformationBlock& b) { return b.IsReservedTrack(); }, 1 },
        { "next writable address valid", 7, 0x01, [](const TrackInformationBlock& b) { return b.IsNextWritableAddressValid(); }, 1 },
        { "last recorded address valid is not NWA_V", 7, 0x02,
            [](const TrackInformationBlock& b) { return b.IsNextWritableAddressValid(); }, 0 },
    };
    for (const FlagCase& c : l__Cases) {
        SCOPED_TRACE(c.flag);
        uint8_t l__Answer[36] = {};
        l__Answer[c.offset] = c.byte;
        EXPECT_EQ(c.get(sorvan::TrackInformationBlockOf(l__Answer)), c.expected);
    }
}

// The caller's record and the writers' reading are one parse of one block.
TEST(TrackInformationBlock, TheCallersRecordComesFromTheBlock)
{
    const uint8_t l__Answer[24]
        = { 0, 34, 7, 1, 0, 0x34, 0xF1, 0x01, 0xFF, 0xFF, 0xFF, 0x6A, 0x00, 0x00, 0x12, 0x34, 0x00, 0x05, 0x00, 0x00, 0, 0, 0, 16 };
    TRACK_INFORMATION l__Record;
    memset(&l__Record, 0xEE, sizeof(l__Record));
    sorvan::TrackInformationFromAnswer(l__Answer, &l__Record);
    EXPECT_EQ(l__Record.isValid, 1);
    EXPECT_EQ(l__Record.trackNumber, 7);
    EXPECT_EQ(l__Record.sessionNumber, 1);
    EXPECT_EQ(l__Record.trackMode, 4);
    EXPECT_EQ(l__Record.isCopy, 1);
    EXPECT_EQ(l__Record.isDamage, 1);
    EXPECT_EQ(l__Record.dataMode, 1);
    EXPECT_EQ(l__Record.isFixedPacket, 1);
    EXPECT_EQ(l__Record.isPacket, 1);
    EXPECT_EQ(l__Record.isBlank, 1);
    EXPECT_EQ(l__Record.isReservedTrack, 1);
    EXPECT_EQ(l__Record.isNextWritableAddressValid, 1);
    EXPECT_EQ(l__Record.trackStartAddress, -150);
    EXPECT_EQ(l__Record.nextWritableAddress, 0x1234);
    EXPECT_EQ(l__Record.freeBlocks, 0x50000);
    EXPECT_EQ(l__Record.fixedPacketSize, 16);
}

} // namespace
