#include "scsi/FormatUnitParameterList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using sorvan::FormatUnitParameterList;

struct FieldCase {
    const char* field;
    std::function<void(FormatUnitParameterList&)> set;
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Each field of the list set alone on a zeroed list: the bytes it puts
// where, and nothing else.
TEST(FormatUnitParameterList, EveryFieldLiesAtItsBytePosition)
{
    using namespace sorvan;
    const FieldCase l__Cases[] = {
        { "FOV", [](FormatUnitParameterList& l) { l.flags = FormatOptionsValid; }, 1, { 0x80 } },
        { "IMMED", [](FormatUnitParameterList& l) { l.flags = FormatImmediate; }, 1, { 0x02 } },
        { "descriptor length", [](FormatUnitParameterList& l) { l.descriptorLength.set(FormatDescriptorLength); }, 2, { 0, 8 } },
        { "number of blocks", [](FormatUnitParameterList& l) { l.numberOfBlocks.set(0x00223A70); }, 4, { 0x00, 0x22, 0x3A, 0x70 } },
        { "format type 26h", [](FormatUnitParameterList& l) { l.formatType = FormatTypeByte(FormatTypeDvdPlusRwFull); }, 8, { 0x98 } },
        { "format type 0", [](FormatUnitParameterList& l) { l.formatType = FormatTypeByte(FormatTypeFull); }, 8, { 0x00 } },
        { "block length", [](FormatUnitParameterList& l) { l.typeDependent.set(2048); }, 9, { 0x00, 0x08, 0x00 } },
    };
    for (const FieldCase& c : l__Cases) {
        SCOPED_TRACE(c.field);
        FormatUnitParameterList l__List;
        memset(&l__List, 0, sizeof(l__List));
        c.set(l__List);
        std::vector<uint8_t> l__Expected(sizeof(l__List), 0);
        std::copy(c.bytes.begin(), c.bytes.end(), l__Expected.begin() + static_cast<long>(c.offset));
        const uint8_t* l__Bytes = reinterpret_cast<const uint8_t*>(&l__List);
        EXPECT_EQ(std::vector<uint8_t>(l__Bytes, l__Bytes + sizeof(l__List)), l__Expected);
    }
}

} // namespace
