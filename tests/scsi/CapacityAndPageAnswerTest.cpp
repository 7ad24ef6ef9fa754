/*
 * Lays the typed answer records and the capabilities page over hand-written byte arrays and checks
 * that each getter finds its field. Multi-byte fields are big-endian. The arrays belong to the
 * tests and must outlive the records that read them, and the last test also writes through a
 * record to see which byte changes.
 */
#include "scsi/CapacityAnswers.h"
#include "scsi/ModePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace sorvan;

// Answers as drives send them, with every field a distinct value, read back
// through the records: a field placed one byte off reads another's bytes.
TEST(DriveAnswers, BufferCapacityFieldsLieAtTheirBytes)
{
    // The length 10 counts the bytes after the two-byte length field. The 0xEE fillers would show
    // up in any field read from bytes 2 and 3.
    const uint8_t l__Answer[12] = { 0x00, 0x0A, 0xEE, 0xEE, 0x00, 0x20, 0x00, 0x00, 0x00, 0x1F, 0x80, 0x01 };
    const BufferCapacityAnswer& l__Record = BufferCapacityAnswerAt(l__Answer);
    EXPECT_EQ(l__Record.dataLength.get(), 10u);
    EXPECT_EQ(l__Record.bufferLength.get(), 0x00200000u);
    EXPECT_EQ(l__Record.freeBytes.get(), 0x001F8001u);
}

TEST(DriveAnswers, FormatCapacitiesCurrentDescriptorFollowsTheHeader)
{
    // The list length 16 covers two 8-byte descriptors behind the 4-byte header. The second starts
    // with 0x00111111, so taking it for the current one gives a wrong block count.
    const uint8_t l__Answer[20]
        = { 0, 0, 0, 16, 0x00, 0x22, 0x3A, 0x70, 0x02, 0x00, 0x08, 0x00, 0x00, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00, 0x00 };
    const FormatCapacitiesAnswer& l__Record = FormatCapacitiesAnswerAt(l__Answer);
    EXPECT_EQ(l__Record.listLength, 16);
    EXPECT_EQ(l__Record.current.numberOfBlocks.get(), 0x00223A70u);
    EXPECT_EQ(l__Record.current.typeOrFormat & 3, 2);
    EXPECT_EQ(l__Record.current.typeDependent.get(), 2048u);
}

TEST(DriveAnswers, CapabilitiesPageNamesTheBitsAndSpeedsOfItsBytes)
{
    // The page takes 30 bytes, two of header and 0x1C = 28 more; the fields not set below stay
    // zero.
    std::vector<uint8_t> l__Page(32, 0);
    l__Page[0] = 0x2A;
    l__Page[1] = 0x1C;
    l__Page[2] = 0x3B; // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
    l__Page[3] = 0x05; // writes CD-R, test write
    l__Page[4] = 0x80; // BUF
    l__Page[8] = 0x1B;
    l__Page[9] = 0x90; // 7056 kB/s
    l__Page[12] = 0x08;
    l__Page[13] = 0x00; // 2048 KiB
    l__Page[14] = 0x0D;
    l__Page[15] = 0xC8; // 3528
    // One more than the maximum read speed, so that a getter reading the other field's bytes
    // fails.
    l__Page[18] = 0x1B;
    l__Page[19] = 0x91; // 7057
    l__Page[20] = 0x06;
    l__Page[21] = 0xE4; // 1764
    const CapabilitiesPage l__Capabilities(l__Page.data());
    struct Bit {
        UCHAR capability;
        bool reads, writes;
    };
    // One mask serves both the read byte and the write byte. Bit 2 is clear in 0x3B and set in
    // 0x05, hence test write is expected only among the writing abilities.
    const Bit l__Bits[] = {
        { CapabilityCdR, true, true },
        { CapabilityCdRw, true, false },
        { CapabilityTestWrite, false, true },
        { CapabilityDvdRom, true, false },
        { CapabilityDvdR, true, false },
        { CapabilityDvdRam, true, false },
    };
    for (const Bit& b : l__Bits) {
        SCOPED_TRACE(int(b.capability));
        // Converted to bool so that any nonzero result equals true.
        EXPECT_EQ(bool(l__Capabilities.Reads(b.capability)), b.reads);
        EXPECT_EQ(bool(l__Capabilities.Writes(b.capability)), b.writes);
    }
    EXPECT_TRUE(l__Capabilities.BufferUnderrunFreeSupported());
    EXPECT_EQ(l__Capabilities.MaximumReadSpeed(), 7056);
    EXPECT_EQ(l__Capabilities.BufferSizeInUCHARs(), 2048 * 1024);
    EXPECT_EQ(l__Capabilities.CurrentReadSpeed(), 3528);
    EXPECT_EQ(l__Capabilities.MaximumWriteSpeed(), 7057);
    EXPECT_EQ(l__Capabilities.CurrentWriteSpeed(), 1764);
}

TEST(DriveAnswers, BufferUnderrunPageKeepsSupportAndStateApart)
{
    uint8_t l__Page[4] = { 0x30, 0x02, 0x01, 0x00 };
    EXPECT_EQ(BufferUnderrunPageAt(l__Page).supported & 1, 1);
    EXPECT_EQ(BufferUnderrunPageAt(l__Page).enabled & 1, 0);
    // The record is a view of the array, so this assignment must land in byte 3 and leave the
    // support flag in byte 2 alone.
    BufferUnderrunPageAt(l__Page).enabled = 1;
    EXPECT_EQ(l__Page[3], 1);
    EXPECT_EQ(l__Page[2], 1);
}

} // namespace
