/*
 * Joins memory links and small test links into chains and checks that reads run across link
 * borders in order, that a rewind returns to the head and that the current link follows the reads.
 * The tests own the links; a chain only joins them through their next pointers, so links must
 * outlive its use and keep those pointers after it is gone. Refused calls are checked for their
 * text and for leaving the chain as it was. The last test reads one chain from four threads at
 * once.
 */
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "StreamTestSupport.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_MemoryFile.h"

using namespace streamtest;

namespace {

TEST(FileChain, TenAndFiveBytes)
{
    const Bytes l__Ten = Pattern(10, 1), l__Five = Pattern(5, 2);
    CSorvan_MemoryFile a(l__Ten.data(), 10), b(l__Five.data(), 5);
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&a);
    l__Chain.AddChainTail(&b);
    ULONGLONG l__Size = 0;
    // The size is written through the pointer, and the same pointer is returned so that a caller
    // can use the result in place.
    EXPECT_EQ(l__Chain.GetSizeInUCHARs(&l__Size), &l__Size);
    EXPECT_EQ(l__Size, 15u);
    l__Chain.SeekToBegin();
    EXPECT_EQ(l__Chain.GetLastTouched(), &a);

    UCHAR l__Buffer[12];
    // Crosses the border: ten bytes come from a and two from b, which leaves b as the current link
    // with three bytes to go.
    l__Chain.Read(12, l__Buffer);
    EXPECT_TRUE(std::equal(l__Ten.begin(), l__Ten.end(), l__Buffer));
    EXPECT_EQ(l__Buffer[10], l__Five[0]);
    EXPECT_EQ(l__Buffer[11], l__Five[1]);
    EXPECT_EQ(l__Chain.GetLastTouched(), &b);

    l__Chain.Read(3, l__Buffer);
    EXPECT_TRUE(std::equal(l__Five.begin() + 2, l__Five.end(), l__Buffer));

    // All 15 bytes are gone and b has no next link. The 1 in the text is the number of bytes that
    // still had to come from there.
    const CaughtFailure f = Catch([&] { l__Chain.Read(1, l__Buffer); });
    EXPECT_EQ(f.status, EN_INTERNAL_ERROR);
    EXPECT_EQ(f.text, "CSorvan_File::Read(): m__PCSorvan_File__Next is NULL, remote transfer is 1!!!");
    EXPECT_EQ(l__Chain.GetLastTouched(), &b) << "a failed read leaves the current link";
    // The size is that of the whole chain, not of what is left to read.
    EXPECT_EQ(*l__Chain.GetSizeInUCHARs(&l__Size), 15u);

    // Still usable: rewind and read it all again.
    l__Chain.SeekToBegin();
    UCHAR l__All[15];
    l__Chain.Read(15, l__All);
    EXPECT_TRUE(std::equal(l__Ten.begin(), l__Ten.end(), l__All));
    EXPECT_TRUE(std::equal(l__Five.begin(), l__Five.end(), l__All + 10));
}

TEST(FileChain, HundredLinksRewoundWholeReadIdenticallyAgain)
{
    std::vector<Bytes> l__Data;
    std::vector<std::unique_ptr<RecordingLink>> l__Links;
    CSorvan_FileChain l__Chain;
    ULONGLONG l__Total = 0;
    for (int i = 0; i < 100; ++i) {
        // Links 3, 10, 17 and so on are empty; reads and rewinds have to pass through them without
        // stopping. The others hold 10 + i bytes.
        l__Data.push_back(Pattern(i % 7 == 3 ? 0 : 10 + i, i));
        l__Links.push_back(std::make_unique<RecordingLink>(l__Data.back()));
        l__Chain.AddChainTail(l__Links.back().get());
        l__Total += l__Data.back().size();
    }
    ULONGLONG l__Size = 0;
    EXPECT_EQ(*l__Chain.GetSizeInUCHARs(&l__Size), l__Total);

    // The depth is a static shared by all recording links, so what earlier tests left in it must
    // be cleared.
    RecordingLink::s_MaxDepth = 0;
    l__Chain.SeekToBegin();
    Bytes l__First(l__Total);
    // The total is 5131, so this reads 1710 bytes and the next call the other 3421; the split also
    // tests going on from the middle of the chain.
    l__Chain.Read(l__Total / 3, l__First.data());
    l__Chain.Read(l__Total - l__Total / 3, l__First.data() + l__Total / 3);

    l__Chain.SeekToBegin();
    // A hundred links are rewound without nesting deeper than 16 calls, so stack use does not grow
    // with the length of the chain.
    EXPECT_LE(RecordingLink::s_MaxDepth, 16);
    for (auto& l : l__Links)
        EXPECT_GE(l->Rewinds, 2) << "every link is rewound by each SeekToBegin";
    Bytes l__Second(l__Total);
    l__Chain.Read(l__Total, l__Second.data());
    EXPECT_EQ(l__First, l__Second);

    Bytes l__Expected;
    for (auto& d : l__Data)
        l__Expected.insert(l__Expected.end(), d.begin(), d.end());
    // The order of the links is checked here; the comparison of the two passes shows only that
    // they agree.
    EXPECT_EQ(l__First, l__Expected);
}

TEST(FileChain, HeadAddedLastIsReadyToReadWithoutRewind)
{
    const Bytes l__Files = Pattern(8, 3), l__Structures = Pattern(4, 4);
    // f1 and f2 split the eight file bytes into 5 and 3, so the expected stream is the four bytes
    // of h followed by l__Files unbroken.
    CSorvan_MemoryFile f1(l__Files.data(), 5), f2(l__Files.data() + 5, 3), h(l__Structures.data(), 4);
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&f1);
    l__Chain.AddChainTail(&f2);
    // A new head becomes the current link at once, so the read below starts with h although both
    // tails were added first.
    l__Chain.AddChainHead(&h);
    EXPECT_EQ(l__Chain.GetHead(), &h);
    EXPECT_EQ(l__Chain.GetLastTouched(), &h);
    UCHAR b[12];
    l__Chain.Read(12, b);
    EXPECT_TRUE(std::equal(l__Structures.begin(), l__Structures.end(), b));
    EXPECT_TRUE(std::equal(l__Files.begin(), l__Files.end(), b + 4));
}

TEST(FileChain, TailAddedWhenTheCurrentLinkIsNotTheTailGoesToTheEnd)
{
    const Bytes d = Pattern(40, 12);
    // All links are windows on one pattern, in the order f1, f2, h, f3, g1, g2, g3, so an expected
    // stream can be written as offsets into d.
    CSorvan_MemoryFile f1(d.data(), 5), f2(d.data() + 5, 5), h(d.data() + 10, 5), f3(d.data() + 15, 5);
    CSorvan_MemoryFile g1(d.data() + 20, 10), g2(d.data() + 30, 5), g3(d.data() + 35, 5);
    // ReadFirst is the number of bytes that Build has already consumed; Expected is what the chain
    // must still deliver after it.
    struct Case {
        const char* Name;
        std::function<void(CSorvan_FileChain&)> Build;
        size_t ReadFirst;
        Bytes Expected;
    };
    // Joins (offset, count) pairs of d: { 10, 5 }, { 0, 10 }, { 15, 5 } gives h, then f1 and f2,
    // then f3.
    auto Slice = [&](std::initializer_list<std::pair<size_t, size_t>> p__Parts) {
        Bytes b;
        for (auto [l__From, l__Count] : p__Parts)
            b.insert(b.end(), d.begin() + l__From, d.begin() + l__From + l__Count);
        return b;
    };
    const Case l__Cases[] = {
        { "after a head",
            [&](CSorvan_FileChain& c) {
                c.AddChainTail(&f1);
                c.AddChainTail(&f2);
                c.AddChainHead(&h);
                // The current link is now h, at the front. Linking f3 right behind it would cut
                // off f1 and f2, so the real tail has to be found.
                c.AddChainTail(&f3);
            },
            0, Slice({ { 10, 5 }, { 0, 10 }, { 15, 5 } }) },
        { "in the middle of reading",
            [&](CSorvan_FileChain& c) {
                c.AddChainTail(&g1);
                c.AddChainTail(&g2);
                c.SeekToBegin();
                UCHAR b[3];
                c.Read(3, b);
                // Three bytes of g1 are read and g1 is still current. The other 17 bytes, offsets
                // 23 to 39, must include g2 before g3.
                c.AddChainTail(&g3);
            },
            3, Slice({ { 23, 17 } }) },
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Name);
        // A destroyed chain leaves its links joined, so old next pointers are cleared before a
        // case builds its own chain.
        for (CSorvan_MemoryFile* l : { &f1, &f2, &h, &f3, &g1, &g2, &g3 })
            l->SetNext(nullptr);
        CSorvan_FileChain l__Chain;
        c.Build(l__Chain);
        ULONGLONG l__Size = 0;
        l__Chain.GetSizeInUCHARs(&l__Size);
        // Bytes already read still count: in the second case 3 + 17 = 20.
        EXPECT_EQ(l__Size, c.ReadFirst + c.Expected.size());
        Bytes l__Got(c.Expected.size());
        l__Chain.Read(l__Got.size(), l__Got.data());
        EXPECT_EQ(l__Got, c.Expected);
    }
}

TEST(FileChain, HeadIntoEmptyChain)
{
    const Bytes d = Pattern(3);
    CSorvan_MemoryFile a(d.data(), 3);
    CSorvan_FileChain l__Chain;
    // With no link before it, the new one has to become both the head and the current link.
    l__Chain.AddChainHead(&a);
    EXPECT_EQ(l__Chain.GetHead(), &a);
    EXPECT_EQ(l__Chain.GetLastTouched(), &a);
    ULONGLONG s = 0;
    EXPECT_EQ(*l__Chain.GetSizeInUCHARs(&s), 3u);
}

TEST(FileChain, EmptyChainRefusesEveryUse)
{
    struct Case {
        const char* Text;
        std::function<void(CSorvan_FileChain&)> Use;
    } const l__Cases[] = {
        { "CSorvan_FileChain::SeekToBegin(): m__PCSorvan_File__LastTouched == NULL!!!", [](CSorvan_FileChain& c) { c.SeekToBegin(); } },
        { "CSorvan_FileChain::Read(): m__PCSorvan_File__LastTouched == NULL!!!",
            [](CSorvan_FileChain& c) {
                UCHAR b[1];
                c.Read(1, b);
            } },
        { "CSorvan_FileChain::GetCurrentIsAudioStuff(): m__PCSorvan_File__LastTouched == NULL!!!",
            [](CSorvan_FileChain& c) { c.GetCurrentIsAudioStuff(); } },
        { "CSorvan_FileChain::GetCurrentIsVideoStuff(): m__PCSorvan_File__LastTouched == NULL!!!",
            [](CSorvan_FileChain& c) { c.GetCurrentIsVideoStuff(); } },
    };
    // One chain serves all the cases, so a refused call must also leave it empty and able to
    // refuse the next one.
    CSorvan_FileChain l__Chain;
    for (const Case& c : l__Cases) {
        const CaughtFailure f = Catch([&] { c.Use(l__Chain); });
        EXPECT_EQ(f.status, EN_INTERNAL_ERROR);
        EXPECT_EQ(f.text, c.Text);
        // The refusal comes from the chain itself, so there is no OS error to carry.
        EXPECT_EQ(f.extra, 0u);
    }
    // Asking for the size is allowed on an empty chain; starting from 99 shows that the 0 is
    // really written.
    ULONGLONG s = 99;
    EXPECT_EQ(*l__Chain.GetSizeInUCHARs(&s), 0u);
}

TEST(FileChain, NullLinkIsRefusedAndChangesNothing)
{
    const Bytes d = Pattern(6);
    CSorvan_MemoryFile a(d.data(), 6);
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&a);

    CaughtFailure f = Catch([&] { l__Chain.AddChainTail(nullptr); });
    EXPECT_EQ(f.status, EN_INVALID_PARAMETER);
    EXPECT_EQ(f.text, "CSorvan_FileChain::AddChainTail(): p__PCSorvan_File__NewTail == NULL!!!");
    f = Catch([&] { l__Chain.AddChainHead(nullptr); });
    EXPECT_EQ(f.status, EN_INVALID_PARAMETER);
    EXPECT_EQ(f.text, "CSorvan_FileChain::AddChainHead(): p__PCSorvan_File__NewHead == NULL!!!");

    // The null must be refused before any pointer is changed: head, current link, next pointer and
    // size are as they were.
    EXPECT_EQ(l__Chain.GetHead(), &a);
    EXPECT_EQ(l__Chain.GetLastTouched(), &a);
    EXPECT_EQ(a.GetNext(), nullptr);
    ULONGLONG s = 0;
    EXPECT_EQ(*l__Chain.GetSizeInUCHARs(&s), 6u);
}

TEST(FileChain, CurrentLinkFlagsFollowTheReads)
{
    // Flags of links made by the wave and MPEG sources, without files.
    class Flagged : public CSorvan_File {
    public:
        Flagged(ULONGLONG s, BOOLEAN audio, BOOLEAN video)
            : CSorvan_File(s)
        {
            m__BOOLEAN__IsAudioStuff = audio;
            m__BOOLEAN__IsVideoStuff = video;
        }
        // Leaves the buffer unwritten, as only the flags matter. The position still advances,
        // because Read does that outside RealRead.
        void RealRead(ULONGLONG, PUCHAR) override { }
    };
    Flagged l__Data(4, FALSE, FALSE), l__Audio(4, TRUE, FALSE), l__Video(4, FALSE, TRUE);
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&l__Data);
    l__Chain.AddChainTail(&l__Audio);
    l__Chain.AddChainTail(&l__Video);
    l__Chain.SeekToBegin();

    // Each link has 4 bytes. Reading 0 stays on the data link, 5 takes its 4 and one audio byte, 3
    // uses up the audio link but stays on it, and only the next byte moves on to video.
    struct Step {
        ULONGLONG Count;
        BOOLEAN Audio, Video;
    } const l__Steps[] = { { 0, FALSE, FALSE }, { 5, TRUE, FALSE }, { 3, TRUE, FALSE }, { 1, FALSE, TRUE } };
    UCHAR b[8];
    for (const Step& s : l__Steps) {
        l__Chain.Read(s.Count, b);
        EXPECT_EQ(l__Chain.GetCurrentIsAudioStuff(), s.Audio);
        EXPECT_EQ(l__Chain.GetCurrentIsVideoStuff(), s.Video);
    }
}

TEST(FileChain, DestroyingTheChainLeavesItsLinks)
{
    const Bytes d = Pattern(4);
    RecordingLink a(d), b(d);
    {
        CSorvan_FileChain l__Chain;
        l__Chain.AddChainTail(&a);
        l__Chain.AddChainTail(&b);
    }
    // Still alive and still joined: the chain neither owns nor unlinks them.
    EXPECT_EQ(a.GetNext(), &b);
    UCHAR l__Buffer[8];
    // Reading through a link directly still crosses into the next one: 4 bytes from a, 4 from b,
    // and b is returned as the link now current.
    EXPECT_EQ(a.Read(8, l__Buffer), &b);
}

TEST(FileChain, ConcurrentReadersNeverShareOrTearARecord)
{
    // Records of 4 bytes holding their own index, spread over links of odd
    // sizes so that records straddle links. Four threads read one record at a
    // time; under the chain lock every record is delivered whole, once.
    constexpr uint32_t Records = 20000;
    Bytes l__Stream(Records * 4);
    for (uint32_t i = 0; i < Records; ++i)
        memcpy(&l__Stream[i * 4], &i, 4);
    std::vector<std::unique_ptr<CSorvan_MemoryFile>> l__Links;
    CSorvan_FileChain l__Chain;
    // Link sizes run from 1 to 13 and start over, so borders fall at changing places inside the
    // 4-byte records. The offset moves on by the old size before the next size is worked out.
    for (size_t l__Offset = 0, l__Size = 1; l__Offset < l__Stream.size(); l__Offset += l__Size, l__Size = l__Size % 13 + 1) {
        // Cuts the last link to what is left. A round of 13 links takes 91 bytes, so after 879
        // rounds and four more links one byte of the 80000 remains.
        l__Size = std::min(l__Size, l__Stream.size() - l__Offset);
        l__Links.push_back(std::make_unique<CSorvan_MemoryFile>(l__Stream.data() + l__Offset, l__Size));
        l__Chain.AddChainTail(l__Links.back().get());
    }
    l__Chain.SeekToBegin();

    std::vector<std::vector<uint32_t>> l__Seen(4);
    std::vector<std::thread> l__Threads;
    for (int t = 0; t < 4; ++t)
        l__Threads.emplace_back([&, t] {
            // Four threads of 5000 records take exactly the 20000 in the stream, so no read runs
            // into the end of the chain.
            for (uint32_t n = 0; n < Records / 4; ++n) {
                uint32_t l__Record = 0;
                l__Chain.Read(4, &l__Record);
                // Each thread fills only its own inner list and the outer vector is not resized,
                // so this needs no lock.
                l__Seen[t].push_back(l__Record);
            }
        });
    for (auto& t : l__Threads)
        t.join();

    std::vector<bool> l__Delivered(Records, false);
    for (const auto& l__List : l__Seen)
        for (uint32_t r : l__List) {
            // A record torn between threads could hold any value, so the range is checked before
            // it is used as an index.
            ASSERT_LT(r, Records);
            EXPECT_FALSE(l__Delivered[r]) << "record " << r << " delivered twice";
            l__Delivered[r] = true;
        }
    EXPECT_EQ(std::count(l__Delivered.begin(), l__Delivered.end(), true), static_cast<long>(Records));
}

} // namespace
