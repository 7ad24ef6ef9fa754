// An output that cannot be written ends the grab with the write's own
// failure, whether it shows while the grab still reads or only when the
// last buffer goes out at the end, and no file the grab made is left; a
// device the output named stays as it was. The output is a symbolic link
// to /dev/full (every write fails with ENOSPC); one to /dev/null, and a
// pipe, have nothing to flush and take the bytes whole.

#include <filesystem>
#include <thread>

#include "GrabFixture.h"
#include "grabbing/GrabFileWriter.h"
#include "platform/File.h"

namespace grabtest {
namespace {

    class GrabWriteFailure : public GrabTest {
    protected:
        // One Mode 1 track of that many sectors.
        void PressData(int32_t sectors)
        {
            std::filesystem::remove(Path("disc.svd"));
            WriteFile("t1.bin", Pattern(size_t(sectors) * 2048, 41));
            PressCue("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
        }
        // The name as a link to a device no byte can be written to.
        bool LinkToFull(const std::string& name)
        {
            std::error_code ec;
            std::filesystem::remove(Path(name), ec);
            std::filesystem::create_symlink("/dev/full", Path(name), ec);
            return !ec;
        }
        ErrorOut out;
    };

    // 300 sectors fit in the writer's first buffer and fail only as the grab
    // ends; 1000 fail while the grab still reads.
    TEST_F(GrabWriteFailure, AWriteThatFailsEndsTheGrabAndLeavesNoFileButTheDevice)
    {
        if (!std::filesystem::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full to write to";
        for (const int32_t sectors : { 300, 1000 }) {
            SCOPED_TRACE(sectors);
            PressData(sectors);
            Attach();
            ASSERT_TRUE(LinkToFull("t.iso"));
            out = ErrorOut();
            EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabTrack, handle, out, 1, Path("t.iso").c_str(), 0, 0, 0, 0), EN_WIN32_ERROR);
            EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackCooked(): WriteFile() failed, status 28!!!");
            EXPECT_TRUE(std::filesystem::is_symlink(Path("t.iso")));

            ASSERT_TRUE(LinkToFull("img.xmf"));
            out = ErrorOut();
            EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabCD, handle, out, Path("img").c_str(), 3, 0, 0, 0, 0, 0), EN_WIN32_ERROR);
            EXPECT_EQ(out.Text(), "CSorvan_CdvdBurnerGrabber::GrabTrackRaw(): WriteFile() failed, status 28!!!");
            EXPECT_TRUE(std::filesystem::is_symlink(Path("img.xmf")));
            EXPECT_FALSE(Exists("img.xmd"));
            EXPECT_FALSE(Exists("img.xmd.part"));
            TearDown();
        }
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }

    // An output that keeps nothing to flush (a link to /dev/null) takes a
    // whole grab: the flush it refuses is no failure.
    TEST_F(GrabWriteFailure, AnOutputWithNothingToFlushTakesTheGrab)
    {
        if (!std::filesystem::is_character_file("/dev/null"))
            GTEST_SKIP() << "no /dev/null";
        PressData(1000);
        Attach();
        std::error_code ec;
        std::filesystem::create_symlink("/dev/null", Path("null.iso"), ec);
        ASSERT_FALSE(ec);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrabTrack, handle, out, 1, Path("null.iso").c_str(), 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        EXPECT_TRUE(std::filesystem::is_symlink(Path("null.iso")));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    }

    // Every byte handed over arrives in order across the buffers, through a
    // pipe (which has nothing to flush).
    TEST(GrabFileWriter, BytesArriveInOrderAcrossTheBuffers)
    {
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
        Bytes received;
        std::thread drain([&] {
            UCHAR chunk[65536];
            DWORD got = 0;
            while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
                received.insert(received.end(), chunk, chunk + got);
        });
        Bytes sent;
        {
            sorvan::GrabFileWriter writer(writeEnd);
            ASSERT_TRUE(writer.IsReady());
            for (uint32_t chunk = 0; chunk < 100; ++chunk) {
                const ULONG length = 61200 - chunk * 7;
                PUCHAR room = writer.Room(61440);
                ASSERT_NE(room, nullptr);
                for (ULONG i = 0; i < length; ++i)
                    room[i] = UCHAR(chunk * 31 + i);
                sent.insert(sent.end(), room, room + length);
                writer.Take(length);
            }
            EXPECT_TRUE(writer.Finish());
            EXPECT_EQ(writer.Failure().m__Step, sorvan::GrabFileWriter::Step::None);
        }
        CloseHandle(writeEnd);
        drain.join();
        CloseHandle(readEnd);
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
    }

} // namespace
} // namespace grabtest
