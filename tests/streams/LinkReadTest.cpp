/*
 * Checks how a chain of CSorvan_File links serves reads and rewinds. A read starts at one link,
 * spills into the following ones when that link runs out, and returns the link from which the
 * caller makes its next request, so the tests carry that pointer from step to step. Links builds
 * chains out of RecordingLink objects, which log the counts they are asked for. The depth counter
 * of RecordingLink is static, so the rewind test resets it before measuring.
 */
#include <gtest/gtest.h>
#include <memory>

#include "StreamTestSupport.h"
#include "streams/CSorvan_MemoryFile.h"

using namespace streamtest;

namespace {

// Links over consecutive slices of one pattern, joined by hand, so that the
// bytes expected from any read are a slice of the pattern too.
struct Links {
    explicit Links(const std::vector<size_t>& p__Sizes)
    {
        size_t l__Total = 0;
        for (size_t s : p__Sizes)
            l__Total += s;
        All = Pattern(l__Total, 7);
        size_t l__Offset = 0;
        for (size_t s : p__Sizes) {
            Items.push_back(std::make_unique<RecordingLink>(Bytes(All.begin() + l__Offset, All.begin() + l__Offset + s)));
            // Items may reallocate as it grows, but the links live on the heap, so the raw
            // pointers given to SetNext() stay valid.
            if (Items.size() > 1)
                Items[Items.size() - 2]->SetNext(Items.back().get());
            l__Offset += s;
        }
    }
    int IndexOf(PCSorvan_File p__Link) const
    {
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].get() == p__Link)
                return static_cast<int>(i);
        return -1;
    }
    Bytes All;
    std::vector<std::unique_ptr<RecordingLink>> Items;
};

struct ReadStep {
    size_t Count;
    int ReturnedLink; // -1: the read runs past the last link
};

struct ReadCase {
    const char* Name;
    std::vector<size_t> Sizes;
    std::vector<ReadStep> Steps;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class LinkRead : public ::testing::TestWithParam<ReadCase> { };

TEST_P(LinkRead, FillsContiguouslyAndReturnsTheLinkOfTheLastByte)
{
    const ReadCase& c = GetParam();
    Links l__Links(c.Sizes);
    PCSorvan_File l__Current = l__Links.Items.front().get();
    size_t l__Offset = 0;
    for (const ReadStep& s : c.Steps) {
        SCOPED_TRACE(l__Offset);
        Bytes l__Buffer(s.Count, 0xEE);
        if (s.ReturnedLink < 0) {
            // With links of { 10, 0, 5 } and 4 bytes already read, a request for 20 finds 11 left,
            // so the message has to report 20 - 11 = 9.
            const size_t l__Left = l__Links.All.size() - l__Offset;
            const CaughtFailure f = Catch([&] { l__Current->Read(s.Count, l__Buffer.data()); });
            EXPECT_EQ(f.status, EN_INTERNAL_ERROR);
            EXPECT_EQ(f.text,
                "CSorvan_File::Read(): m__PCSorvan_File__Next is NULL, remote transfer is " + std::to_string(s.Count - l__Left) + "!!!");
            // What the chain still had is in the buffer and counted.
            EXPECT_TRUE(std::equal(l__Buffer.begin(), l__Buffer.begin() + l__Left, l__Links.All.begin() + l__Offset));
            for (auto& l : l__Links.Items)
                EXPECT_EQ(l->GetPositionInUCHARs(), l->GetSizeInUCHARs());
            // The failed read returned no link to go on from, so such a step has to be the last of
            // its case.
            return;
        }
        l__Current = l__Current->Read(s.Count, l__Buffer.data());
        EXPECT_EQ(l__Links.IndexOf(l__Current), s.ReturnedLink);
        EXPECT_TRUE(std::equal(l__Buffer.begin(), l__Buffer.end(), l__Links.All.begin() + l__Offset));
        l__Offset += s.Count;
    }
}

// In AcrossEmptyLinks the first 5 bytes take 4 from link 0 and 1 from link 3, the next 5 use up
// link 3, and the last 3 pass the empty link 4 to reach link 5. A read that ends exactly at a
// link's end still returns that link, and a zero count does not move on even from there.
INSTANTIATE_TEST_SUITE_P(Table, LinkRead,
    ::testing::Values(ReadCase { "WithinOneLink", { 100 }, { { 10, 0 }, { 90, 0 } } },
        ReadCase { "SpanningTwo", { 10, 5 }, { { 12, 1 }, { 3, 1 }, { 1, -1 } } },
        ReadCase { "ExactlyToTheEndStaysInTheLink", { 10, 5 }, { { 10, 0 }, { 5, 1 } } },
        ReadCase { "AcrossEmptyLinks", { 4, 0, 0, 6, 0, 3 }, { { 5, 3 }, { 5, 3 }, { 3, 5 } } },
        ReadCase { "EmptyFirstLinks", { 0, 0, 7 }, { { 7, 2 } } },
        ReadCase { "ZeroCountStaysPut", { 3, 4 }, { { 0, 0 }, { 3, 0 }, { 0, 0 }, { 4, 1 } } },
        ReadCase { "WholeChainAtOnce", { 1, 2, 3, 4, 5 }, { { 15, 4 } } },
        ReadCase { "PastTheEndFromTheMiddle", { 10, 0, 5 }, { { 4, 0 }, { 20, -1 } } },
        ReadCase { "PastTheEndOfEmptyTail", { 3, 0 }, { { 3, 0 }, { 1, -1 } } }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LinkRead, LinkAtItsEndGetsAZeroByteReadBeforeTheRequestMovesOn)
{
    Links l__Links({ 10, 5 });
    UCHAR b[10];
    PCSorvan_File l__Current = l__Links.Items[0]->Read(10, b);
    ASSERT_EQ(l__Current, l__Links.Items[0].get());
    EXPECT_EQ(l__Current->GetSizeInUCHARs() - l__Current->GetPositionInUCHARs(), 0u);
    l__Current = l__Current->Read(2, b);
    EXPECT_EQ(l__Current, l__Links.Items[1].get());
    // The second request finds the first link used up yet still passes through it with a count of
    // 0, so a RealRead() override has to accept 0.
    EXPECT_EQ(l__Links.Items[0]->Reads, (std::vector<ULONGLONG> { 10, 0 }));
    EXPECT_EQ(l__Links.Items[1]->Reads, (std::vector<ULONGLONG> { 2 }));
}

TEST(LinkRead, ManyEmptyLinksDoNotExhaustTheStack)
{
    // Nesting one call per link would go about 200000 calls deep here, so a read has to move along
    // the chain without that.
    std::vector<size_t> l__Sizes(200000, 0);
    l__Sizes.back() = 1;
    Links l__Links(l__Sizes);
    UCHAR b = 0;
    EXPECT_EQ(l__Links.Items[0]->Read(1, &b), l__Links.Items.back().get());
    EXPECT_EQ(b, l__Links.All[0]);
}

TEST(LinkRead, ALinkThatWritesOnlySomeBytesLeavesZerosNotStaleData)
{
    // Links that do not say they fill the whole request get it cleared
    // first, across the remote transfer too; those that say so are not
    // cleared (their own read puts every byte).
    class Sparse : public CSorvan_File {
    public:
        Sparse(ULONGLONG s, BOOLEAN fills)
            : CSorvan_File(s)
            , Fills(fills)
        {
        }
        void RealRead(ULONGLONG n, PUCHAR b) override
        {
            if (n)
                b[0] = 0x11; // the rest of its bytes untouched
        }
        BOOLEAN RealReadFillsEveryByte() const override { return Fills; }
        BOOLEAN Fills;
    };
    Sparse l__First(3, FALSE), l__Second(4, FALSE), l__Claims(2, TRUE);
    l__First.SetNext(&l__Second);
    l__Second.SetNext(&l__Claims);
    Bytes l__Got(9, 0xA5);
    EXPECT_EQ(l__First.Read(9, l__Got.data()), &l__Claims);
    // The read of 9 is split 3 + 4 + 2 over the links. The last one claims to fill everything, so
    // the byte it leaves alone keeps the caller's 0xA5.
    EXPECT_EQ(l__Got, (Bytes { 0x11, 0, 0, 0x11, 0, 0, 0, 0x11, 0xA5 }));
}

TEST(MemoryFile, ReadsTheCallersBufferWithoutCopyingIt)
{
    Bytes l__Data = Pattern(64);
    CSorvan_MemoryFile l__Link(l__Data.data(), 64);
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 64u);
    EXPECT_EQ(l__Link.GetNext(), nullptr);
    EXPECT_FALSE(l__Link.GetIsAudioStuff());
    EXPECT_FALSE(l__Link.GetIsVideoStuff());
    UCHAR b[32];
    l__Link.Read(32, b);
    l__Data[40] ^= 0xFF; // the link sees the caller's change
    l__Link.Read(32, b);
    // The second read covers bytes 32 to 63, so b[8] is byte 32 + 8 = 40 of the caller's buffer.
    EXPECT_EQ(b[8], l__Data[40]);
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 64u);
}

struct RewindCase {
    size_t Links;
    std::vector<int> Stops; // 1-based link each call returns; 0: NULL
};
void PrintTo(const RewindCase& c, std::ostream* os) { *os << c.Links << " links"; }

class Rewind : public ::testing::TestWithParam<RewindCase> { };

TEST_P(Rewind, BudgetOfSixteenStopsAndResumes)
{
    const RewindCase& c = GetParam();
    Links l__Links(std::vector<size_t>(c.Links, 3));
    UCHAR b[3];
    for (auto& l : l__Links.Items)
        l->Read(3, b);

    PCSorvan_File l__From = l__Links.Items.front().get();
    RecordingLink::s_MaxDepth = 0;
    for (int l__Stop : c.Stops) {
        ASSERT_NE(l__From, nullptr);
        LONG l__Budget = 16;
        // The budget covers 16 links, counting the one the call starts on. From link 1 the call
        // stops at link 16, from there at 16 + 15 = 31, and from 31 a chain of 40 ends before the
        // budget does and gives NULL.
        l__From = l__From->SeekToBeginUnsafe(&l__Budget);
        // IndexOf() gives -1 for NULL, so adding 1 turns a finished rewind into the table's 0.
        EXPECT_EQ(l__Links.IndexOf(l__From) + 1, l__Stop);
        if (l__From) {
            EXPECT_EQ(l__Budget, 0);
        }
    }
    EXPECT_EQ(l__From, nullptr);
    EXPECT_LE(RecordingLink::s_MaxDepth, 16);
    for (auto& l : l__Links.Items)
        EXPECT_EQ(l->GetPositionInUCHARs(), 0u);
}

// With 16 links the budget runs out exactly on the last one, so that link is still returned and a
// second call is needed to get NULL; 15 links finish in one call.
INSTANTIATE_TEST_SUITE_P(Table, Rewind,
    ::testing::Values(RewindCase { 1, { 0 } }, RewindCase { 15, { 0 } }, RewindCase { 16, { 16, 0 } }, RewindCase { 17, { 16, 0 } },
        RewindCase { 40, { 16, 31, 0 } }, RewindCase { 100, { 16, 31, 46, 61, 76, 91, 0 } }),
    [](const auto& info) { return "Links" + std::to_string(info.param.Links); });

} // namespace
