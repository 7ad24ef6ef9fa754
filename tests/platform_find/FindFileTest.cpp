// Directory search: order, 8.3 aliases, attributes, sizes and the ends of a
// listing.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <ftw.h>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "platform/FindFile.h"
#include "platform/LastError.h"

namespace {

class Scratch : public ::testing::Test {
protected:
    std::string At(const std::string& n) const { return m__Dir.Path(n); }
    void File(const std::string& n, size_t size = 0) const
    {
        FILE* f = fopen(At(n).c_str(), "wb");
        for (size_t i = 0; i < size; ++i)
            fputc('x', f);
        fclose(f);
    }
    struct Found {
        std::string name, alias;
        DWORD attributes;
        ULONGLONG size;
    };
    std::vector<Found> List(const std::string& pattern) const
    {
        std::vector<Found> out;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
            return out;
        do
            out.push_back({ data.cFileName, data.cAlternateFileName, data.dwFileAttributes,
                (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow });
        while (FindNextFileA(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return out;
    }
    sorvantest::ScratchDir m__Dir { "sorvan-find" };
    const std::string m__Path { m__Dir.Root() };
};

TEST_F(Scratch, ListingComesInCaseInsensitiveOrderWithDotsFirst)
{
    for (const char* n : { "beta", "Alpha", "gamma", "ALPHA2" })
        File(n);
    mkdir(At("Delta").c_str(), 0755);
    std::vector<std::string> names;
    for (const Found& f : List(At("*.*")))
        names.push_back(f.name);
    const std::vector<std::string> expected = { ".", "..", "Alpha", "ALPHA2", "beta", "Delta", "gamma" };
    EXPECT_EQ(names, expected);
}

TEST_F(Scratch, AliasesFollowTheWin32ShortNameForm)
{
    struct Case {
        const char* name;
        const char* alias;
    };
    const std::vector<Case> cases = {
        { "readme.txt", "" }, // already 8.3 (in any case)
        { "MAKEFILE", "" },
        { "Long File Name.html", "LONGFI~2.HTM" }, // listed after ".htm"
        { "Long File Name.htm", "LONGFI~1.HTM" },
        { ".bashrc", "BASHRC~1" },
        { "a+b,c.txt", "A_B_C~1.TXT" },
        { "many.dots.in.name", "MANYDO~1.NAM" },
        { "Gr\xC3\xBC\xC3\x9F"
          "e.txt",
            "GR__E~1.TXT" },
    };
    for (const Case& c : cases)
        File(c.name);
    std::map<std::string, std::string> aliases;
    for (const Found& f : List(At("*")))
        aliases[f.name] = f.alias;
    for (const Case& c : cases)
        EXPECT_EQ(aliases[c.name], c.alias) << c.name;
}

TEST_F(Scratch, NamesDifferingOnlyInCaseGetDistinctShortNames)
{
    File("README.TXT");
    File("readme.txt");
    const std::vector<Found> all = List(At("*"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].name, "README.TXT");
    EXPECT_EQ(all[2].alias, "");
    EXPECT_EQ(all[3].alias, "README~1.TXT");
}

TEST_F(Scratch, AliasesStayUniqueInABigDirectory)
{
    for (int i = 0; i < 150; ++i)
        File("common-prefix-" + std::to_string(i) + ".data");
    std::set<std::string> seen;
    for (const Found& f : List(At("*")))
        if (f.name[0] != '.') {
            EXPECT_LE(f.alias.size(), 12u);
            EXPECT_TRUE(seen.insert(f.alias).second) << f.alias;
        }
    EXPECT_EQ(seen.size(), 150u);
}

TEST_F(Scratch, AnItemLookupGivesTheSameAliasAsTheListing)
{
    File("first long name.txt");
    File("first long name 2.txt");
    for (const Found& f : List(At("*")))
        if (f.name[0] != '.') {
            const std::vector<Found> one = List(At(f.name));
            ASSERT_EQ(one.size(), 1u);
            EXPECT_EQ(one[0].alias, f.alias);
        }
}

TEST_F(Scratch, AnItemLookupFollowsChangesOfItsDirectory)
{
    File("long name one.txt");
    mkfifo(At("long name fifo.txt").c_str(), 0644); // not listed, but it holds an alias
    auto lookup = [&](const std::string& name) { return List(At(name)).at(0).alias; };
    auto listed = [&](const std::string& name) {
        for (const Found& f : List(At("*")))
            if (f.name == name)
                return f.alias;
        return std::string("?");
    };
    EXPECT_EQ(lookup("long name one.txt"), listed("long name one.txt"));
    EXPECT_EQ(lookup("long name one.txt"), "LONGNA~2.TXT");
    // A new neighbour that sorts first gets the next free alias: the one
    // handed out already stays its entry's, in a lookup as in a listing.
    File("long name a.txt");
    EXPECT_EQ(lookup("long name one.txt"), listed("long name one.txt"));
    EXPECT_EQ(lookup("long name a.txt"), "LONGNA~3.TXT");
    EXPECT_EQ(lookup("long name one.txt"), "LONGNA~2.TXT");
    EXPECT_EQ(listed("long name a.txt"), "LONGNA~3.TXT");
}

TEST_F(Scratch, AnAliasStaysWhenANeighbourIsRemoved)
{
    File("long name a.txt");
    File("long name b.txt");
    auto listed = [&](const std::string& name) {
        for (const Found& f : List(At("*")))
            if (f.name == name)
                return f.alias;
        return std::string("?");
    };
    EXPECT_EQ(listed("long name b.txt"), "LONGNA~2.TXT");
    remove(At("long name a.txt").c_str());
    EXPECT_EQ(listed("long name b.txt"), "LONGNA~2.TXT");
    File("long name c.txt");
    EXPECT_EQ(listed("long name c.txt"), "LONGNA~3.TXT") << "an alias once given is not given again";
}

TEST_F(Scratch, ReportingKindsListsSpecialEntriesAndMarksLinks)
{
    File("plain", 5);
    mkfifo(At("fifo").c_str(), 0644);
    mkdir(At("dir").c_str(), 0755);
    ASSERT_EQ(symlink("dir", At("link").c_str()), 0);
    std::map<std::string, DWORD> kinds;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileExA(At("*").c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_REPORT_KINDS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do
        kinds[data.cFileName] = data.dwFileAttributes;
    while (FindNextFileA(h, &data));
    FindClose(h);
    EXPECT_EQ(kinds["plain"], FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(kinds["fifo"], FILE_ATTRIBUTE_DEVICE);
    EXPECT_EQ(kinds["dir"], FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(kinds["link"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    ULONGLONG v1 = 0, i1 = 0, v2 = 1, i2 = 1;
    ASSERT_TRUE(GetFileIdentity(At("dir").c_str(), &v1, &i1));
    ASSERT_TRUE(GetFileIdentity(At("link").c_str(), &v2, &i2));
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(i1, i2);
}

TEST_F(Scratch, AttributesAndSizes)
{
    File("plain", 5);
    File(".hidden", 3);
    File("readonly", 1);
    chmod(At("readonly").c_str(), 0444);
    mkdir(At("dir").c_str(), 0755);
    mkfifo(At("fifo").c_str(), 0644);
    std::map<std::string, Found> byName;
    for (const Found& f : List(At("*")))
        byName[f.name] = f;
    EXPECT_EQ(byName["plain"].attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(byName["plain"].size, 5u);
    EXPECT_EQ(byName[".hidden"].attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(byName["readonly"].attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(byName["dir"].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(byName["dir"].size, 0u);
    EXPECT_EQ(byName.count("fifo"), 0u) << "a FIFO has no contents to put in an image";
}

TEST_F(Scratch, TimesAreFileTimesOfTheEntry)
{
    File("f");
    struct timespec times[2] = { { 1000000000, 0 }, { 1234567890, 500000000 } };
    utimensat(AT_FDCWD, At("f").c_str(), times, 0);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(At("f").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    const ULONGLONG write = (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(write, 1234567890ULL * 10000000 + 5000000 + 116444736000000000ULL);
    const ULONGLONG access = (ULONGLONG(data.ftLastAccessTime.dwHighDateTime) << 32) | data.ftLastAccessTime.dwLowDateTime;
    EXPECT_EQ(access, 1000000000ULL * 10000000 + 116444736000000000ULL);
}

TEST_F(Scratch, WhatIsNotFound)
{
    WIN32_FIND_DATAA data;
    struct Case {
        std::string pattern;
        DWORD error;
    };
    const std::vector<Case> cases = {
        { "/", ENOENT },    // the root is not an item
        { At(""), ENOENT }, // nor is a path ending in a separator
        { At("missing"), ENOENT },
        { At("missing/*.*"), ENOENT },
        { At("nomatch*.zzz"), ENOENT },
        { "", ENOENT },
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << c.pattern;
        EXPECT_EQ(GetLastError(), c.error) << c.pattern;
    }
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(nullptr));
}

TEST_F(Scratch, TheRootCanBeListed)
{
    const std::vector<Found> all = List("/*.*");
    EXPECT_GT(all.size(), 2u);
}

TEST(ShortNames, Validity)
{
    const std::vector<std::pair<const char*, bool>> cases = { { "A", true }, { "ABCDEFGH.TXT", true }, { "abcdefgh.txt", true },
        { "ABCDEFGHI", false }, { "A.TEXT", false }, { "A.B.C", false }, { ".A", false }, { "A.", false }, { "A B", false },
        { "A+B", false }, { "~$%'-_@", true }, { "", false }, { ".", false } };
    for (auto [name, valid] : cases)
        EXPECT_EQ(IsValidShortName(name), valid ? TRUE : FALSE) << name;
}

} // namespace
