// The image writer of sorvan master (tools/BackgroundFileWriter.cpp): the
// chunks reach the file whole and in order while the next ones are made,
// progress is reported after each, and after a failed write nothing more
// is written and the failure stays reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BackgroundFileWriter.h"
#include "ScratchDir.h"

namespace {

// Chunk i holds the byte i + 1, ends short at the last.
std::string Fill(sorvancli::BackgroundFileWriter& writer, int chunks, size_t last)
{
    std::string expected;
    for (int i = 0; i < chunks; ++i) {
        char* buffer = writer.Next();
        if (writer.Error())
            break;
        const size_t n = i + 1 == chunks ? last : writer.ChunkSize();
        memset(buffer, i + 1, n);
        expected.append(n, static_cast<char>(i + 1));
        writer.Hand(n);
    }
    return expected;
}

TEST(BackgroundFileWriter, WritesTheChunksInOrderAndReportsEach)
{
    sorvantest::ScratchDir dir { "sorvan-writer" };
    const std::string path = dir.Path("out.bin");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint64_t> reports;
    std::string expected;
    {
        sorvancli::BackgroundFileWriter writer(fd, 4096, [&](uint64_t written) { reports.push_back(written); });
        expected = Fill(writer, 50, 100);
        EXPECT_EQ(writer.Wait(), 0);
        ASSERT_EQ(reports.size(), 50u);
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_EQ(reports[i], (i + 1) * 4096u);
        EXPECT_EQ(reports.back(), 49u * 4096 + 100);
    }
    close(fd);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

TEST(BackgroundFileWriter, AFailedWriteStopsTheWritingAndStaysReported)
{
    const int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    int reports = 0;
    {
        sorvancli::BackgroundFileWriter writer(fd, 4096, [&](uint64_t) { ++reports; });
        Fill(writer, 20, 4096);
        EXPECT_EQ(writer.Wait(), ENOSPC);
        EXPECT_EQ(writer.Error(), ENOSPC);
        // Handed over after the failure: not written, the failure stays.
        writer.Next();
        writer.Hand(10);
        EXPECT_EQ(writer.Wait(), ENOSPC);
    }
    close(fd);
    EXPECT_EQ(reports, 0);
}

TEST(BackgroundFileWriter, StopsWhenDroppedWithChunksHandedOver)
{
    sorvantest::ScratchDir dir { "sorvan-writer" };
    const int fd = open(dir.Path("out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
        sorvancli::BackgroundFileWriter writer(fd, 1 << 20);
        Fill(writer, 3, 1 << 20);
    } // no Wait: a failure elsewhere abandons the image
    EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "the descriptor stays the caller's";
    close(fd);
}

} // namespace
