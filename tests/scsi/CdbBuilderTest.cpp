// Every command's CDB, byte for byte, from its builder.

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "scsi/ScsiCommandBuilders.h"

namespace {

using sorvan::DataDirection;
namespace cdb = sorvan::cdb;

struct CdbCase {
    const char* what;
    CSorvan_Cdb built;
    std::vector<uint8_t> expected;
    DataDirection direction;
};

void PrintTo(const CdbCase& c, std::ostream* os) { *os << c.what; }

std::vector<uint8_t> BytesOf(const CSorvan_Cdb& c) { return std::vector<uint8_t>(c.Bytes(), c.Bytes() + c.Length()); }

class CdbBuilder : public ::testing::TestWithParam<CdbCase> { };

TEST_P(CdbBuilder, ProducesTheExpectedBytes)
{
    const CdbCase& c = GetParam();
    EXPECT_EQ(BytesOf(c.built), c.expected) << c.what;
    EXPECT_EQ(c.built.Direction(), c.direction) << c.what;
    // Nothing beyond the CDB's length is ever set.
    for (int i = c.built.Length(); i < 16; ++i)
        EXPECT_EQ(c.built.Bytes()[i], 0) << c.what << " byte " << i;
}

constexpr DataDirection None = DataDirection::None;
constexpr DataDirection In = DataDirection::In;
constexpr DataDirection Out = DataDirection::Out;

const CdbCase kCases[] = {
    // Commands of any SCSI device.
    { "TEST UNIT READY", cdb::TestUnitReady(0), { 0x00, 0, 0, 0, 0, 0 }, None },
    { "TEST UNIT READY, LUN 1", cdb::TestUnitReady(1), { 0x00, 0x20, 0, 0, 0, 0 }, None },
    { "eject", cdb::StartStopUnit(0, 0, 1, 0), { 0x1B, 0, 0, 0, 0x02, 0 }, None },
    { "load, immediate", cdb::StartStopUnit(0, 1, 1, 1), { 0x1B, 0x01, 0, 0, 0x03, 0 }, None },
    { "START STOP UNIT keeps LUN and IMMED apart", cdb::StartStopUnit(7, 1, 0, 0), { 0x1B, 0xE1, 0, 0, 0, 0 }, None },
    { "INQUIRY 96", cdb::Inquiry(0, 96), { 0x12, 0, 0, 0, 0x60, 0 }, In },
    { "INQUIRY length cut to one byte", cdb::Inquiry(0, 0x1FF), { 0x12, 0, 0, 0, 0xFF, 0 }, In },
    { "READ CAPACITY", cdb::ReadCapacity(0), { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, In },
    { "READ FORMAT CAPACITIES", cdb::ReadFormatCapacities(0, 4096), { 0x23, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "READ FORMAT CAPACITIES carries no LUN", cdb::ReadFormatCapacities(3, 12), { 0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, In },
    { "READ(10) of 30 blocks at 12345h", cdb::Read10(0, 0x00012345, 30), { 0x28, 0, 0x00, 0x01, 0x23, 0x45, 0, 0x00, 0x1E, 0 }, In },
    { "READ(10) at the top of the address range", cdb::Read10(0, 0xFFFFFFFF, 0xFFFF), { 0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0 },
        In },
    { "MODE SENSE(10) of page 2Ah", cdb::ModeSense10(0, 4096, 0x2A, 0), { 0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "MODE SENSE(10) of default page 5", cdb::ModeSense10(0, 4096, 0x05, 2), { 0x5A, 0x08, 0x85, 0, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "MODE SENSE(10) page code cut to 6 bits", cdb::ModeSense10(0, 8, 0xFF, 0), { 0x5A, 0x08, 0x3F, 0, 0, 0, 0, 0, 8, 0 }, In },
    { "MODE SELECT(10)", cdb::ModeSelect10(0, 60), { 0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0 }, Out },
    { "MODE SELECT(10), LUN 2", cdb::ModeSelect10(2, 0x109), { 0x55, 0x50, 0, 0, 0, 0, 0, 0x01, 0x09, 0 }, Out },

    // CD/DVD reading.
    { "READ TOC full, MSF", cdb::ReadTocPmaAtip(0, 16384, 1, 2, 0), { 0x43, 0x02, 0x02, 0, 0, 0, 0, 0x40, 0x00, 0 }, In },
    { "READ TOC format cut to 4 bits", cdb::ReadTocPmaAtip(0, 12, 0, 0x15, 3), { 0x43, 0, 0x05, 0, 0, 0, 3, 0, 12, 0 }, In },
    { "READ DISC INFORMATION", cdb::ReadDiscInformation(0, 4096), { 0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "READ TRACK INFORMATION by number", cdb::ReadTrackInformation(0, 4096, 1, 2), { 0x52, 0x01, 0, 0, 0, 2, 0, 0x10, 0x00, 0 }, In },
    { "READ TRACK INFORMATION by LBA", cdb::ReadTrackInformation(0, 28, 0, 0x01020304), { 0x52, 0, 1, 2, 3, 4, 0, 0, 28, 0 }, In },
    { "READ DVD STRUCTURE physical", cdb::ReadDvdStructure(0, 4096, 0, 0, 0, 0), { 0xAD, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0 }, In },
    { "READ DVD STRUCTURE fields", cdb::ReadDvdStructure(0, 0x0804, 0x11223344, 1, 0x0E, 3),
        { 0xAD, 0, 0x11, 0x22, 0x33, 0x44, 1, 0x0E, 0x08, 0x04, 0xC0, 0 }, In },
    { "READ CD raw with formatted Q", cdb::ReadCd(0, 0x10, 1, 0, 1, 1, 3, 1, 2), { 0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0xF8, 0x02, 0 }, In },
    { "READ CD sector type and 24-bit count", cdb::ReadCd(5, 0xFFFFFF6A, 0x123456, 2, 0, 0, 0, 0, 1),
        { 0xBE, 0x14, 0xFF, 0xFF, 0xFF, 0x6A, 0x12, 0x34, 0x56, 0x04, 0x01, 0 }, In },
    { "READ CD header only", cdb::ReadCd(0, 0, 1, 0, 0, 0, 3, 1, 0), { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xE0, 0, 0 }, In },
    { "GET CONFIGURATION current profile", cdb::GetConfiguration(0, 2, 0, 4096), { 0x46, 0x02, 0, 0, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "GET CONFIGURATION DVD+R feature", cdb::GetConfiguration(0, 2, 0x2B, 4096), { 0x46, 0x02, 0, 0x2B, 0, 0, 0, 0x10, 0x00, 0 }, In },
    { "GET CONFIGURATION length keeps its low 16 bits", cdb::GetConfiguration(0, 1, 0x0102, 0x12345),
        { 0x46, 0x01, 0x01, 0x02, 0, 0, 0, 0x23, 0x45, 0 }, In },
    { "SET CD SPEED", cdb::SetCdSpeed(0x1B90, 0xFFFF), { 0xBB, 0, 0x1B, 0x90, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 }, None },
    { "PREVENT MEDIUM REMOVAL", cdb::PreventAllowMediumRemoval(0, 1), { 0x1E, 0, 0, 0, 1, 0 }, None },
    { "ALLOW MEDIUM REMOVAL", cdb::PreventAllowMediumRemoval(0, 0), { 0x1E, 0, 0, 0, 0, 0 }, None },

    // Writing.
    { "WRITE(10)", cdb::Write10(0x00000096, 26), { 0x2A, 0, 0, 0, 0, 0x96, 0, 0, 26, 0 }, Out },
    { "SYNCHRONIZE CACHE immediate", cdb::SynchronizeCache(1, 0, 0), { 0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0 }, None },
    { "SYNCHRONIZE CACHE waiting", cdb::SynchronizeCache(0, 0x10, 0x20), { 0x35, 0, 0, 0, 0, 0x10, 0, 0, 0x20, 0 }, None },
    { "CLOSE SESSION immediate", cdb::CloseTrackSession(1, 0, 1, 0, 0), { 0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0 }, None },
    { "CLOSE TRACK 1", cdb::CloseTrackSession(1, 1, 0, 0, 1), { 0x5B, 0x01, 0x01, 0, 0, 1, 0, 0, 0, 0 }, None },
    { "CLOSE DVD+R third state", cdb::CloseTrackSession(1, 1, 0, 1, 0), { 0x5B, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0 }, None },
    { "RESERVE TRACK", cdb::ReserveTrack(0x00112233), { 0x53, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0x33, 0 }, None },
    { "SEND CUE SHEET 24-bit length", cdb::SendCueSheet(0x012345), { 0x5D, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0 }, Out },
    { "READ BUFFER CAPACITY", cdb::ReadBufferCapacity(12), { 0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, In },
    { "SEND OPC INFORMATION", cdb::SendOpcInformation(0, 1), { 0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0 }, Out },
    { "BLANK minimal, immediate", cdb::Blank(1, 0, 1), { 0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, None },
    { "BLANK type cut to 3 bits", cdb::Blank(0x0F, 0x000000FF, 0), { 0xA1, 0x07, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0 }, None },
    { "FORMAT UNIT with format data", cdb::FormatUnit(0, 1, 0, 1, 0), { 0x04, 0x11, 0, 0, 0, 0 }, Out },
    { "FORMAT UNIT every field", cdb::FormatUnit(1, 7, 1, 1, 0xABCD), { 0x04, 0x3F, 0, 0xAB, 0xCD, 0 }, Out },
};

INSTANTIATE_TEST_SUITE_P(AllCommands, CdbBuilder, ::testing::ValuesIn(kCases));

TEST(ScsiCommandTable, EveryCommandHasOneRowWithItsShape)
{
    struct Shape {
        uint8_t opcode;
        uint8_t length;
        DataDirection direction;
    };
    const Shape shapes[] = { { 0x00, 6, None }, { 0x04, 6, Out }, { 0x12, 6, In }, { 0x1B, 6, None }, { 0x1E, 6, None }, { 0x23, 10, In },
        { 0x25, 10, In }, { 0x28, 10, In }, { 0x2A, 10, Out }, { 0x35, 10, None }, { 0x43, 10, In }, { 0x46, 10, In }, { 0x51, 10, In },
        { 0x52, 10, In }, { 0x53, 10, None }, { 0x54, 10, Out }, { 0x55, 10, Out }, { 0x5A, 10, In }, { 0x5B, 10, None }, { 0x5C, 10, In },
        { 0x5D, 10, Out }, { 0xA1, 12, None }, { 0xAD, 12, In }, { 0xBB, 12, None }, { 0xBE, 12, In } };
    EXPECT_EQ(std::size(sorvan::ScsiCommandTable), std::size(shapes));
    for (const Shape& s : shapes) {
        const sorvan::ScsiCommandDescription* row = sorvan::FindScsiCommand(s.opcode);
        ASSERT_NE(row, nullptr) << std::hex << int(s.opcode);
        EXPECT_EQ(row->m__UCHAR__CdbLength, s.length) << row->m__PCSTR__Name;
        EXPECT_EQ(row->m__Direction, s.direction) << row->m__PCSTR__Name;
    }
    EXPECT_EQ(sorvan::FindScsiCommand(0x08), nullptr);
}

// The builders are usable in constant expressions: a wrong field position
// would show here at compile time.
static_assert(cdb::Read10(0, 0x00012345, 30)[8] == 0x1E);
static_assert(cdb::ModeSense10(0, 4096, 0x2A, 0)[7] == 0x10);

} // namespace
