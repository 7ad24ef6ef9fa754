#include "device/WriteParametersPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using sorvan::WriteParametersPage;

struct FieldCase {
    const char* field;
    std::function<void(WriteParametersPage&)> set;
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Each field (and each bit group the library sets) alone on a zeroed page:
// the bytes it puts where, and nothing else.
TEST(WriteParametersPage, EveryFieldLiesAtItsBytePosition)
{
    using namespace sorvan;
    const FieldCase l__Cases[] = {
        { "page code", [](WriteParametersPage& p) { p.pageCode = 0x05; }, 0, { 0x05 } },
        { "page length", [](WriteParametersPage& p) { p.pageLength = 0x32; }, 1, { 0x32 } },
        { "write type", [](WriteParametersPage& p) { SetWriteParametersBits(p.writeTypeFlags, WriteTypeBits, 0x12); }, 2, { 0x02 } },
        { "test write", [](WriteParametersPage& p) { SetWriteParametersBits(p.writeTypeFlags, TestWriteBit, 1); }, 2, { 0x10 } },
        { "LS_V", [](WriteParametersPage& p) { SetWriteParametersBits(p.writeTypeFlags, LinkSizeValidBit, 1); }, 2, { 0x20 } },
        { "BUFE", [](WriteParametersPage& p) { SetWriteParametersBits(p.writeTypeFlags, BufeBit, 1); }, 2, { 0x40 } },
        { "track mode", [](WriteParametersPage& p) { SetWriteParametersBits(p.trackModeFlags, TrackModeBits, 5); }, 3, { 0x05 } },
        { "multi-session",
            [](WriteParametersPage& p) { SetWriteParametersBits(p.trackModeFlags, MultiSessionBits, MultiSessionNextAllowed); }, 3,
            { 0xC0 } },
        { "data block type", [](WriteParametersPage& p) { SetWriteParametersBits(p.dataBlockType, DataBlockTypeBits, 10); }, 4, { 0x0A } },
        { "link size", [](WriteParametersPage& p) { p.linkSize = WriteParametersLinkSize; }, 5, { 16 } },
        { "application code", [](WriteParametersPage& p) { p.applicationCode = 0x3F; }, 7, { 0x3F } },
        { "session format", [](WriteParametersPage& p) { p.sessionFormat = 0x20; }, 8, { 0x20 } },
        { "packet size", [](WriteParametersPage& p) { p.packetSize.set(0x00000010); }, 10, { 0, 0, 0, 0x10 } },
        { "audio pause length", [](WriteParametersPage& p) { p.audioPauseLength.set(150); }, 14, { 0, 150 } },
        { "media catalog number", [](WriteParametersPage& p) { p.mediaCatalogNumber[0] = 0x80; }, 16, { 0x80 } },
        { "ISRC", [](WriteParametersPage& p) { p.isrc[15] = 0x55; }, 47, { 0x55 } },
        { "sub-header", [](WriteParametersPage& p) { memcpy(p.subHeader, "\x11\x22\x33\x44", 4); }, 48, { 0x11, 0x22, 0x33, 0x44 } },
    };
    for (const FieldCase& c : l__Cases) {
        SCOPED_TRACE(c.field);
        WriteParametersPage l__Page;
        memset(&l__Page, 0, sizeof(l__Page));
        c.set(l__Page);
        std::vector<uint8_t> l__Expected(sizeof(l__Page), 0);
        std::copy(c.bytes.begin(), c.bytes.end(), l__Expected.begin() + static_cast<long>(c.offset));
        const uint8_t* l__Bytes = reinterpret_cast<const uint8_t*>(&l__Page);
        EXPECT_EQ(std::vector<uint8_t>(l__Bytes, l__Bytes + sizeof(l__Page)), l__Expected);
    }
}

// Setting a bit group keeps the other bits of its byte, and reads back.
TEST(WriteParametersPage, BitGroupsKeepTheRestOfTheirByte)
{
    using namespace sorvan;
    uint8_t l__Byte = 0xFF;
    SetWriteParametersBits(l__Byte, MultiSessionBits, 0);
    EXPECT_EQ(l__Byte, 0x3F);
    SetWriteParametersBits(l__Byte, TrackModeBits, 4);
    EXPECT_EQ(l__Byte, 0x34) << "copy and FP kept";
    EXPECT_EQ(WriteParametersBitsOf(0x72, BufeBit), 1);
    EXPECT_EQ(WriteParametersBitsOf(0x72, WriteTypeBits), 2);
    EXPECT_EQ(WriteParametersBitsOf(0xC5, MultiSessionBits), 3);
}

} // namespace
