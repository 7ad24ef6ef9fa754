// The transfer length each command is sent with: what its CDB implies,
// never more than the buffer.

#include <gtest/gtest.h>

#include <vector>

#include "passthrough/ExpectedDataLength.h"

namespace {

// One row of the table below. The buffer size is part of the row because the result depends on it:
// a READ(10) of 31 blocks implies 63488 bytes, but with a buffer of 61440 the expected length is
// 61440.
struct LengthCase {
    const char* what;
    // The size of the vector is passed on as the CDB length, so a row can also describe a
    // truncated CDB. In the last row a 6-byte 43h has no bytes 7 and 8 to take a length from, and
    // the whole buffer is expected.
    std::vector<UCHAR> cdb;
    ULONG buffer;
    // For READ CD this is blocks times the sum of the selected parts. Three raw sectors with raw
    // P-W give 3 * (2352 + 96) = 7344; Q adds 16 to 2352 for 2368; C2 adds 294 for 2646, and the
    // block error bytes 2 more for 2648. For the MSF form the end address is exclusive, so 0:2:0
    // to 0:2:2 is 2 sectors, or 4704 bytes.
    ULONG expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LengthCase. Without it a failing row would be shown as raw bytes instead of its description.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

// No state is needed; the class only ties the parameter type to the suite name that
// INSTANTIATE_TEST_SUITE_P refers to.
class ExpectedDataLengthOf : public ::testing::TestWithParam<LengthCase> { };

// Runs once per row, so a wrong length in one row does not keep the others from being checked. A
// new command is covered by adding a row, with no change here.
TEST_P(ExpectedDataLengthOf, IsWhatTheCdbImpliesCappedByTheBuffer)
{
    const LengthCase& c = GetParam();
    // Huge block counts must end at the buffer size as well: FFFFFFh blocks of 2352 bytes do not
    // fit in 32 bits, and the expected length is still 61440.
    EXPECT_EQ(ExpectedDataLength(c.cdb.data(), UCHAR(c.cdb.size()), c.buffer), c.expected);
}

// READ CD byte 9: 80h sync, 20h header, 40h sub-header, 60h both, 10h user
// data, 08h EDC/ECC, 02h C2, 04h C2 and block error bits; byte 10: 1 raw
// P-W, 2 Q, 4 R-W. Byte 1 bits 2-4: the expected sector type.
INSTANTIATE_TEST_SUITE_P(Commands, ExpectedDataLengthOf,
    ::testing::Values(LengthCase { "READ(10) of one block, 30-block buffer", { 0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0 }, 61440, 2048 },
        LengthCase { "READ(10) of 30 blocks", { 0x28, 0, 0, 0, 0, 0, 0, 0, 30, 0 }, 61440, 61440 },
        LengthCase { "READ(10) beyond the buffer", { 0x28, 0, 0, 0, 0, 0, 0, 0, 31, 0 }, 61440, 61440 },
        LengthCase { "READ(10) of no block", { 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 61440, 0 },
        LengthCase { "READ(12) of two blocks", { 0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0 }, 61440, 4096 },
        LengthCase { "READ(12) of 4G blocks", { 0xA8, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0 }, 61440, 61440 },
        LengthCase { "READ CD, any type, user data", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0 }, 61440, 2352 },
        LengthCase { "READ CD, raw with raw P-W", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 3, 0xF8, 1, 0 }, 61440, 3 * 2448 },
        LengthCase { "READ CD, raw with Q", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 2, 0 }, 61440, 2368 },
        LengthCase { "READ CD, raw with C2", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xFA, 0, 0 }, 61440, 2646 },
        LengthCase { "READ CD, raw with C2 and block errors", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xFC, 0, 0 }, 61440, 2648 },
        LengthCase { "READ CD, Mode 1 user data", { 0xBE, 2 << 2, 0, 0, 0, 0, 0, 0, 26, 0x10, 0, 0 }, 61440, 26 * 2048 },
        LengthCase { "READ CD, Mode 1 header and user data", { 0xBE, 2 << 2, 0, 0, 0, 0, 0, 0, 1, 0x30, 0, 0 }, 61440, 2052 },
        LengthCase { "READ CD, Mode 2 formless user data", { 0xBE, 3 << 2, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0 }, 61440, 2336 },
        LengthCase { "READ CD, Form 1 sub-header and user data", { 0xBE, 4 << 2, 0, 0, 0, 0, 0, 0, 1, 0x50, 0, 0 }, 61440, 2056 },
        LengthCase { "READ CD, Form 2 user data and EDC", { 0xBE, 5 << 2, 0, 0, 0, 0, 0, 0, 1, 0x18, 0, 0 }, 61440, 2328 },
        LengthCase { "READ CD, CD-DA", { 0xBE, 1 << 2, 0, 0, 0, 0, 0, 0, 2, 0x10, 0, 0 }, 61440, 4704 },
        LengthCase { "READ CD, sub-channel only", { 0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 1, 0 }, 61440, 96 },
        LengthCase { "READ CD, 16M blocks", { 0xBE, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x10, 0, 0 }, 61440, 61440 },
        LengthCase { "READ CD MSF, two sectors", { 0xB9, 0, 0, 0, 2, 0, 0, 2, 2, 0x10, 0, 0 }, 61440, 4704 },
        LengthCase { "INQUIRY", { 0x12, 0, 0, 0, 36, 0 }, 96, 36 }, LengthCase { "MODE SENSE(6)", { 0x1A, 8, 0x2A, 0, 0xFF, 0 }, 96, 96 },
        LengthCase { "REQUEST SENSE", { 0x03, 0, 0, 0, 18, 0 }, 96, 18 },
        LengthCase { "READ CAPACITY", { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 4096, 8 },
        LengthCase { "READ TOC", { 0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0 }, 4096, 804 },
        LengthCase { "READ DISC INFORMATION", { 0x51, 0, 0, 0, 0, 0, 0, 0x10, 0, 0 }, 4096, 4096 },
        LengthCase { "READ TRACK INFORMATION", { 0x52, 1, 0, 0, 0, 1, 0, 0, 36, 0 }, 4096, 36 },
        LengthCase { "GET CONFIGURATION", { 0x46, 2, 0, 0x2D, 0, 0, 0, 0, 16, 0 }, 4096, 16 },
        LengthCase { "MODE SENSE(10)", { 0x5A, 8, 5, 0, 0, 0, 0, 0, 60, 0 }, 4096, 60 },
        LengthCase { "MODE SELECT(10)", { 0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0 }, 4096, 60 },
        LengthCase { "READ BUFFER CAPACITY", { 0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0 }, 4096, 12 },
        LengthCase { "SEND CUE SHEET", { 0x5D, 0, 0, 0, 0, 0, 0, 0, 40, 0 }, 4096, 40 },
        LengthCase { "READ DVD STRUCTURE", { 0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0 }, 4096, 2052 },
        LengthCase { "READ DVD STRUCTURE beyond the buffer", { 0xAD, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0 }, 4096, 4096 },
        LengthCase { "TEST UNIT READY", { 0x00, 0, 0, 0, 0, 0 }, 4096, 0 },
        LengthCase { "SYNCHRONIZE CACHE", { 0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0 }, 4096, 0 },
        LengthCase { "WRITE(10): the buffer", { 0x2A, 0, 0, 0, 0, 0, 0, 0, 30, 0 }, 61440, 61440 },
        LengthCase { "an unknown command: the buffer", { 0xC7, 0, 0, 0, 0, 0 }, 512, 512 },
        LengthCase { "a CDB too short for its length field", { 0x43, 0, 0, 0, 0, 0 }, 512, 512 }));

} // namespace
