// The Mode 2 Form 1 presentation of an image builder: 2048-byte sectors of
// the wrapped stream read as 2336-byte sectors with a zero sub-header
// twice, the data, and room for EDC/ECC left zero; the wrapped builder's
// own read position does not move.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "mastering/CSorvan_XADATATrack.h"
#include "streams/CSorvan_MemoryFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 13 + seed + i / 2048);
    return b;
}

// Sector i as the wrapper presents it.
Bytes Presented(const Bytes& user, size_t sector)
{
    Bytes s(2336, 0);
    std::copy(user.begin() + long(sector * 2048), user.begin() + long(sector * 2048 + 2048), s.begin() + 8);
    return s;
}

class XADATATrack : public ::testing::Test {
protected:
    // Two links: 40 sectors and 3 sectors plus 100 bytes.
    XADATATrack()
        : first(Pattern(40 * 2048, 1))
        , second(Pattern(3 * 2048 + 100, 2))
        , firstLink(first.data(), first.size())
        , secondLink(second.data(), second.size())
        , tree(nullptr, 0, FALSE, FALSE)
    {
        tree.AddChainTail(&firstLink);
        tree.AddChainTail(&secondLink);
        tree.SeekToBegin(); // as a built image stands
        all = first;
        all.insert(all.end(), second.begin(), second.end());
    }
    Bytes first, second, all;
    CSorvan_MemoryFile firstLink, secondLink;
    CSorvan_ISO9660FileTree tree;
};

TEST_F(XADATATrack, SizeCountsWholeSectorsAs2336)
{
    CSorvan_XADATATrack wrapper(&tree);
    ULONGLONG size = 0;
    EXPECT_EQ(*wrapper.GetSizeInUCHARs(&size), 43u * 2336);
    EXPECT_EQ(*tree.GetSizeInUCHARs(&size), 43u * 2048 + 100) << "the wrapped size is unchanged";
}

TEST_F(XADATATrack, SectorsReadAsMode2WithAZeroSubHeader)
{
    const PCSorvan_File before = tree.GetLastTouched();
    CSorvan_XADATATrack wrapper(&tree);
    // 26 sectors (what the writer asks for), then 17 (across the two
    // links), then a count with a remainder that is ignored.
    Bytes got(43 * 2336, 0xEE);
    wrapper.Read(26 * 2336, got.data());
    wrapper.Read(16 * 2336 + 100, got.data() + 26 * 2336);
    EXPECT_EQ(got[42 * 2336], 0xEE) << "the remainder of a count is not read";
    wrapper.Read(2336, got.data() + 42 * 2336);
    for (size_t i = 0; i < 43; ++i)
        ASSERT_EQ(Bytes(got.begin() + long(i * 2336), got.begin() + long(i * 2336 + 2336)), Presented(all, i)) << i;
    EXPECT_EQ(tree.GetLastTouched(), before) << "the wrapped builder's own position";
}

// A read of more sectors than the work buffer holds (30) is cut into
// reads of the wrapped stream it can hold.
TEST_F(XADATATrack, LongReadsGoThroughTheWorkBufferInTurns)
{
    CSorvan_XADATATrack wrapper(&tree);
    Bytes got(40 * 2336);
    wrapper.Read(got.size(), got.data());
    for (size_t i = 0; i < 40; ++i)
        ASSERT_EQ(Bytes(got.begin() + long(i * 2336), got.begin() + long(i * 2336 + 2336)), Presented(all, i)) << i;
}

TEST(XADATATrackPresentation, SubHeaderTwiceThenTheData)
{
    const Bytes user = Pattern(2 * 2048, 3);
    const uint8_t subHeader[4] = { 0x01, 0x02, 0x08, 0x00 };
    Bytes out(2 * 2336, 0);
    CSorvan_XADATATrack::PresentSectors(user.data(), 2, subHeader, out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes { 0x01, 0x02, 0x08, 0x00, 0x01, 0x02, 0x08, 0x00 }));
    EXPECT_EQ(Bytes(out.begin() + 2336 + 8, out.begin() + 2336 + 2056), Bytes(user.begin() + 2048, user.end()));
    EXPECT_EQ(Bytes(out.begin() + 2056, out.begin() + 2336), Bytes(280, 0));
}

} // namespace
