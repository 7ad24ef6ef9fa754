// The track-at-once exports' own work: which files are audio, names that do
// not fit, a real pipe fed by another thread, and what stays the caller's.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "BurnFixture.h"

namespace burntest {
namespace {

    using sorvanvr::Profile;

    struct NameCase {
        const char* name;
        const char* file;
        bool audio;
    };
    void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

    class FileKind : public BurnTest, public ::testing::WithParamInterface<NameCase> { };

    // ".WAV" anywhere in the name, in any case, makes an audio track; the name's
    // end does not matter.
    TEST_P(FileKind, ChosenByAWavSubstringInAnyCase)
    {
        Attach(Profile::CdR);
        const std::string file = WriteWave(GetParam().file, Pattern(2352 * 30, 30));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, file.c_str(), 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        const auto writes = Commands(kWrite10);
        ASSERT_FALSE(writes.empty());
        const uint32_t blocks = uint32_t(writes[0].cdb[7]) << 8 | writes[0].cdb[8];
        EXPECT_EQ(writes[0].dataLength / blocks, GetParam().audio ? 2352u : 2048u);
        EXPECT_EQ(drive->Layout().tracks.at(0).mode, GetParam().audio ? sorvanvr::TrackMode::Audio : sorvanvr::TrackMode::Mode1);
    }

    INSTANTIATE_TEST_SUITE_P(Names, FileKind,
        ::testing::Values(NameCase { "LowerWav", "song.wav", true }, NameCase { "UpperWav", "SONG.WAV", true },
            NameCase { "MixedWav", "Song.WaV", true }, NameCase { "WaveInTheMiddle", "take.wave.raw", true },
            NameCase { "WavInADirectory", "dir.wav/track", true }, NameCase { "NoDot", "songwav", false },
            NameCase { "Wa", "song.wa", false }, NameCase { "Iso", "image.iso", false }),
        [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

    struct LongNameCase {
        const char* name;
        size_t length;
        int32_t status;
    };
    void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

    class NameLength : public BurnTest, public ::testing::WithParamInterface<LongNameCase> { };

    // The name buffers hold 259 characters and the terminator: a longer name is
    // refused before anything reaches the drive, not cut.
    TEST_P(NameLength, LongerThanTheBufferIsRefused)
    {
        Attach(Profile::CdR);
        std::string name = "/nonexistent/";
        name.append(GetParam().length - name.size(), 'n');
        ASSERT_EQ(name.size(), GetParam().length);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, name.c_str(), 0, 0, 0, 0, 0), GetParam().status)
            << out.Text();
        if (GetParam().status == EN_INVALID_PARAMETER) {
            EXPECT_TRUE(drive->Log().empty());
        }
        EXPECT_FALSE(drive->TrayOpen());
    }

    INSTANTIATE_TEST_SUITE_P(Names, NameLength,
        ::testing::Values(LongNameCase { "Fits259", 259, EN_WIN32_ERROR }, LongNameCase { "Exactly260", 260, EN_INVALID_PARAMETER },
            LongNameCase { "Far300", 300, EN_INVALID_PARAMETER }),
        [](const ::testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

    class RecordingExports : public BurnTest { };

    // The pipe export takes a file descriptor cast to a pointer.
    void* Descriptor(intptr_t fd) { return reinterpret_cast<void*>(fd); }

    // The descriptors this process has open, to see that none is left behind.
    size_t OpenDescriptors()
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++count;
        }
        return count;
    }

    bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

    TEST_F(RecordingExports, NullSourcesAreInvalidParameters)
    {
        Attach(Profile::CdR);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile, handle, out, nullptr, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, nullptr, 0, 0, 0, 0, 0), EN_INVALID_PARAMETER);
        // A pipe handle that is no descriptor cannot be duplicated.
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(-1), 100, 0, 0, 0, 0, 0, 0), EN_WIN32_ERROR);
        EXPECT_EQ(out.osError, EBADF);
        EXPECT_TRUE(drive->Log().empty());
    }

    struct BadDescriptorCase {
        const char* name;
        std::function<intptr_t()> make;
    };
    void PrintTo(const BadDescriptorCase& c, std::ostream* os) { *os << c.name; }

    class BadDescriptor : public BurnTest, public ::testing::WithParamInterface<BadDescriptorCase> { };

    // A descriptor that is not open is refused with the OS error before
    // anything reaches the drive, and nothing is left open behind.
    TEST_P(BadDescriptor, FailsWithTheOsErrorAndLeavesNothingOpen)
    {
        Attach(Profile::CdR);
        const intptr_t fd = GetParam().make();
        const size_t before = OpenDescriptors();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(fd), 4096, 0, 0, 0, 0, 0, 0), EN_WIN32_ERROR);
        EXPECT_EQ(out.osError, EBADF);
        EXPECT_EQ(out.Text(), "CSorvan_DiskFile::CSorvan_DiskFile(): DuplicateHandle() failed, status " + std::to_string(EBADF) + "!!!");
        EXPECT_TRUE(drive->Log().empty());
        EXPECT_FALSE(drive->TrayOpen());
        EXPECT_EQ(OpenDescriptors(), before);
    }

    INSTANTIATE_TEST_SUITE_P(Descriptors, BadDescriptor,
        ::testing::Values(BadDescriptorCase { "Closed",
                              [] {
                                  int ends[2];
                                  EXPECT_EQ(::pipe(ends), 0);
                                  ::close(ends[0]);
                                  ::close(ends[1]);
                                  return intptr_t(ends[0]);
                              } },
            BadDescriptorCase { "Negative", [] { return intptr_t(-1); } },
            BadDescriptorCase { "BeyondTheDescriptorRange", [] { return intptr_t(INT_MAX) + 1; } }),
        [](const ::testing::TestParamInfo<BadDescriptorCase>& info) { return std::string(info.param.name); });

    // A real pipe written by another thread in uneven pieces: the track holds
    // exactly the bytes sent, and the caller's read end is still open after.
    TEST_F(RecordingExports, PipeFedByAnotherThreadIsBurnedAndStaysTheCallers)
    {
        Attach(Profile::CdR);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const int readEnd = ends[0];
        const int writeEnd = ends[1];
        const Bytes data = Pattern(61440 * 5 + 2048 * 3, 31);
        const size_t before = OpenDescriptors();
        std::thread feeder([&] {
            size_t sent = 0;
            size_t piece = 1000;
            while (sent < data.size()) {
                const size_t n = std::min(piece, data.size() - sent);
                const ssize_t written = ::write(writeEnd, data.data() + sent, n);
                ASSERT_GT(written, 0);
                sent += size_t(written);
                piece = piece * 3 % 70001 + 1;
            }
            ::close(writeEnd);
        });
        const int32_t status
            = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(readEnd), uint32_t(data.size()), 0, 0, 0, 0, 0, 0);
        feeder.join();
        ASSERT_EQ(status, EN_SUCCESS) << out.Text();
        EXPECT_EQ(ReadBack(0, data.size() / 2048), data);

        // Still the caller's: open, readable (at its end now) and closable; the
        // library kept none of its copies.
        EXPECT_TRUE(IsOpen(readEnd));
        EXPECT_EQ(OpenDescriptors(), before - 1) << "only the feeder's write end is gone";
        char byte = 0;
        EXPECT_EQ(::read(readEnd, &byte, 1), 0);
        EXPECT_EQ(::close(readEnd), 0);
    }

    // A file descriptor is read from where the caller left it, for the given
    // size; the library neither moves it back nor closes it.
    TEST_F(RecordingExports, FileDescriptorIsReadFromItsCurrentPosition)
    {
        Attach(Profile::CdR);
        const Bytes data = Pattern(2048 * 8, 34);
        const std::string file = WriteFile("source.bin", data);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 2048, SEEK_SET), 2048);
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(fd), 2048 * 4, 0, 0, 0, 0, 0, 0), EN_SUCCESS)
            << out.Text();
        EXPECT_EQ(ReadBack(0, 4), Bytes(data.begin() + 2048, data.begin() + 2048 * 5));
        EXPECT_TRUE(IsOpen(fd));
        // The duplicate shared the open file, so the caller's offset is past
        // what was read, and reading goes on from there.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2048 * 5);
        EXPECT_EQ(::close(fd), 0);
    }

    // An empty pipe track is an empty track: a buffer underrun, ejected.
    TEST_F(RecordingExports, PipeOfSizeZeroIsABufferUnderrun)
    {
        Attach(Profile::CdR);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        EXPECT_EQ(
            Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(ends[0]), 0, 0, 0, 0, 0, 0, 0), EN_BUFFER_UNDERRUN);
        EXPECT_TRUE(drive->TrayOpen());
        EXPECT_TRUE(IsOpen(ends[0]));
        EXPECT_EQ(::close(ends[1]), 0);
        EXPECT_EQ(::close(ends[0]), 0);
    }

    // A pipe that ends before the size it was announced with fails the burn
    // with the stream's failure, and the disc is ejected.
    TEST_F(RecordingExports, PipeThatEndsEarlyFailsTheBurn)
    {
        Attach(Profile::CdR);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const Bytes data = Pattern(10000, 32);
        ASSERT_EQ(::write(ends[1], data.data(), data.size()), ssize_t(data.size()));
        ::close(ends[1]);
        const size_t before = OpenDescriptors();
        const int32_t status
            = Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe, handle, out, Descriptor(ends[0]), 20480, 0, 0, 0, 0, 0, 0);
        EXPECT_NE(status, EN_SUCCESS);
        EXPECT_NE(status, EN_BUFFER_UNDERRUN) << "the stream's own failure, not a missing last object";
        EXPECT_FALSE(out.Text().empty());
        EXPECT_TRUE(drive->TrayOpen());
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(::close(ends[0]), 0);
    }

    // The caller's tree is still whole after the burn: its image reads again
    // from the start, equal to what was burned.
    TEST_F(RecordingExports, TreeStaysTheCallers)
    {
        Attach(Profile::CdR);
        WriteFile("src/a.txt", Pattern(5000, 33));
        void* tree = BuildTree(Path("src"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, tree, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        const Bytes image = ImageOf(tree);
        EXPECT_EQ(ReadBack(0, image.size() / 2048), image);
        Sorvan_Destroy(&tree);
        EXPECT_EQ(tree, nullptr);
    }

    // Growing a DVD+RW's file system in place: the new image is written after
    // the old volume, and only then its volume descriptors over those at block
    // 16, the last WRITE of the burn; the old files keep their blocks. A disc
    // with sessions is refused before anything is written.
    TEST_F(RecordingExports, GrowingInPlaceWritesTheDescriptorsAtBlock16Last)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.immediateBusyCommands = 0;
        Attach(Profile::DvdPlusRw, 4, knobs);
        WriteFile("a/old.bin", Pattern(50000, 1));
        void* first = BuildTree(Path("a"));
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree, handle, out, first, 0, 0, 0, 0, 0), EN_SUCCESS) << out.Text();
        const Bytes old = ImageOf(first);
        Sorvan_Destroy(&first);

        WriteFile("b/new.txt", Pattern(3000, 2));
        void* tree = nullptr;
        char text[512] = {};
        int32_t os = 0;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof(text), &os, nullptr, 0, 0, 0, 1), EN_SUCCESS) << text;
        void* parent = nullptr;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof(text), &os, Path("b").c_str(), nullptr, 2, &parent), EN_SUCCESS)
            << text;
        uint32_t sessionStart = 99, blocks = 0;
        ASSERT_EQ(Call(Sorvan_ISO9660JolietFileTree_ImportSession, tree, out, handle, nullptr, &sessionStart, &blocks), EN_SUCCESS)
            << out.Text();
        EXPECT_EQ(sessionStart, 0u);
        EXPECT_EQ(blocks, old.size() / 2048);
        const uint32_t start = (blocks + 15) / 16 * 16;
        ASSERT_EQ(Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof(text), &os, int32_t(start), 0, 0, "GROWN", "", ""), EN_SUCCESS)
            << text;
        drive->ClearLog();
        ASSERT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree, handle, out, tree, 0, 0), EN_SUCCESS) << out.Text();
        const auto writes = Commands(kWrite10);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(Lba(writes.front()), start);
        EXPECT_EQ(Lba(writes.back()), 16u) << "the descriptors last";
        for (size_t i = 0; i + 1 < writes.size(); ++i)
            EXPECT_GE(Lba(writes[i]), start) << "nothing of the old volume is written again";
        const Bytes image = ImageOf(tree);
        EXPECT_EQ(ReadBack(int32_t(start), image.size() / 2048), image);
        const Bytes pvd = ReadBack(16, 1);
        EXPECT_EQ(Bytes(pvd.begin(), pvd.end()), Bytes(image.begin() + 16 * 2048, image.begin() + 17 * 2048)) << "block 16 is the new PVD";
        EXPECT_EQ(ReadBack(0, 16), Bytes(old.begin(), old.begin() + 16 * 2048)) << "the system area stays";
        Sorvan_Destroy(&tree);

        Sorvan_Destroy(&handle);
        Attach(Profile::CdR);
        void* cd = BuildTree(Path("b"), 0);
        drive->ClearLog();
        EXPECT_EQ(Call(Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree, handle, out, cd, 0, 0), EN_INVALID_PARAMETER);
        EXPECT_TRUE(Commands(kWrite10).empty());
        Sorvan_Destroy(&cd);
    }

} // namespace
} // namespace burntest
