#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "ToolRunner.h"
#include "platform/File.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_MemoryFile.h"
#include "streams/CSorvan_WaveDiskFile.h"

using namespace streamtest;

namespace {

const char* const HeaderText = "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): Sorvan_CheckWaveFileHeader() failed!!!";

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

Bytes CanonicalHeader(uint32_t p__DataSize)
{
    Bytes h(44);
    memcpy(&h[0], "RIFF", 4);
    Put32(h, 4, 36 + p__DataSize);
    memcpy(&h[8], "WAVE", 4);
    memcpy(&h[12], "fmt ", 4);
    Put32(h, 16, 16);
    Put16(h, 20, 1);
    Put16(h, 22, 2);
    Put32(h, 24, 44100);
    Put32(h, 28, 176400);
    Put16(h, 32, 4);
    Put16(h, 34, 16);
    memcpy(&h[36], "data", 4);
    Put32(h, 40, p__DataSize);
    return h;
}

bool Check(const Bytes& h)
{
    WAVE_FILE_HEADER l__Header;
    memcpy(&l__Header, h.data(), sizeof(l__Header));
    return Sorvan_CheckWaveFileHeader(&l__Header);
}

TEST(CheckWaveFileHeader, AcceptsOnlyCdAudio)
{
    struct Case {
        const char* Name;
        size_t Offset;
        std::vector<unsigned char> Bytes;
        bool Accepted;
    } const l__Cases[] = {
        { "canonical", 0, {}, true },
        { "RIFF size ignored", 4, { 0xFF, 0xFF, 0xFF, 0xFF }, true },
        { "data size ignored", 40, { 0, 0, 0, 0 }, true },
        { "RIFX", 0, { 'R', 'I', 'F', 'X' }, false },
        { "not WAVE", 8, { 'A', 'V', 'I', ' ' }, false },
        { "LIST before fmt", 12, { 'L', 'I', 'S', 'T' }, false },
        { "fmt chunk 18", 16, { 18 }, false },
        { "extensible", 20, { 0xFE, 0xFF }, false },
        { "mono", 22, { 1 }, false },
        { "22050 Hz", 24, { 0x22, 0x56 }, false },
        { "48000 Hz", 24, { 0x80, 0xBB }, false },
        { "bytes per second", 28, { 0x11 }, false },
        { "block align 2", 32, { 2 }, false },
        { "8-bit", 34, { 8 }, false },
        { "chunk between fmt and data", 36, { 'f', 'a', 'c', 't' }, false },
    };
    for (const Case& c : l__Cases) {
        Bytes h = CanonicalHeader(1000);
        std::copy(c.Bytes.begin(), c.Bytes.end(), h.begin() + c.Offset);
        EXPECT_EQ(Check(h), c.Accepted) << c.Name;
    }
}

TEST(WaveDiskFile, OneSecondOfCanonicalAudio)
{
    ScratchDir l__Dir;
    const Bytes l__Samples = Pattern(2352 * 75, 11);
    Bytes l__File = CanonicalHeader(static_cast<uint32_t>(l__Samples.size()));
    l__File.insert(l__File.end(), l__Samples.begin(), l__Samples.end());
    CSorvan_WaveDiskFile l__Link(l__Dir.Write("a.wav", l__File).c_str());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 176400u);
    EXPECT_TRUE(l__Link.GetIsAudioStuff());
    EXPECT_FALSE(l__Link.GetIsVideoStuff());
    EXPECT_EQ(memcmp(&l__Link.GetHeader(), l__File.data(), 44), 0);

    // Read through a chain, rewind, read again: the same samples, from byte
    // 44 of the file both times.
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&l__Link);
    for (int l__Pass = 0; l__Pass < 2; ++l__Pass) {
        l__Chain.SeekToBegin();
        Bytes l__Got(176400);
        l__Chain.Read(1000, l__Got.data());
        EXPECT_TRUE(l__Chain.GetCurrentIsAudioStuff());
        EXPECT_FALSE(l__Chain.GetCurrentIsVideoStuff());
        l__Chain.Read(176400 - 1000, l__Got.data() + 1000);
        EXPECT_EQ(l__Got, l__Samples) << "pass " << l__Pass;
    }
}

// The samples are the "data" chunk's: a chunk after them is no sound; a
// file cut short gives what it holds and says so; a size of FFFFFFFFh (a
// writer that never knew the length) runs to the end of the file.
TEST(WaveDiskFile, SamplesEndWhereTheDataChunkSays)
{
    struct Case {
        const char* name;
        uint32_t dataSize;
        size_t bytesAfterHeader;
        uint64_t samples;
        bool isShort;
    };
    for (const Case& c : { Case { "a chunk after the samples", 8, 20, 8, false }, Case { "exact", 20, 20, 20, false },
             Case { "cut short", 2352, 20, 20, true }, Case { "length unknown", 0xFFFFFFFFu, 20, 20, false },
             Case { "no samples", 0, 20, 0, false } }) {
        SCOPED_TRACE(c.name);
        ScratchDir l__Dir;
        Bytes l__File = CanonicalHeader(c.dataSize);
        const Bytes l__Tail = Pattern(c.bytesAfterHeader, 4);
        l__File.insert(l__File.end(), l__Tail.begin(), l__Tail.end());
        CSorvan_WaveDiskFile l__Link(l__Dir.Write("t.wav", l__File).c_str());
        EXPECT_EQ(l__Link.GetSizeInUCHARs(), c.samples);
        EXPECT_EQ(l__Link.IsShort() != 0, c.isShort);
        CSorvan_FileChain l__Chain;
        l__Chain.AddChainTail(&l__Link);
        l__Chain.SeekToBegin();
        Bytes l__Got(c.samples);
        if (c.samples)
            l__Chain.Read(l__Got.size(), l__Got.data());
        EXPECT_EQ(l__Got, Bytes(l__Tail.begin(), l__Tail.begin() + static_cast<std::ptrdiff_t>(c.samples)));
    }
}

// The canonical format, then other chunks before "data" (LIST, as ffmpeg
// and sox write it; an odd size is padded to an even length).
Bytes HeaderWithChunksBeforeData(const std::vector<std::pair<std::string, Bytes>>& p__Chunks, uint32_t p__DataSize)
{
    Bytes h = CanonicalHeader(p__DataSize);
    h.resize(36);
    for (const auto& [l__Id, l__Body] : p__Chunks) {
        const size_t l__At = h.size();
        h.resize(l__At + 8);
        memcpy(&h[l__At], l__Id.data(), 4);
        Put32(h, l__At + 4, static_cast<uint32_t>(l__Body.size()));
        h.insert(h.end(), l__Body.begin(), l__Body.end());
        if (l__Body.size() & 1)
            h.push_back(0);
    }
    const size_t l__At = h.size();
    h.resize(l__At + 8);
    memcpy(&h[l__At], "data", 4);
    Put32(h, l__At + 4, p__DataSize);
    return h;
}

TEST(WaveDiskFile, DataChunkAfterOtherChunksIsFound)
{
    ScratchDir l__Dir;
    const Bytes l__Samples = Pattern(2352 * 3, 12);
    const Bytes l__Header
        = HeaderWithChunksBeforeData({ { "LIST", Bytes(26, 'i') }, { "fact", Bytes(5, 'f') } }, static_cast<uint32_t>(l__Samples.size()));
    Bytes l__File = l__Header;
    l__File.insert(l__File.end(), l__Samples.begin(), l__Samples.end());
    CSorvan_WaveDiskFile l__Link(l__Dir.Write("list.wav", l__File).c_str());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), l__Samples.size());
    EXPECT_TRUE(l__Link.GetIsAudioStuff());
    // The header shown is the canonical one: the format, then "data".
    EXPECT_EQ(memcmp(&l__Link.GetHeader(), CanonicalHeader(static_cast<uint32_t>(l__Samples.size())).data(), 44), 0);
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&l__Link);
    for (int l__Pass = 0; l__Pass < 2; ++l__Pass) {
        l__Chain.SeekToBegin();
        Bytes l__Got(l__Samples.size());
        l__Chain.Read(l__Got.size(), l__Got.data());
        EXPECT_EQ(l__Got, l__Samples) << "pass " << l__Pass;
    }
}

TEST(WaveDiskFile, ChunksBeforeDataKeepEveryFormatCheck)
{
    ScratchDir l__Dir;
    Bytes l__Mono = HeaderWithChunksBeforeData({ { "LIST", Bytes(4, 'x') } }, 8);
    Put16(l__Mono, 22, 1);
    l__Mono.resize(l__Mono.size() + 8);
    Bytes l__NoData = HeaderWithChunksBeforeData({ { "LIST", Bytes(4, 'x') } }, 8);
    memcpy(&l__NoData[l__NoData.size() - 8], "junk", 4);
    Bytes l__Endless = CanonicalHeader(0);
    l__Endless.resize(36);
    for (int i = 0; i < 100; ++i) {
        const size_t l__At = l__Endless.size();
        l__Endless.resize(l__At + 8);
        memcpy(&l__Endless[l__At], "pad ", 4);
    }
    Bytes l__Beyond = HeaderWithChunksBeforeData({}, 8);
    memcpy(&l__Beyond[36], "LIST", 4);
    Put32(l__Beyond, 40, 0xFFFFFFF0u);
    for (const auto& [l__Name, l__File] : { std::pair<const char*, Bytes> { "mono", l__Mono }, { "no data chunk", l__NoData },
             { "too many chunks", l__Endless }, { "chunk past the end", l__Beyond } }) {
        SCOPED_TRACE(l__Name);
        const std::string l__Path = l__Dir.Write("refused.wav", l__File);
        const CaughtFailure f = Catch([&] { CSorvan_WaveDiskFile l(l__Path.c_str()); });
        EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
        EXPECT_EQ(f.text, HeaderText);
    }
}

TEST(WaveDiskFile, RefusedFilesAreClosedAndReported)
{
    ScratchDir l__Dir;
    Bytes l__Mono = CanonicalHeader(100);
    Put16(l__Mono, 22, 1);
    l__Mono.resize(144);
    Bytes l__Cut = CanonicalHeader(0);
    l__Cut.resize(43);
    struct Case {
        const char* Name;
        Bytes File;
        LONG Status;
        ULONG_PTR Extra;
        std::string Text;
    } const l__Cases[] = {
        { "mono", l__Mono, EN_UNEXPECTED_RESULT, 0, HeaderText },
        { "empty", {}, EN_WIN32_ERROR, 31, "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() read 0 instead of 44!!!" },
        { "43 bytes", l__Cut, EN_WIN32_ERROR, 31, "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() read 43 instead of 44!!!" },
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Name);
        const std::string l__Path = l__Dir.Write(c.Name, c.File);
        const int l__Before = OpenDescriptorCount();
        const CaughtFailure f = Catch([&] { CSorvan_WaveDiskFile l(l__Path.c_str()); });
        EXPECT_EQ(f.status, c.Status);
        EXPECT_EQ(f.extra, c.Extra);
        EXPECT_EQ(f.text, c.Text);
        EXPECT_EQ(OpenDescriptorCount(), l__Before);
    }
    const CaughtFailure f = Catch([&] { CSorvan_WaveDiskFile l(l__Dir.Path("missing.wav").c_str()); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(ENOENT));
}

TEST(WaveDiskFile, SourceWithoutALengthAnnouncesNoSamples)
{
    // A FIFO reads its header whole but reports a length of 0: the link must
    // not announce 0 - 44 bytes, which wraps to almost 2^64.
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Path("fifo.wav");
    ASSERT_EQ(mkfifo(l__Path.c_str(), 0600), 0);
    Bytes l__Fed = CanonicalHeader(100);
    const Bytes l__Samples = Pattern(100, 5);
    l__Fed.insert(l__Fed.end(), l__Samples.begin(), l__Samples.end());
    std::thread l__Writer([&] {
        const int d = ::open(l__Path.c_str(), O_WRONLY | O_CLOEXEC);
        if (d >= 0) {
            (void)!::write(d, l__Fed.data(), l__Fed.size()); // one write below PIPE_BUF: atomic
            ::close(d);
        }
    });
    ULONGLONG l__Size = 1;
    BOOLEAN l__IsAudio = FALSE;
    const CaughtFailure f = Catch([&] {
        CSorvan_WaveDiskFile l__Link(l__Path.c_str());
        l__Size = l__Link.GetSizeInUCHARs();
        l__IsAudio = l__Link.GetIsAudioStuff();
    });
    if (f.thrown) {
        // Never opened: release the writer, which waits for a reader.
        const int d = ::open(l__Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        l__Writer.join();
        if (d >= 0)
            ::close(d);
    } else {
        l__Writer.join();
    }
    EXPECT_FALSE(f.thrown) << f.text;
    EXPECT_EQ(l__Size, 0u);
    EXPECT_TRUE(l__IsAudio);
}

TEST(WaveDiskFile, FifoWhoseWriterLeftBeforeTheOpenIsReadWhole)
{
    // A writer that filled the pipe and closed it before the source was
    // opened: the bytes wait in the pipe while it has a reader, and opening
    // must read them, not wait for a second writer.
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Path("quick.wav");
    ASSERT_EQ(mkfifo(l__Path.c_str(), 0600), 0);
    const int l__Holder = ::open(l__Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(l__Holder, 0);
    Bytes l__Fed = CanonicalHeader(100);
    const Bytes l__Samples = Pattern(100, 7);
    l__Fed.insert(l__Fed.end(), l__Samples.begin(), l__Samples.end());
    {
        const int d = ::open(l__Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(d, 0);
        ASSERT_EQ(::write(d, l__Fed.data(), l__Fed.size()), static_cast<ssize_t>(l__Fed.size()));
        ::close(d);
    }
    // Should the open wait for a writer after all, one comes after a while
    // and leaves at once, so the check below fails instead of hanging.
    std::atomic<bool> l__Opened { false };
    std::atomic<bool> l__Rescued { false };
    std::thread l__Rescue([&] {
        for (int i = 0; i < 500 && !l__Opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!l__Opened) {
            l__Rescued = true;
            const int d = ::open(l__Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (d >= 0)
                ::close(d);
        }
    });
    Bytes l__Got(100, 0xEE);
    const CaughtFailure f = Catch([&] {
        CSorvan_WaveDiskFile l__Link(l__Path.c_str());
        l__Opened = true;
        // The link took the header; the samples behind it are still in the
        // pipe, which both descriptors share.
        EXPECT_EQ(::read(l__Holder, l__Got.data(), l__Got.size()), 100);
    });
    l__Opened = true;
    l__Rescue.join();
    ::close(l__Holder);
    EXPECT_FALSE(f.thrown) << f.text;
    EXPECT_FALSE(l__Rescued) << "the open waited for a second writer";
    EXPECT_EQ(l__Got, l__Samples);
}

TEST(WaveDiskFile, RewindFailingFurtherOnStillSkipsTheHeader)
{
    ScratchDir l__Dir;
    const Bytes l__Samples = Pattern(4 * 2352, 9);
    Bytes l__File = CanonicalHeader(static_cast<uint32_t>(l__Samples.size()));
    l__File.insert(l__File.end(), l__Samples.begin(), l__Samples.end());
    CSorvan_WaveDiskFile l__Wave(l__Dir.Write("a.wav", l__File).c_str());
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    {
        CSorvan_DiskFile l__Pipe(r, 10); // cannot be repositioned
        CSorvan_FileChain l__Chain;
        l__Chain.AddChainTail(&l__Wave);
        l__Chain.AddChainTail(&l__Pipe);

        Bytes l__Got(1000);
        l__Wave.Read(l__Got.size(), l__Got.data());
        const CaughtFailure f = Catch([&] { l__Chain.SeekToBegin(); });
        EXPECT_EQ(f.status, EN_WIN32_ERROR);
        EXPECT_EQ(f.text, "CSorvan_DiskFile::SeekToBeginUnsafe(): SetFilePointer() failed, status 29!!!");

        // The wave link went back to position 0 before the pipe failed: its
        // next bytes are the first samples, not the header.
        ASSERT_EQ(l__Wave.GetPositionInUCHARs(), 0u);
        l__Wave.Read(l__Got.size(), l__Got.data());
        EXPECT_TRUE(std::equal(l__Got.begin(), l__Got.end(), l__Samples.begin()));
    }
    CloseHandle(r);
    CloseHandle(w);
}

// Files made by sox, an independent writer of wave files.
class SoxWave : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolExists("sox"))
            GTEST_SKIP() << "sox is not installed";
    }
    std::string Make(const std::string& p__Name, const std::vector<std::string>& p__Format, const char* p__Seconds = "1")
    {
        std::vector<std::string> l__Args = { "sox", "-n" };
        l__Args.insert(l__Args.end(), p__Format.begin(), p__Format.end());
        const std::string l__Path = m__Dir.Path(p__Name);
        l__Args.insert(l__Args.end(), { l__Path, "synth", p__Seconds, "sine", "440" });
        EXPECT_TRUE(RunTool(l__Args));
        return l__Path;
    }
    ScratchDir m__Dir;
};

TEST_F(SoxWave, CdAudioIsAcceptedAndReadsTheSamples)
{
    const std::string l__Path = Make("cd.wav", { "-r", "44100", "-b", "16", "-c", "2", "-e", "signed-integer" });
    const Bytes l__File = ReadWholeFile(l__Path);
    ASSERT_GT(l__File.size(), 44u);
    CSorvan_WaveDiskFile l__Link(l__Path.c_str());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), l__File.size() - 44);
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 176400u);
    EXPECT_TRUE(l__Link.GetIsAudioStuff());
    Bytes l__Got(l__Link.GetSizeInUCHARs());
    l__Link.Read(l__Got.size(), l__Got.data());
    EXPECT_TRUE(std::equal(l__Got.begin(), l__Got.end(), l__File.begin() + 44));
}

// ffmpeg writes a LIST chunk between "fmt " and "data".
TEST_F(SoxWave, FfmpegWaveWithAListChunkIsAccepted)
{
    if (!ToolExists("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string l__Source = Make("cd.wav", { "-r", "44100", "-b", "16", "-c", "2", "-e", "signed-integer" });
    const std::string l__Path = m__Dir.Path("ffmpeg.wav");
    ASSERT_TRUE(RunTool({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", l__Source, "-c:a", "pcm_s16le", l__Path }));
    const Bytes l__File = ReadWholeFile(l__Path);
    ASSERT_GT(l__File.size(), 44u);
    ASSERT_NE(memcmp(&l__File[36], "data", 4), 0) << "ffmpeg wrote the canonical header";
    const Bytes l__Samples = ReadWholeFile(l__Source);
    CSorvan_WaveDiskFile l__Link(l__Path.c_str());
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 176400u);
    Bytes l__Got(l__Link.GetSizeInUCHARs());
    l__Link.Read(l__Got.size(), l__Got.data());
    EXPECT_TRUE(std::equal(l__Got.begin(), l__Got.end(), l__Samples.begin() + 44));
}

TEST_F(SoxWave, OtherFormatsAreRefused)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Format;
    } const l__Cases[] = {
        { "mono", { "-r", "44100", "-b", "16", "-c", "1", "-e", "signed-integer" } },
        { "8bit", { "-r", "44100", "-b", "8", "-c", "2", "-e", "unsigned-integer" } },
        { "48k", { "-r", "48000", "-b", "16", "-c", "2", "-e", "signed-integer" } },
        { "22k", { "-r", "22050", "-b", "16", "-c", "2", "-e", "signed-integer" } },
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Name);
        const std::string l__Path = Make(std::string(c.Name) + ".wav", c.Format);
        const CaughtFailure f = Catch([&] { CSorvan_WaveDiskFile l(l__Path.c_str()); });
        EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
        EXPECT_EQ(f.extra, 0u);
        EXPECT_EQ(f.text, HeaderText);
    }
}

TEST_F(SoxWave, ShortHeaderIsAnOsFailure)
{
    const std::string l__Path = Make("cd.wav", { "-r", "44100", "-b", "16", "-c", "2", "-e", "signed-integer" });
    const Bytes l__File = ReadWholeFile(l__Path);
    const std::string l__Short = m__Dir.Write("short.wav", Bytes(l__File.begin(), l__File.begin() + 30));
    const CaughtFailure f = Catch([&] { CSorvan_WaveDiskFile l(l__Short.c_str()); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(ERROR_GEN_FAILURE));
    EXPECT_EQ(f.text, "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() read 30 instead of 44!!!");
}

TEST_F(SoxWave, RewindInAChainOfSeveralTracksStartsAtTheFirstSample)
{
    const std::string a = Make("a.wav", { "-r", "44100", "-b", "16", "-c", "2", "-e", "signed-integer" }, "0.5");
    const std::string b = Make("b.wav", { "-r", "44100", "-b", "16", "-c", "2", "-e", "signed-integer" }, "0.25");
    const Bytes fa = ReadWholeFile(a), fb = ReadWholeFile(b);
    CSorvan_WaveDiskFile la(a.c_str()), lb(b.c_str());
    const Bytes l__Gap(2352, 0);
    CSorvan_MemoryFile lg(l__Gap.data(), l__Gap.size());
    CSorvan_FileChain l__Chain;
    l__Chain.AddChainTail(&la);
    l__Chain.AddChainTail(&lg);
    l__Chain.AddChainTail(&lb);
    ULONGLONG l__Size = 0;
    l__Chain.GetSizeInUCHARs(&l__Size);
    ASSERT_EQ(l__Size, fa.size() - 44 + 2352 + fb.size() - 44);

    Bytes l__Expected(fa.begin() + 44, fa.end());
    l__Expected.insert(l__Expected.end(), l__Gap.begin(), l__Gap.end());
    l__Expected.insert(l__Expected.end(), fb.begin() + 44, fb.end());
    for (int l__Pass = 0; l__Pass < 2; ++l__Pass) {
        l__Chain.SeekToBegin();
        Bytes l__Got(l__Size);
        for (size_t l__Done = 0; l__Done < l__Size; l__Done += 2352 * 26)
            l__Chain.Read(std::min<size_t>(2352 * 26, l__Size - l__Done), l__Got.data() + l__Done);
        EXPECT_EQ(l__Got, l__Expected);
    }
}

} // namespace
