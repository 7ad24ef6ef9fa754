// The Win32 twins of the platform layer, on Windows: paths with drive
// letters and UNC names, Win32 error codes as last errors, file identity,
// and the directory search's order and aliases.
#include <gtest/gtest.h>

#include <cstring>
#include <direct.h>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "platform/File.h"
#include "platform/FindFile.h"
#include "platform/LastError.h"
#include "platform/OsErrors.h"

namespace {

// Runs GetFullPathNameA on p__Name. The optional p__FilePart gets the last component, or an empty
// string when the call leaves the pointer null, as it does for a name that ends in a separator.
std::string FullPath(const char* p__Name, std::string* p__FilePart = nullptr)
{
    char l__Buffer[MAX_PATH] = {};
    PCHAR l__FilePart = nullptr;
    const DWORD l__Length = GetFullPathNameA(p__Name, sizeof(l__Buffer), l__Buffer, &l__FilePart);
    // EXPECT and not ASSERT, which gtest allows only in functions that return void.
    EXPECT_GT(l__Length, 0u) << p__Name;
    if (p__FilePart)
        *p__FilePart = l__FilePart ? l__FilePart : "";
    return std::string(l__Buffer, l__Length);
}

TEST(Win32FullPath, DriveLettersAndUncNamesFoldDotsWithBothSeparators)
{
    struct Case {
        const char* name;
        const char* full;
        const char* filePart;
    };
    const Case l__Cases[] = {
        { "C:\\a\\..\\b\\.\\c", "C:\\b\\c", "c" },
        { "C:/a/b/../c.txt", "C:\\a\\c.txt", "c.txt" },
        { "C:\\a\\..\\..\\..", "C:\\", "" },
        { "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y", "y" },
    };
    for (const Case& c : l__Cases) {
        std::string l__FilePart;
        EXPECT_EQ(FullPath(c.name, &l__FilePart), c.full) << c.name;
        EXPECT_EQ(l__FilePart, c.filePart) << c.name;
    }
}

TEST(Win32FullPath, ARelativeNameIsTakenFromTheCurrentDirectory)
{
    char l__Current[MAX_PATH] = {};
    ASSERT_NE(_getcwd(l__Current, sizeof(l__Current)), nullptr);
    std::string l__Expected = l__Current;
    // _getcwd ends with a backslash only in a drive's root, such as C:\, so the separator is added
    // for the other folders alone.
    if (l__Expected.back() != '\\')
        l__Expected += '\\';
    EXPECT_EQ(FullPath("name.iso"), l__Expected + "name.iso");
}

TEST(Win32LastError, FailuresLeaveWin32Codes)
{
    sorvantest::ScratchDir l__Dir("sorvan-win32");
    struct Case {
        std::string path;
        DWORD error;
    };
    // In the first row the folder exists and only the file is missing, which gives code 2; in the
    // second the folder itself is missing, which gives code 3.
    const Case l__Cases[] = {
        { l__Dir.Path("missing.bin"), OS_ERROR_FILE_NOT_FOUND },
        { l__Dir.Path("missing\\file.bin"), OS_ERROR_PATH_NOT_FOUND },
    };
    for (const Case& c : l__Cases) {
        EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    static_assert(OS_ERROR_FILE_NOT_FOUND == 2 && OS_ERROR_PATH_NOT_FOUND == 3 && OS_ERROR_INVALID_HANDLE == 6);
    int l__NotAHandle = 0;
    DWORD l__Read = 0;
    UCHAR l__Byte = 0;
    EXPECT_FALSE(ReadFile(&l__NotAHandle, &l__Byte, 1, &l__Read, nullptr));
    EXPECT_EQ(GetLastError(), OS_ERROR_INVALID_HANDLE);
}

TEST(Win32Files, AFileWrittenSharesReadingAndReadsBackItsBytes)
{
    sorvantest::ScratchDir l__Dir("sorvan-win32");
    const std::string l__Path = l__Dir.Path("data.bin");
    HANDLE l__Writer = CreateFileA(l__Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(l__Writer, INVALID_HANDLE_VALUE);
    // Sixteen bytes with the closing NUL. A text-mode stream on Windows would translate CR LF and
    // take 0x1A for the end of the file, so an exact match shows a binary transfer.
    const char l__Text[] = "binary\r\n\x1a bytes";
    DWORD l__Written = 0;
    ASSERT_TRUE(WriteFile(l__Writer, l__Text, sizeof(l__Text), &l__Written, nullptr));
    // Share modes are ignored, as on POSIX: a reader opens beside the writer.
    HANDLE l__Reader = CreateFileA(l__Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(l__Reader, INVALID_HANDLE_VALUE);
    char l__Back[sizeof(l__Text)] = {};
    DWORD l__Read = 0;
    ASSERT_TRUE(ReadFile(l__Reader, l__Back, sizeof(l__Back), &l__Read, nullptr));
    EXPECT_EQ(l__Read, sizeof(l__Text));
    EXPECT_EQ(memcmp(l__Back, l__Text, sizeof(l__Text)), 0);
    // Starts at 1 so that the zero checked below must have been written by GetFileSize.
    DWORD l__High = 1;
    EXPECT_EQ(GetFileSize(l__Reader, &l__High), sizeof(l__Text));
    EXPECT_EQ(l__High, 0u);
    EXPECT_TRUE(CloseHandle(l__Reader));
    EXPECT_TRUE(CloseHandle(l__Writer));
    EXPECT_TRUE(DeleteFileA(l__Path.c_str()));
}

TEST(Win32Identity, OneFileByEverySpellingAndTwoFilesApart)
{
    sorvantest::ScratchDir l__Dir("sorvan-win32");
    l__Dir.WriteText("one.txt", "1");
    l__Dir.WriteText("two.txt", "2");
    ULONGLONG l__Volume = 0, l__Index = 0;
    ASSERT_TRUE(GetFileIdentity((l__Dir.Path("one.txt")).c_str(), &l__Volume, &l__Index));
    std::string l__Slashed = l__Dir.Path("one.txt");
    for (char& c : l__Slashed)
        if (c == '\\')
            c = '/';
    // The first spelling changes only the separators. The second changes the case and passes
    // through a folder, which is made before the lookup.
    for (const std::string& l__Spelling : { l__Slashed, l__Dir.Path("sub\\..\\ONE.TXT") }) {
        ULONGLONG l__V = 0, l__I = 0;
        if (l__Spelling.find("sub") != std::string::npos)
            _mkdir(l__Dir.Path("sub").c_str());
        ASSERT_TRUE(GetFileIdentity(l__Spelling.c_str(), &l__V, &l__I)) << l__Spelling;
        EXPECT_EQ(l__V, l__Volume) << l__Spelling;
        EXPECT_EQ(l__I, l__Index) << l__Spelling;
    }
    ULONGLONG l__OtherVolume = 0, l__OtherIndex = 0;
    ASSERT_TRUE(GetFileIdentity((l__Dir.Path("two.txt")).c_str(), &l__OtherVolume, &l__OtherIndex));
    // Both files lie in one folder, so the index has to tell them apart.
    EXPECT_NE(l__OtherIndex, l__Index);
}

TEST(Win32FindFile, DotsFirstThenNamesWithoutRegardToCaseAndAliasesOnlyForLongNames)
{
    sorvantest::ScratchDir l__Dir("sorvan-win32");
    for (const char* l__Name : { "b.txt", "A long file name.text", "C.TXT", "a.txt" })
        l__Dir.WriteText(l__Name, l__Name);
    WIN32_FIND_DATAA l__Data;
    HANDLE l__Search = FindFirstFileA((l__Dir.Path("*")).c_str(), &l__Data);
    ASSERT_NE(l__Search, INVALID_HANDLE_VALUE);
    std::vector<std::string> l__Names;
    std::vector<std::string> l__Aliases;
    do {
        l__Names.push_back(l__Data.cFileName);
        l__Aliases.push_back(l__Data.cAlternateFileName);
    } while (FindNextFileA(l__Search, &l__Data));
    // Checked before FindClose, which could replace the last error; it shows that the loop ended
    // for want of entries and not on another failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(l__Search));
    // With case ignored, the two names in A first differ at their second character, where a space
    // (0x20) sorts before a dot (0x2E). C.TXT comes last, although plain byte order would put its
    // capital ahead of a.txt.
    EXPECT_EQ(l__Names, (std::vector<std::string> { ".", "..", "A long file name.text", "a.txt", "b.txt", "C.TXT" }));
    // Index 2 is the long name, which does not fit the 8.3 form and needs a short alias; a.txt at
    // 3 and C.TXT at 5 fit it already.
    EXPECT_NE(l__Aliases[2], "");
    EXPECT_EQ(l__Aliases[3], "");
    EXPECT_EQ(l__Aliases[5], "");
}

} // namespace
