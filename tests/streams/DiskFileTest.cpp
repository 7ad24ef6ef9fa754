/*
 * Runs the two kinds of disk link against real files, FIFOs and pipes: one keeps its file open for
 * life, the other opens it by path around reads and rewinds. A link delivers its own size, with
 * zeros behind the file's bytes, and failures come back through Catch as a status, a text and an
 * OS error. Handle use is judged by counting the process's open descriptors, so a baseline must be
 * taken before the link under test is made. The later tests share a fixture that holds one
 * 5000-byte file and that baseline.
 */
#include <cerrno>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "StreamTestSupport.h"
#include "platform/File.h"
#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_UnLockedDiskFile.h"

using namespace streamtest;

namespace {

// FileLength is what gets written to disk and LinkSize what the constructor is told; the two
// differ wherever padding or cutting is tested.
struct SizeCase {
    const char* Name;
    size_t FileLength;
    ULONGLONG LinkSize;
    bool Unlocked;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of a raw byte
// dump of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.Name; }

class DiskLinkSize : public ::testing::TestWithParam<SizeCase> { };

// The image builder rounds file sizes up to whole sectors: the tail reads as
// zeros; a link shorter than its file stops at its size.
TEST_P(DiskLinkSize, DeliversTheFileThenZerosUpToTheLinkSize)
{
    const SizeCase& c = GetParam();
    ScratchDir l__Dir;
    const Bytes l__Content = Pattern(c.FileLength, 5);
    const std::string l__Path = l__Dir.Write("f", l__Content);
    std::unique_ptr<CSorvan_DiskFile> l__Link(
        c.Unlocked ? new CSorvan_UnLockedDiskFile(l__Path.c_str(), c.LinkSize) : new CSorvan_DiskFile(l__Path.c_str(), c.LinkSize));
    EXPECT_EQ(l__Link->GetSizeInUCHARs(), c.LinkSize);

    // Read in odd pieces into a buffer full of stale bytes.
    Bytes l__Got(c.LinkSize, 0xA5);
    ULONGLONG l__Done = 0;
    // The pieces run 1, 4, 13, 40, 121, 364, 1093, so their edges miss the sector and file ends.
    // For a 2048-byte link they add up to 1636 and the last piece is cut to 412; with a file of
    // 2047 bytes that piece holds 411 file bytes and one zero.
    for (ULONGLONG l__Piece = 1; l__Done < c.LinkSize; l__Piece = l__Piece * 3 + 1) {
        const ULONGLONG n = std::min<ULONGLONG>(l__Piece, c.LinkSize - l__Done);
        // Read returns the link that is current afterwards. Using up the link's last byte does not
        // move on, so even the final piece returns this link.
        EXPECT_EQ(l__Link->Read(n, l__Got.data() + l__Done), l__Link.get());
        l__Done += n;
    }
    // The stale 0xA5 bytes make a tail that was skipped instead of zeroed show up here. When the
    // link is shorter than its file, i stays below FileLength and no zero is expected.
    for (ULONGLONG i = 0; i < c.LinkSize; ++i)
        ASSERT_EQ(l__Got[i], i < c.FileLength ? l__Content[i] : 0) << "at byte " << i;
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, so they hold no spaces.
INSTANTIATE_TEST_SUITE_P(Table, DiskLinkSize,
    ::testing::Values(SizeCase { "Exact", 4096, 4096, false }, SizeCase { "RoundedUpOneByte", 2047, 2048, false },
        SizeCase { "RoundedUpManySectors", 10000, 10240, false }, SizeCase { "EmptyFileOneSector", 0, 2048, false },
        SizeCase { "LinkShorterThanFile", 3000, 2048, false }, SizeCase { "UnlockedRoundedUp", 5000, 6144, true },
        SizeCase { "UnlockedEmptyFile", 0, 2048, true }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DiskFile, FileChangedAfterConstructionReadsAtItsLengthOrFails)
{
    // A file that grew is read at the length it had when the link was made;
    // one that shrank fails the read, naming the file, instead of handing
    // out zeros for the bytes it lost.
    struct Case {
        const char* Name;
        size_t NewLength;
        bool Unlocked;
    } const l__Cases[]
        = { { "shrunk", 1000, false }, { "grown", 9000, false }, { "shrunk, unlocked", 1000, true }, { "grown, unlocked", 9000, true } };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir l__Dir;
        const std::string l__Path = l__Dir.Write("f", Pattern(4096, 2));
        std::unique_ptr<CSorvan_DiskFile> l__Link(
            c.Unlocked ? new CSorvan_UnLockedDiskFile(l__Path.c_str(), 4096) : new CSorvan_DiskFile(l__Path.c_str(), 4096));
        // A different seed from the first write: matching these bytes proves that Read takes them
        // from the file as it is now, not from a copy made at construction.
        const Bytes l__Now = Pattern(c.NewLength, 3);
        l__Dir.Write("f", l__Now); // rewritten in place: same file, new length
        Bytes l__Got(4096, 0xEE);
        const CaughtFailure f = Catch([&] { l__Link->Read(4096, l__Got.data()); });
        // The link counts on 4096 file bytes but only 1000 are left. The unlocked link reports the
        // same RealRead() text, as both kinds read through the base class.
        if (c.NewLength < 4096) {
            EXPECT_EQ(f.status, EN_UNEXPECTED_RESULT);
            EXPECT_EQ(f.text, "CSorvan_DiskFile::RealRead(): '" + l__Path + "' changed size while being read!!!");
            continue;
        }
        // Growing is no error: the first 4096 of the 9000 bytes are delivered and the rest is left
        // alone.
        ASSERT_FALSE(f.thrown) << f.text;
        for (size_t i = 0; i < 4096; ++i)
            ASSERT_EQ(l__Got[i], l__Now[i]) << "at byte " << i;
    }
}

TEST(DiskFile, AFileGrownPastItsSectorIsReadAtItsLength)
{
    // Rounded up to a sector, the link's tail is zeros even when the file
    // has more bytes by now: the image's records give the old length.
    for (bool l__Unlocked : { false, true }) {
        SCOPED_TRACE(l__Unlocked);
        ScratchDir l__Dir;
        const std::string l__Path = l__Dir.Write("f", Pattern(100, 2));
        // The third argument is the file length the link must keep to, apart from its size of
        // 2048. Bytes 0 to 99 come from the file and 100 to 2047 are zeros, although the file
        // holds 3000 bytes by the time of the read.
        std::unique_ptr<CSorvan_DiskFile> l__Link(
            l__Unlocked ? new CSorvan_UnLockedDiskFile(l__Path.c_str(), 2048, 100) : new CSorvan_DiskFile(l__Path.c_str(), 2048, 100));
        const Bytes l__Now = Pattern(3000, 2);
        l__Dir.Write("f", l__Now);
        Bytes l__Got(2048, 0xEE);
        l__Link->Read(2048, l__Got.data());
        for (size_t i = 0; i < 2048; ++i)
            ASSERT_EQ(l__Got[i], i < 100 ? l__Now[i] : 0) << "at byte " << i;
    }
}

TEST(DiskFile, SourcesByNameMustBeRegularFilesAndNeverBlockTheOpen)
{
    // A FIFO without a writer would hold a blocking open forever.
    ScratchDir l__Dir;
    const std::string l__Fifo = l__Dir.Path("fifo");
    ASSERT_EQ(mkfifo(l__Fifo.c_str(), 0600), 0);
    const std::string l__Text = "CSorvan_DiskFile::CSorvan_DiskFile(): '" + l__Fifo + "' is not a regular file!!!";
    // Covers the constructor with and without a size, the unlocked link, and a character device,
    // which is no regular file either.
    const std::function<void()> l__Makes[] = {
        [&] { CSorvan_DiskFile l(l__Fifo.c_str()); },
        [&] { CSorvan_DiskFile l(l__Fifo.c_str(), 2048); },
        [&] { CSorvan_UnLockedDiskFile l(l__Fifo.c_str(), 2048); },
        [&] { CSorvan_DiskFile l("/dev/null"); },
    };
    for (const auto& l__Make : l__Makes) {
        // A constructor that throws gets no destructor call, so it has to close what it opened
        // itself; the count after the failure shows whether it did.
        const int l__Before = OpenDescriptorCount();
        const CaughtFailure f = Catch(l__Make);
        EXPECT_EQ(f.status, EN_INVALID_PARAMETER);
        // Only the common ending is compared here because the last case names another path; the
        // full text is checked once after the loop.
        EXPECT_NE(f.text.find("' is not a regular file!!!"), std::string::npos) << f.text;
        EXPECT_EQ(OpenDescriptorCount(), l__Before);
    }
    EXPECT_EQ(Catch(l__Makes[0]).text, l__Text);
    // An unlocked link whose file became a FIFO after it was made fails
    // when it opens it to read, without waiting for a writer.
    const std::string l__File = l__Dir.Write("f", Pattern(10, 1));
    CSorvan_UnLockedDiskFile l__Link(l__File.c_str(), 2048, 10);
    // The unlocked link holds no descriptor on the old file, so its next open goes by name and
    // meets the FIFO now standing at that path.
    std::filesystem::remove(l__File);
    ASSERT_EQ(mkfifo(l__File.c_str(), 0600), 0);
    UCHAR b[2048];
    const CaughtFailure f = Catch([&] { l__Link.Read(2048, b); });
    EXPECT_EQ(f.status, EN_INVALID_PARAMETER);
    // The text names Open() and not the constructor, which tells a maintainer that the file was
    // good when the link was made.
    EXPECT_EQ(f.text, "CSorvan_UnLockedDiskFile::Open(): '" + l__File + "' is not a regular file!!!");
}

TEST(DiskFile, SizeFromTheFileItself)
{
    ScratchDir l__Dir;
    const Bytes l__Content = Pattern(12345);
    CSorvan_DiskFile l__Link(l__Dir.Write("f", l__Content).c_str());
    // Without a size argument the link takes the exact file length: 12345, not the 14336 that
    // rounding up to 2048-byte sectors would give.
    EXPECT_EQ(l__Link.GetSizeInUCHARs(), 12345u);
    Bytes l__Got(12345);
    l__Link.Read(12345, l__Got.data());
    EXPECT_EQ(l__Got, l__Content);
    EXPECT_FALSE(l__Link.GetIsAudioStuff());
    EXPECT_FALSE(l__Link.GetIsVideoStuff());
}

TEST(DiskFile, OpeningFailuresNameThePathAndTheOsError)
{
    ScratchDir l__Dir;
    const std::string l__Missing = l__Dir.Path("no such file");
    // Text carries the error as a decimal number and Error as the errno constant, so the two must
    // agree on the platform: 2 is ENOENT, 9 is EBADF and 21 is EISDIR. The unlocked link's failure
    // names CSorvan_DiskFile because the base constructor does the first open.
    struct Case {
        std::function<void()> Make;
        std::string Text;
        DWORD Error;
    } const l__Cases[] = {
        { [&] { CSorvan_DiskFile l(l__Missing.c_str(), 10); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + l__Missing + "' ) failed, status 2!!!", ENOENT },
        { [&] { CSorvan_DiskFile l(l__Missing.c_str()); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + l__Missing + "' ) failed, status 2!!!", ENOENT },
        { [&] { CSorvan_UnLockedDiskFile l(l__Missing.c_str(), 10); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + l__Missing + "' ) failed, status 2!!!", ENOENT },
        { [&] { CSorvan_DiskFile l(l__Dir.Root().c_str()); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): CreateFile( '" + l__Dir.Root() + "' ) failed, status 21!!!", EISDIR },
        { [&] { CSorvan_DiskFile l(INVALID_HANDLE_VALUE, 10); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): DuplicateHandle() failed, status 9!!!", EBADF },
        // A caller's pipe handle that is no handle at all.
        { [&] { CSorvan_DiskFile l(static_cast<HANDLE>(&l__Dir), 10); },
            "CSorvan_DiskFile::CSorvan_DiskFile(): DuplicateHandle() failed, status 9!!!", EBADF },
    };
    for (const Case& c : l__Cases) {
        // Counted anew for each case, so a descriptor leaked by one failure is not blamed on the
        // next.
        const int l__Before = OpenDescriptorCount();
        const CaughtFailure f = Catch(c.Make);
        EXPECT_EQ(f.status, EN_WIN32_ERROR);
        EXPECT_EQ(f.text, c.Text);
        EXPECT_EQ(f.extra, c.Error);
        EXPECT_EQ(OpenDescriptorCount(), l__Before);
    }
}

TEST(DiskFile, ReadAndRewindFailuresCarryTheOsError)
{
    // A handle link over the write end of a pipe can neither be read nor
    // repositioned.
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    // The link works on a duplicate of the handle, so the test still owns w and closes it below
    // while the link is alive.
    CSorvan_DiskFile l__Link(w, 100);
    UCHAR b[10];
    CaughtFailure f = Catch([&] { l__Link.Read(10, b); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.text, "CSorvan_DiskFile::RealRead(): ReadFile() failed, status 9!!!");
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(EBADF));
    // A failed read must not advance the position, or a caller would take the lost bytes for
    // delivered.
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 0u);

    // The rewind takes its budget by pointer and lowers it, so the variable has to be set before
    // the call.
    LONG l__Budget = 16;
    f = Catch([&] { l__Link.SeekToBeginUnsafe(&l__Budget); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.text, "CSorvan_DiskFile::SeekToBeginUnsafe(): SetFilePointer() failed, status 29!!!");
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(ESPIPE));
    CloseHandle(r);
    CloseHandle(w);
}

TEST(DiskFile, DestructorClosesTheFile)
{
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Write("f", Pattern(10));
    // Taken after the file is written, so that the link's own handle is the only difference
    // measured.
    const int l__Before = OpenDescriptorCount();
    {
        CSorvan_DiskFile l__Link(l__Path.c_str(), 10);
        EXPECT_EQ(OpenDescriptorCount(), l__Before + 1) << "a locked link holds its file";
    }
    EXPECT_EQ(OpenDescriptorCount(), l__Before);
}

TEST(DiskFile, RewindRereadsFromTheStart)
{
    ScratchDir l__Dir;
    const Bytes l__Content = Pattern(3000);
    CSorvan_DiskFile l__Link(l__Dir.Write("f", l__Content).c_str(), 4096);
    Bytes a(4096), b(4096);
    // Moves the position to 1000 first, so that the rewind has something to undo.
    l__Link.Read(1000, a.data());
    LONG l__Budget = 16;
    // A null result means that no link is left to rewind. This link used one unit of the budget,
    // taking it from 16 to 15.
    EXPECT_EQ(l__Link.SeekToBeginUnsafe(&l__Budget), nullptr);
    EXPECT_EQ(l__Budget, 15);
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 0u);
    l__Link.Read(4096, a.data());
    // Filled up again because the first rewind has already used one unit.
    l__Budget = 16;
    l__Link.SeekToBeginUnsafe(&l__Budget);
    l__Link.Read(4096, b.data());
    EXPECT_EQ(a, b);
    // Two equal passes could both be wrong in the same way, so one of them is also held against
    // the file's content.
    EXPECT_TRUE(std::equal(l__Content.begin(), l__Content.end(), a.begin()));
}

// Gives each test a fresh 5000-byte file and a way to see how many descriptors have been opened
// since SetUp.
class UnlockedLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        m__Content = Pattern(5000, 9);
        m__Path = m__Dir.Write("f", m__Content);
        // Must stay last in SetUp, after the file has been written, or Open() would count from the
        // wrong base.
        m__Base = OpenDescriptorCount();
    }
    // Counts descriptors of the whole process above the baseline, pipes and other links included;
    // it is not the link's own Open().
    int Open() { return OpenDescriptorCount() - m__Base; }

    ScratchDir m__Dir;
    Bytes m__Content;
    std::string m__Path;
    int m__Base = 0;
};

TEST_F(UnlockedLink, OpenOnlyWhileItsBytesAreRead)
{
    CSorvan_UnLockedDiskFile l__Link(m__Path.c_str(), 6144);
    EXPECT_EQ(Open(), 0) << "closed after construction";
    EXPECT_FALSE(l__Link.GetIsOpen());
    EXPECT_STREQ(l__Link.GetPath(), m__Path.c_str());

    Bytes l__Got(6144);
    // The steps end at 100, 4100, 6143 and 6144 bytes. The file's own 5000 bytes run out in the
    // third step, yet the handle stays until the link's last padding byte is delivered.
    struct Step {
        ULONGLONG Count;
        int OpenAfter;
    } const l__Pass[] = { { 100, 1 }, { 4000, 1 }, { 2043, 1 }, { 1, 0 } };
    // The second round shows that a link which closed itself at its end opens again and reads the
    // same bytes after a rewind.
    for (int l__Round = 0; l__Round < 2; ++l__Round) {
        SCOPED_TRACE(l__Round);
        ULONGLONG l__Done = 0;
        for (const Step& s : l__Pass) {
            l__Link.Read(s.Count, l__Got.data() + l__Done);
            l__Done += s.Count;
            EXPECT_EQ(Open(), s.OpenAfter) << "after " << l__Done << " bytes";
        }
        EXPECT_TRUE(std::equal(m__Content.begin(), m__Content.end(), l__Got.begin()));
        // The rewind opens the file to reposition it and closes it again.
        LONG l__Budget = 16;
        EXPECT_EQ(l__Link.SeekToBeginUnsafe(&l__Budget), nullptr);
        EXPECT_EQ(Open(), 0) << "closed after a rewind";
    }
}

TEST_F(UnlockedLink, OpenWhileOpenKeepsTheOneHandleAndItsPlace)
{
    CSorvan_UnLockedDiskFile l__Link(m__Path.c_str(), 5000);
    Bytes l__Got(5000);
    l__Link.Read(1000, l__Got.data());
    // Opening an open link must neither take a second descriptor nor lose the place: the next read
    // has to go on at byte 1000.
    l__Link.Open();
    l__Link.Open();
    EXPECT_EQ(Open(), 1);
    l__Link.Read(4000, l__Got.data() + 1000);
    EXPECT_EQ(l__Got, m__Content);
    EXPECT_EQ(Open(), 0) << "closed after the last byte";
    // The link closed itself after its last byte, so both calls meet a closed link and must do
    // nothing.
    l__Link.Close();
    l__Link.Close();
    EXPECT_FALSE(l__Link.GetIsOpen());
}

TEST_F(UnlockedLink, RewindInTheMiddleClosesAndTheNextPassReopens)
{
    CSorvan_UnLockedDiskFile l__Link(m__Path.c_str(), 5000);
    Bytes a(5000), b(5000);
    // Stops short of the end, so the link still holds its file when the rewind comes.
    l__Link.Read(1234, a.data());
    EXPECT_EQ(Open(), 1);
    LONG l__Budget = 16;
    l__Link.SeekToBeginUnsafe(&l__Budget);
    EXPECT_EQ(Open(), 0);
    // Asking for all 5000 bytes works only if the reopened file starts at 0 and not at the 1234
    // reached before.
    l__Link.Read(5000, b.data());
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(b, m__Content);
}

TEST_F(UnlockedLink, ChainOfManyHoldsAtMostOneOpen)
{
    std::vector<std::unique_ptr<CSorvan_UnLockedDiskFile>> l__Links;
    CSorvan_FileChain l__Chain;
    Bytes l__Expected;
    for (int i = 0; i < 300; ++i) {
        const Bytes d = Pattern(100 + i, i);
        // The vector owns the links and the chain merely points at them; the files are f0 to f299,
        // beside the fixture's own f.
        l__Links.push_back(std::make_unique<CSorvan_UnLockedDiskFile>(m__Dir.Write("f" + std::to_string(i), d).c_str(), 2048));
        l__Chain.AddChainTail(l__Links.back().get());
        l__Expected.insert(l__Expected.end(), d.begin(), d.end());
        // Adds the zero padding of this link: file 0 has 100 bytes, so 1948 zeros follow. The
        // longest file has 399 bytes, so the vector only grows here.
        l__Expected.resize(l__Expected.size() + 2048 - d.size());
    }
    EXPECT_EQ(Open(), 0);
    // Rewinding passes through all 300 links, and each must have closed its file again when the
    // call returns.
    l__Chain.SeekToBegin();
    EXPECT_EQ(Open(), 0);
    Bytes l__Got(l__Expected.size());
    int l__MostOpen = 0;
    // The 300 links make 614400 bytes, read in ten calls of 61440, which is thirty links per call.
    // The open count is sampled between calls.
    for (size_t l__Done = 0; l__Done < l__Got.size(); l__Done += 61440) {
        l__Chain.Read(std::min<size_t>(61440, l__Got.size() - l__Done), l__Got.data() + l__Done);
        l__MostOpen = std::max(l__MostOpen, Open());
    }
    EXPECT_LE(l__MostOpen, 1);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(l__Got, l__Expected);
}

TEST_F(UnlockedLink, FailedRewindFurtherOnLeavesTheFileClosed)
{
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    {
        // The inner scope ends the links before r and w are closed. The unlocked link comes first
        // in the chain, so it is reached before the pipe fails.
        CSorvan_UnLockedDiskFile l__Link(m__Path.c_str(), 5000);
        CSorvan_DiskFile l__Pipe(r, 10); // cannot be repositioned
        CSorvan_FileChain l__Chain;
        l__Chain.AddChainTail(&l__Link);
        l__Chain.AddChainTail(&l__Pipe);
        // The baseline dates from before the pipe, so this includes both pipe ends and the link's
        // duplicate; only a change from here on matters.
        const int l__WithPipe = Open();
        const CaughtFailure f = Catch([&] { l__Chain.SeekToBegin(); });
        EXPECT_EQ(f.status, EN_WIN32_ERROR);
        EXPECT_EQ(f.text, "CSorvan_DiskFile::SeekToBeginUnsafe(): SetFilePointer() failed, status 29!!!");
        EXPECT_FALSE(l__Link.GetIsOpen());
        EXPECT_EQ(Open(), l__WithPipe);
    }
    CloseHandle(r);
    CloseHandle(w);
}

TEST_F(UnlockedLink, VanishedFileFailsWhenItIsNeeded)
{
    CSorvan_UnLockedDiskFile l__Link(m__Path.c_str(), 5000);
    // Possible without upsetting the link, which holds no handle between construction and its
    // first read.
    std::filesystem::remove(m__Path);
    UCHAR b[10];
    const std::string l__Text = "CSorvan_UnLockedDiskFile::Open(): CreateFile( '" + m__Path + "' ) failed, status 2!!!";
    CaughtFailure f = Catch([&] { l__Link.Read(10, b); });
    EXPECT_EQ(f.status, EN_WIN32_ERROR);
    EXPECT_EQ(f.text, l__Text);
    EXPECT_EQ(f.extra, static_cast<ULONG_PTR>(ENOENT));
    EXPECT_EQ(l__Link.GetPositionInUCHARs(), 0u);
    LONG l__Budget = 16;
    // The rewind needs the file as well, to reposition it, so it fails with the same text as the
    // read.
    f = Catch([&] { l__Link.SeekToBeginUnsafe(&l__Budget); });
    EXPECT_EQ(f.text, l__Text);
    EXPECT_EQ(Open(), 0);
}

TEST_F(UnlockedLink, PathLongerThanMaxPathIsKeptWhole)
{
    // POSIX paths may exceed 260 characters; a cut path would open another
    // file (or none).
    std::string l__Deep = m__Dir.Root();
    // Each turn adds a slash and 60 characters: the whole path passes 400 while every single name
    // stays below the usual limit of 255.
    while (l__Deep.size() < 400)
        l__Deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(l__Deep);
    const std::string l__Path = l__Deep + "/file";
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the link looks at the file.
        std::ofstream(l__Path, std::ios::binary).write(reinterpret_cast<const char*>(m__Content.data()), 5000);
    }
    CSorvan_UnLockedDiskFile l__Link(l__Path.c_str(), 5000);
    EXPECT_EQ(std::string(l__Link.GetPath()), l__Path);
    Bytes l__Got(5000);
    l__Link.Read(5000, l__Got.data());
    EXPECT_EQ(l__Got, m__Content);
}

} // namespace
