#include <gtest/gtest.h>
#include <thread>

#include "StreamTestSupport.h"
#include "platform/File.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FileChain.h"

using namespace streamtest;

namespace {

class PipeLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreatePipe(&m__Read, &m__Write, nullptr, 0)); }
    void TearDown() override
    {
        if (m__Writer.joinable())
            m__Writer.join();
        CloseWrite();
        if (m__Read)
            CloseHandle(m__Read);
    }
    void CloseWrite()
    {
        if (m__Write)
            CloseHandle(m__Write);
        m__Write = nullptr;
    }
    // Feeds the data in small pieces of irregular sizes, then closes its end.
    void Feed(const Bytes& p__Data)
    {
        m__Fed = p__Data;
        m__Writer = std::thread([this] {
            const Bytes& p__Data = m__Fed;
            size_t l__Done = 0;
            unsigned l__State = 12345;
            while (l__Done < p__Data.size()) {
                l__State = l__State * 1103515245u + 12345u;
                const size_t n = std::min<size_t>(1 + (l__State >> 16) % 4001, p__Data.size() - l__Done);
                DWORD l__Written = 0;
                if (!WriteFile(m__Write, p__Data.data() + l__Done, static_cast<DWORD>(n), &l__Written, nullptr))
                    break;
                l__Done += l__Written;
                if ((l__State >> 8) % 5 == 0)
                    std::this_thread::yield();
            }
            CloseWrite();
        });
    }

    HANDLE m__Read = nullptr;
    HANDLE m__Write = nullptr;
    Bytes m__Fed;
    std::thread m__Writer;
};

TEST_F(PipeLink, IrregularWritesReadBackByteExact)
{
    const Bytes l__Data = Pattern(61440 * 7 + 1234, 42);
    CSorvan_DiskFile l__Link(m__Read, l__Data.size());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), l__Data.size());
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&l__Link);
    Feed(l__Data);

    Bytes l__Got(l__Data.size());
    for (size_t l__Done = 0; l__Done < l__Got.size(); l__Done += 61440)
        l__Chain.Read(std::min<size_t>(61440, l__Got.size() - l__Done), l__Got.data() + l__Done);
    EXPECT_EQ(l__Got, l__Data);
}

TEST_F(PipeLink, EndBeforeTheAnnouncedSizeFails)
{
    const Bytes l__Data = Pattern(100000, 3);
    CSorvan_DiskFile l__Link(m__Read, 200000);
    Feed(l__Data);

    Bytes l__Got(61440);
    l__Link.Read(61440, l__Got.data());
    EXPECT_TRUE(std::equal(l__Got.begin(), l__Got.end(), l__Data.begin()));
    const CaughtFailure f = Catch([&] { l__Link.Read(61440, l__Got.data()); });
    EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
    EXPECT_EQ(f.text, "CSorvan_DiskFile::Read(): ReadFile() read 38560 UCHARs instead of 61440 UCHARs!!!");
    EXPECT_EQ(f.extra, 0u);
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 61440u) << "the failed read is not counted";
}

TEST_F(PipeLink, EmptyPipeFailsAtOnce)
{
    CSorvan_DiskFile l__Link(m__Read, 10);
    CloseWrite();
    UCHAR b[10];
    const CaughtFailure f = Catch([&] { l__Link.Read(10, b); });
    EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
    EXPECT_EQ(f.text, "CSorvan_DiskFile::Read(): ReadFile() read 0 UCHARs instead of 10 UCHARs!!!");
}

TEST_F(PipeLink, CallerKeepsItsOwnHandle)
{
    {
        CSorvan_DiskFile l__Link(m__Read, 3);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(m__Write, "abcdef", 6, &n, nullptr));
        UCHAR b[3];
        l__Link.Read(3, b);
        EXPECT_EQ(memcmp(b, "abc", 3), 0);
        EXPECT_NE(l__Link.GetHandle(), m__Read) << "the link reads its own duplicate";
    }
    // The link is gone; the caller's handle still reads the rest.
    char b[3];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(m__Read, b, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(memcmp(b, "def", 3), 0);
}

TEST_F(PipeLink, HandleOfARegularFileIsReadWholeToo)
{
    ScratchDir l__Dir;
    const Bytes l__Data = Pattern(5000, 8);
    const std::string l__Path = l__Dir.Write("f", l__Data);
    HANDLE h = CreateFileA(l__Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(h, 1000, nullptr, FILE_BEGIN), 1000u);
    {
        // Read from where the caller's handle stands, up to the given size.
        CSorvan_DiskFile l__Link(h, 3000);
        Bytes l__Got(3000);
        l__Link.Read(3000, l__Got.data());
        EXPECT_TRUE(std::equal(l__Got.begin(), l__Got.end(), l__Data.begin() + 1000));
    }
    {
        CSorvan_DiskFile l__Link(h, 2000); // only 1000 bytes are left
        Bytes l__Got(2000);
        const CaughtFailure f = Catch([&] { l__Link.Read(2000, l__Got.data()); });
        EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
    }
    CloseHandle(h);
}

} // namespace
