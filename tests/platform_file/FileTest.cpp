/*
 * Checks Win32-style file calls that work on POSIX descriptors: opening, reading, writing,
 * seeking, sizing, duplicating, deleting and closing. The tests work in a ScratchDir and compare
 * return values with the last error, which holds errno values such as ENOENT rather than Win32
 * codes. DescriptorOf looks beneath a handle, so that position, flags and closing can be checked
 * without relying on the call under test. Opening is driven by a table of dispositions, while the
 * seek, size and duplicate tests share a fixture with a 1000-byte file already open. The last
 * error has to be read before another call can replace it.
 */
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Event.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "ScratchDir.h"

namespace {

using sorvantest::ScratchDir;

// Builds a repeatable pattern in steps of 7, modulo 256. As 7 is odd, a value recurs only after
// 256 bytes, so data read from a slightly wrong position shows up: byte 600 is 4200 mod 256 = 104,
// byte 610 is 174.
std::vector<unsigned char> Bytes(size_t p__Count, unsigned char p__First = 0)
{
    std::vector<unsigned char> l__Bytes(p__Count);
    for (size_t i = 0; i < p__Count; ++i)
        l__Bytes[i] = static_cast<unsigned char>(p__First + i * 7);
    return l__Bytes;
}

// The converted pointer is used unchecked, so pass only the handle of an open file.
int DescriptorOf(HANDLE p__Handle) { return CSorvan_FileHandle::FromHandle(p__Handle)->GetDescriptor(); }

struct DispositionCase {
    const char* Name;
    DWORD Disposition;
    DWORD Access;
    // Whether a 10-byte file is there beforehand. After a refusal it is also the expected state of
    // the path.
    bool Exists;
    bool Opens;
    DWORD Error;         // when it does not open
    uintmax_t SizeAfter; // when it opens (the existing file has 10 bytes)
};
// googletest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const DispositionCase& c, std::ostream* os) { *os << c.Name; }

class CreateFileDisposition : public ::testing::TestWithParam<DispositionCase> { };

TEST_P(CreateFileDisposition, OpensCreatesOrRefusesAsWin32Does)
{
    const DispositionCase& c = GetParam();
    ScratchDir l__Dir;
    const std::string l__Path = c.Exists ? l__Dir.Write("f", Bytes(10)) : l__Dir.Path("f");

    HANDLE h = CreateFileA(l__Path.c_str(), c.Access, 0, nullptr, c.Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!c.Opens) {
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.Error);
        // A refused open must leave the directory as it was: a missing file is not created and an
        // existing one is not removed.
        EXPECT_EQ(std::filesystem::exists(l__Path), c.Exists);
        return;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Success has to clear the last error, not merely leave it alone, so that no earlier failure
    // shows through.
    EXPECT_EQ(GetLastError(), NO_ERROR);
    // Without this flag a program started through exec would inherit the open file.
    EXPECT_TRUE(fcntl(DescriptorOf(h), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(CloseHandle(h));
    // Tells truncating from keeping: the 10 bytes written above are either all there or the size
    // is 0.
    EXPECT_EQ(std::filesystem::file_size(l__Path), c.SizeAfter);
}

const DWORD RW = GENERIC_READ | GENERIC_WRITE;
// The rows pair the dispositions with a missing or an existing file. TRUNCATE_EXISTING also needs
// write access, hence EINVAL with GENERIC_READ, and 9 is no disposition at all. The lambda turns
// Name into part of the test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, CreateFileDisposition,
    ::testing::Values(DispositionCase { "CreateNewMissing", CREATE_NEW, RW, false, true, 0, 0 },
        DispositionCase { "CreateNewExisting", CREATE_NEW, RW, true, false, EEXIST, 0 },
        DispositionCase { "CreateAlwaysMissing", CREATE_ALWAYS, GENERIC_WRITE, false, true, 0, 0 },
        DispositionCase { "CreateAlwaysTruncates", CREATE_ALWAYS, GENERIC_WRITE, true, true, 0, 0 },
        DispositionCase { "OpenExistingMissing", OPEN_EXISTING, GENERIC_READ, false, false, ENOENT, 0 },
        DispositionCase { "OpenExistingKeeps", OPEN_EXISTING, GENERIC_READ, true, true, 0, 10 },
        DispositionCase { "OpenAlwaysMissing", OPEN_ALWAYS, RW, false, true, 0, 0 },
        DispositionCase { "OpenAlwaysKeeps", OPEN_ALWAYS, RW, true, true, 0, 10 },
        DispositionCase { "TruncateExisting", TRUNCATE_EXISTING, GENERIC_WRITE, true, true, 0, 0 },
        DispositionCase { "TruncateMissing", TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ENOENT, 0 },
        DispositionCase { "TruncateReadOnly", TRUNCATE_EXISTING, GENERIC_READ, true, false, EINVAL, 0 },
        DispositionCase { "UnknownDisposition", 9, GENERIC_READ, true, false, EINVAL, 0 }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CreateFile, RefusesDirectoriesAndNullNames)
{
    ScratchDir l__Dir;
    // POSIX open() accepts a directory for reading, so this refusal needs a check beyond the
    // result of open().
    EXPECT_EQ(CreateFileA(l__Dir.Root().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EISDIR));
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

TEST(CreateFile, NameIsOnlyAPath)
{
    // Shell syntax in a name is just part of the name.
    ScratchDir l__Dir;
    const std::string l__Odd = l__Dir.Path("a; touch b | c $(d) `e`");
    HANDLE h = CreateFileA(l__Odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(l__Odd));
    EXPECT_FALSE(std::filesystem::exists(l__Dir.Path("b")));
}

TEST(ReadWriteFile, RoundTripAndEndOfFile)
{
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Path("f");
    const auto l__Data = Bytes(100000);
    HANDLE w = CreateFileA(l__Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD l__Written = 0;
    ASSERT_TRUE(WriteFile(w, l__Data.data(), static_cast<DWORD>(l__Data.size()), &l__Written, nullptr));
    EXPECT_EQ(l__Written, l__Data.size());
    EXPECT_TRUE(FlushFileBuffers(w));
    CloseHandle(w);

    HANDLE r = CreateFileA(l__Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Ten bytes longer than the file, so the first read asks for 100010 bytes and must succeed
    // with 100000.
    std::vector<unsigned char> l__Back(l__Data.size() + 10, 0xEE);
    DWORD l__Read = 0;
    ASSERT_TRUE(ReadFile(r, l__Back.data(), static_cast<DWORD>(l__Back.size()), &l__Read, nullptr));
    EXPECT_EQ(l__Read, l__Data.size());
    EXPECT_TRUE(std::equal(l__Data.begin(), l__Data.end(), l__Back.begin()));
    // At the end of the file the call returns TRUE with a count of 0, which is how a reading loop
    // tells the end from an error.
    ASSERT_TRUE(ReadFile(r, l__Back.data(), 10, &l__Read, nullptr)) << "the end of a file is not a failure";
    EXPECT_EQ(l__Read, 0u);
    // Writing through a read-only handle fails with the OS error.
    EXPECT_FALSE(WriteFile(r, l__Data.data(), 1, &l__Written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    // The count still held 100000 from the first write, so the failed call must have reset it.
    EXPECT_EQ(l__Written, 0u);
    CloseHandle(r);
}

TEST(ReadWriteFile, RefuseHandlesThatAreNotFiles)
{
    // A genuine handle of another kind: valid for CloseHandle, but not a file.
    HANDLE l__Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(l__Event, nullptr);
    unsigned char b[4];
    // Starts at a value no 4-byte read can return, to show that a refused read sets the count to
    // 0.
    DWORD n = 77;
    // A value a caller made up, and a handle that was closed already: both
    // are refused without being looked into.
    alignas(16) static unsigned char s__NotAHandle[64] = {};
    ScratchDir l__Dir;
    HANDLE l__Closed = CreateFileA(l__Dir.Write("f", Bytes(10)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(l__Closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(l__Closed));
    // The rows run from plainly wrong to plausible. The made-up value points to aligned, readable
    // memory, and the closed one named a file a moment ago, so neither a null test nor an
    // alignment test would catch them.
    struct Case {
        const char* Name;
        HANDLE Handle;
    } const l__Cases[] = { { "null", nullptr }, { "invalid", INVALID_HANDLE_VALUE }, { "event", l__Event }, { "made up", s__NotAHandle },
        { "closed", l__Closed } };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Name);
        // Clears what the previous round left, so the EBADF after ReadFile belongs to this handle.
        SetLastError(0);
        EXPECT_FALSE(ReadFile(c.Handle, b, 4, &n, nullptr));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        EXPECT_FALSE(WriteFile(c.Handle, b, 4, &n, nullptr));
        EXPECT_EQ(SetFilePointer(c.Handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(c.Handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        HANDLE l__Copy = nullptr;
        // A refused duplicate must also leave the output handle null, so the caller has nothing to
        // close by mistake.
        EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), c.Handle, GetCurrentProcess(), &l__Copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
        EXPECT_EQ(l__Copy, nullptr);
    }
    // Closed only after the loop, which needs it as a live handle.
    CloseHandle(l__Event);
}

// Holds one open read-write handle to a 1000-byte file. A test may close it and put another in
// m__Handle; TearDown closes whatever is there, so the member must hold an open handle when a test
// ends.
class FileWithData : public ::testing::Test {
protected:
    void SetUp() override
    {
        m__Path = m__Dir.Write("f", Bytes(1000));
        m__Handle = CreateFileA(m__Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // A fatal failure here makes googletest skip the test body, which would otherwise use an
        // invalid handle.
        ASSERT_NE(m__Handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { CloseHandle(m__Handle); }
    // Asks the descriptor itself, moving by 0 from the current position, so SetFilePointer is not
    // checked by its own answer.
    LONGLONG Where() { return lseek(DescriptorOf(m__Handle), 0, SEEK_CUR); }

    ScratchDir m__Dir;
    std::string m__Path;
    HANDLE m__Handle = INVALID_HANDLE_VALUE;
};

TEST_F(FileWithData, SetFilePointerMovesAndReportsBothHalves)
{
    // With WithHigh, High and Low form one signed 64-bit distance: 2 and 5 give 0x200000005, while
    // -1 and -1 give -1, which from the end of 1000 bytes is 999. Without it, Low alone is the
    // signed distance.
    struct Case {
        LONGLONG Start;
        LONG Low;
        bool WithHigh;
        LONG High;
        DWORD Method;
        LONGLONG Expected; // -1: refused, pointer stays at Start
    } const l__Cases[] = {
        { 0, 100, false, 0, FILE_BEGIN, 100 }, { 100, 50, false, 0, FILE_CURRENT, 150 }, { 100, -50, false, 0, FILE_CURRENT, 50 },
        { 0, -10, false, 0, FILE_END, 990 }, { 0, 0, false, 0, FILE_END, 1000 },
        { 0, 2000, false, 0, FILE_BEGIN, 2000 },                                               // beyond the end is allowed
        { 0, 0, true, 1, FILE_BEGIN, 0x100000000LL },                                          // 4 GiB, high half
        { 0, 5, true, 2, FILE_BEGIN, 0x200000005LL }, { 10, -20, false, 0, FILE_CURRENT, -1 }, // before the start
        { 10, 0, false, 0, 7, -1 },                                                            // no such method
        { 0x100000000LL, 0, false, 0, FILE_CURRENT, -1 },                                      // not expressible without the high half
        { 0, -1, true, -1, FILE_END, 999 },                                                    // -1 as a 64-bit distance
    };
    for (const Case& c : l__Cases) {
        SCOPED_TRACE(c.Expected);
        // Sets the start by lseek, since a 4 GiB start is out of reach for SetFilePointer without
        // a high half.
        ASSERT_EQ(lseek(DescriptorOf(m__Handle), c.Start, SEEK_SET), c.Start);
        // The high half is both input and output, so the call gets a copy and the table stays
        // constant.
        LONG l__High = c.High;
        const DWORD l__Low = SetFilePointer(m__Handle, c.Low, c.WithHigh ? &l__High : nullptr, c.Method);
        if (c.Expected < 0) {
            EXPECT_EQ(l__Low, INVALID_SET_FILE_POINTER);
            EXPECT_NE(GetLastError(), NO_ERROR);
            // A refused move must leave the position alone. From 10, moving by -20 still ends at
            // 10, and the 4 GiB position that cannot be returned in 32 bits stays too.
            EXPECT_EQ(Where(), c.Start);
            continue;
        }
        // The low half of a valid position may equal INVALID_SET_FILE_POINTER, so callers rely on
        // the last error to tell. Success must therefore clear the error a refused row before it
        // has left.
        EXPECT_EQ(GetLastError(), NO_ERROR);
        EXPECT_EQ(l__Low, static_cast<DWORD>(c.Expected & 0xFFFFFFFF));
        if (c.WithHigh) {
            EXPECT_EQ(l__High, static_cast<LONG>(c.Expected >> 32));
        }
        EXPECT_EQ(Where(), c.Expected);
    }
}

TEST_F(FileWithData, GetFileSizeSplitsSixtyFourBits)
{
    struct Case {
        // The sizes lie around the 32-bit limit. 0xFFFFFFFF has the low half that also means
        // failure, 0x100000000 has a low half of 0, and 0x5123456789 splits into 0x51 and
        // 0x23456789.
        LONGLONG Size;
    } const l__Cases[] = { { 0 }, { 1000 }, { 0xFFFFFFFFLL }, { 0x100000000LL }, { 0x5123456789LL } };
    for (const Case& c : l__Cases) {
        // Sparse: no data blocks are written.
        ASSERT_EQ(ftruncate(DescriptorOf(m__Handle), c.Size), 0);
        // This and the 1234 below are leftovers the call must overwrite, even where the right
        // value is 0.
        DWORD l__High = 0xDEAD;
        SetLastError(1234);
        const DWORD l__Low = GetFileSize(m__Handle, &l__High);
        EXPECT_EQ(l__Low, static_cast<DWORD>(c.Size & 0xFFFFFFFF));
        EXPECT_EQ(l__High, static_cast<DWORD>(c.Size >> 32));
        // A size whose low half is 0xFFFFFFFF is told apart from a failure by
        // the last error.
        EXPECT_EQ(GetLastError(), NO_ERROR);
    }
}

TEST_F(FileWithData, DuplicateSharesThePointerAndOutlivesTheSource)
{
    HANDLE l__Copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), m__Handle, GetCurrentProcess(), &l__Copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ASSERT_NE(l__Copy, m__Handle);
    // Two descriptors on one open file: each can be closed by itself, but they share the position.
    EXPECT_NE(DescriptorOf(l__Copy), DescriptorOf(m__Handle));
    // Close-on-exec belongs to the descriptor and a plain dup() clears it, so the copy has to set
    // it again.
    EXPECT_TRUE(fcntl(DescriptorOf(l__Copy), F_GETFD) & FD_CLOEXEC);
    // Moved through the source and read through the copy below, which must therefore start at byte
    // 600.
    ASSERT_EQ(SetFilePointer(m__Handle, 600, nullptr, FILE_BEGIN), 600u);

    unsigned char b[10];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(l__Copy, b, 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(b[0], Bytes(1000)[600]);

    // The source may go first; the copy still reads.
    CloseHandle(m__Handle);
    // Hands the copy to the fixture, so that TearDown closes it and not the source closed above.
    m__Handle = l__Copy;
    ASSERT_TRUE(ReadFile(m__Handle, b, 10, &n, nullptr));
    // The first read of 10 bytes moved the shared position from 600 to 610, and closing the source
    // did not disturb it.
    EXPECT_EQ(b[0], Bytes(1000)[610]);
}

TEST_F(FileWithData, DuplicateCanCloseTheSourceAndNeedsThisProcess)
{
    HANDLE l__Copy = nullptr;
    // Source and target process must both be the current one; a null process is refused with
    // EINVAL.
    EXPECT_FALSE(DuplicateHandle(nullptr, m__Handle, GetCurrentProcess(), &l__Copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    // With no place to put the copy the call fails, and m__Handle stays open for the next step.
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), m__Handle, GetCurrentProcess(), nullptr, 0, FALSE, 0));

    // Taken beforehand, because the source handle can no longer be asked once the call has closed
    // it.
    const int l__Source = DescriptorOf(m__Handle);
    ASSERT_TRUE(DuplicateHandle(
        GetCurrentProcess(), m__Handle, GetCurrentProcess(), &l__Copy, 0, FALSE, DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS));
    // The old value is dead now, so the fixture must take over the copy for TearDown.
    m__Handle = l__Copy;
    EXPECT_EQ(fcntl(l__Source, F_GETFD), -1) << "the source descriptor is closed";
}

TEST(DeleteFile, RemovesAndReportsMissing)
{
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Write("f", Bytes(3));
    EXPECT_TRUE(DeleteFileA(l__Path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(l__Path));
    // Deleting twice is an error, not a silent success: the second call reports ENOENT.
    EXPECT_FALSE(DeleteFileA(l__Path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST(CloseHandle, ReleasesTheDescriptor)
{
    ScratchDir l__Dir;
    const std::string l__Path = l__Dir.Write("f", Bytes(3));
    HANDLE h = CreateFileA(l__Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Remembered while the handle is live; afterwards only the number is left to test, and fcntl
    // fails on a closed descriptor.
    const int fd = DescriptorOf(h);
    ASSERT_GE(fcntl(fd, F_GETFD), 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

} // namespace
