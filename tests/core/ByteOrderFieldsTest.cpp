#include "core/ByteOrderFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using sorvan::BE16;
using sorvan::BE24;
using sorvan::BE32;
using sorvan::Both16;
using sorvan::Both32;
using sorvan::LE16;
using sorvan::LE32;
using sorvan::LE64;

template <typename Field> std::vector<uint8_t> BytesOf(uint64_t p__Value)
{
    Field l__Field;
    memset(&l__Field, 0xEE, sizeof(l__Field));
    l__Field.set(static_cast<decltype(l__Field.get())>(p__Value));
    std::vector<uint8_t> l__Bytes(sizeof(l__Field));
    memcpy(l__Bytes.data(), &l__Field, sizeof(l__Field));
    return l__Bytes;
}

template <typename Field> uint64_t ValueOf(const std::vector<uint8_t>& p__Bytes)
{
    Field l__Field;
    EXPECT_EQ(p__Bytes.size(), sizeof(l__Field));
    memcpy(&l__Field, p__Bytes.data(), sizeof(l__Field));
    return l__Field.get();
}

struct FieldCase {
    const char* name;
    uint64_t value;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> (*write)(uint64_t);
    uint64_t (*read)(const std::vector<uint8_t>&);
};

// Every field type of the family, written and read back: the bytes each
// puts on the wire for a value whose bytes all differ.
TEST(ByteOrderFields, EveryFieldTypeLaysOutItsBytes)
{
    const FieldCase l__Cases[] = {
        { "BE16", 0x1234, { 0x12, 0x34 }, BytesOf<BE16>, ValueOf<BE16> },
        { "BE24", 0x123456, { 0x12, 0x34, 0x56 }, BytesOf<BE24>, ValueOf<BE24> },
        { "BE32", 0x12345678, { 0x12, 0x34, 0x56, 0x78 }, BytesOf<BE32>, ValueOf<BE32> },
        { "LE16", 0x1234, { 0x34, 0x12 }, BytesOf<LE16>, ValueOf<LE16> },
        { "LE32", 0x12345678, { 0x78, 0x56, 0x34, 0x12 }, BytesOf<LE32>, ValueOf<LE32> },
        { "LE64", 0x0102030405060708ULL, { 8, 7, 6, 5, 4, 3, 2, 1 }, BytesOf<LE64>, ValueOf<LE64> },
        { "Both16", 0x1234, { 0x34, 0x12, 0x12, 0x34 }, BytesOf<Both16>, ValueOf<Both16> },
        { "Both32", 0x12345678, { 0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78 }, BytesOf<Both32>, ValueOf<Both32> },
        // The top bit survives (signed block addresses are stored this way).
        { "BE32 top bit", 0xFFFFFF6AU, { 0xFF, 0xFF, 0xFF, 0x6A }, BytesOf<BE32>, ValueOf<BE32> },
        { "LE32 top bit", 0x80000001U, { 0x01, 0x00, 0x00, 0x80 }, BytesOf<LE32>, ValueOf<LE32> },
    };
    for (const FieldCase& c : l__Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(c.value), c.bytes);
        EXPECT_EQ(c.read(c.bytes), c.value);
    }
}

// A value wider than the field keeps only its low bytes.
TEST(ByteOrderFields, AWiderValueIsCutToTheField)
{
    EXPECT_EQ(BytesOf<BE16>(0xABCD1234), (std::vector<uint8_t> { 0x12, 0x34 }));
    EXPECT_EQ(BytesOf<BE24>(0xAB123456), (std::vector<uint8_t> { 0x12, 0x34, 0x56 }));
    EXPECT_EQ(BytesOf<Both16>(0x11234), (std::vector<uint8_t> { 0x34, 0x12, 0x12, 0x34 }));
}

// The readers and writers at a position of a buffer agree with the fields
// and touch only the bytes they are given.
TEST(ByteOrderFields, BufferReadersAndWritersTouchOnlyTheirBytes)
{
    uint8_t l__Buffer[8];
    memset(l__Buffer, 0xEE, sizeof(l__Buffer));
    sorvan::WriteBigEndian(l__Buffer + 2, 3, 0xAA123456);
    EXPECT_EQ(std::vector<uint8_t>(l__Buffer, l__Buffer + 8), (std::vector<uint8_t> { 0xEE, 0xEE, 0x12, 0x34, 0x56, 0xEE, 0xEE, 0xEE }));
    EXPECT_EQ(sorvan::ReadBigEndian(l__Buffer + 2, 3), 0x123456u);
    EXPECT_EQ(sorvan::ReadLittleEndian(l__Buffer + 2, 3), 0x563412u);

    memset(l__Buffer, 0xEE, sizeof(l__Buffer));
    sorvan::WriteLittleEndian(l__Buffer + 1, 2, 0xBEEF);
    EXPECT_EQ(std::vector<uint8_t>(l__Buffer, l__Buffer + 4), (std::vector<uint8_t> { 0xEE, 0xEF, 0xBE, 0xEE }));
    EXPECT_EQ(sorvan::ReadLittleEndian(l__Buffer + 1, 2), 0xBEEFu);
    EXPECT_EQ(sorvan::ReadBigEndian(l__Buffer, 0), 0u);
}

static_assert(sorvan::ReadBigEndian(BE32 { { 0, 0, 0x08, 0x00 } }.bytes, 4) == 2048, "usable in constant expressions");

} // namespace
