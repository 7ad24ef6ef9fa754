// Every directory of an image holds each ISO 9660 and each Joliet name
// once, however the entries came together, and Joliet names carry none of
// the characters Joliet forbids.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "MasteringTestSupport.h"
#include "ShellCommand.h"

using namespace mastering_test;

namespace {

// The tool's standard output and error, in a UTF-8 locale, stopped after a minute.
std::string RunTool(const std::string& p__Command, int* p__Status = nullptr)
{
    return sorvantest::RunShell("LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 " + p__Command + " 2>&1", p__Status);
}

// The identifiers of the kids of the directory at extent/length (without
// "." and "..").
std::vector<std::string> Kids(const std::vector<uint8_t>& p__Image, uint32_t p__Extent, uint32_t p__Length, bool p__Joliet)
{
    std::vector<std::string> l__Names;
    const std::vector<Record> l__Records = ReadDirectory(p__Image, 0, p__Extent, p__Length);
    for (size_t i = 2; i < l__Records.size(); ++i) {
        std::string l__Name;
        const std::vector<uint8_t>& id = l__Records[i].identifier;
        if (p__Joliet) {
            for (size_t k = 0; k + 1 < id.size(); k += 2)
                l__Name += id[k] ? '?' : static_cast<char>(id[k + 1]);
        } else {
            l__Name = l__Records[i].Ascii();
        }
        l__Names.push_back(l__Name);
    }
    return l__Names;
}

// The root's kids of each hierarchy; with a directory name, that kid's.
struct Hierarchies {
    std::vector<std::string> iso, joliet;
};
Hierarchies Names(const std::vector<uint8_t>& p__Image, const std::string& p__Below = "")
{
    Hierarchies h;
    for (int j = 0; j < 2; ++j) {
        const size_t l__Descriptor = (j ? 18 : 16) * 2048 + 156;
        uint32_t l__Extent = Le32At(p__Image, l__Descriptor + 2), l__Length = Le32At(p__Image, l__Descriptor + 10);
        std::vector<std::string>& out = j ? h.joliet : h.iso;
        out = Kids(p__Image, l__Extent, l__Length, j == 1);
        if (!p__Below.empty()) {
            const std::vector<Record> l__Records = ReadDirectory(p__Image, 0, l__Extent, l__Length);
            for (size_t i = 2; i < l__Records.size(); ++i)
                if (out[i - 2] == p__Below || (j == 0 && out[i - 2] == std::string(p__Below.size(), ' ')))
                    out = Kids(p__Image, l__Records[i].extent, l__Records[i].dataLength, j == 1);
        }
    }
    return h;
}

struct Case {
    const char* what;
    std::function<void(ScratchDir&, Tree&)> make;
    std::vector<std::string> iso, joliet;
};

class UniqueIdentifiers : public ::testing::TestWithParam<Case> { };

TEST_P(UniqueIdentifiers, EachNameStandsOnceInItsDirectory)
{
    const Case& c = GetParam();
    ScratchDir d;
    Tree t(true);
    c.make(d, t);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    ASSERT_FALSE(img.empty()) << t.m__Text;
    const Hierarchies h = Names(img);
    EXPECT_EQ(h.iso, c.iso) << c.what;
    EXPECT_EQ(h.joliet, c.joliet) << c.what;
}

void Add(Tree& t, const std::string& p__Path, const char* p__Name = nullptr)
{
    ASSERT_EQ(t.Add(p__Path.c_str(), p__Name), EN_SUCCESS) << t.m__Text;
}

const Case k__Cases[] = {
    { "files of one name from two folders",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/readme.txt", 3), d.MakeFile("b/readme.txt", 5);
            Add(t, d / "a/readme.txt"), Add(t, d / "b/readme.txt");
        },
        { "README.TXT;1", "README~1.TXT;1" }, { "readme.txt;1", "readme~1.txt;1" } },
    { "an Add with a new name",
        [](ScratchDir& d, Tree& t) {
            d.MakeFile("readme.txt", 3), d.MakeFile("other.txt", 5);
            Add(t, d / "readme.txt"), Add(t, d / "other.txt", "readme.txt");
        },
        { "README.TXT;1", "OTHER.TXT;1" }, { "readme.txt;1", "readme~1.txt;1" } },
    { "two new directories whose first 12 characters match",
        [](ScratchDir&, Tree& t) {
            ASSERT_EQ(t.Add(nullptr, "directory-one-x"), EN_SUCCESS);
            ASSERT_EQ(t.Add(nullptr, "directory-one-y"), EN_SUCCESS);
        },
        { "DIRECTORY-ON", "DIRECT~1" }, { "directory-one-x", "directory-one-y" } },
    { "a file and a directory of one name",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeDir("b/readme.txt"), d.MakeFile("a/readme.txt", 3);
            Add(t, d / "a/readme.txt"), Add(t, d / "b/readme.txt");
        },
        { "README.TXT;1", "README~1.TXT" }, { "readme.txt;1", "readme~1.txt" } },
    { "names that differ only in case",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/README.TXT", 3), d.MakeFile("b/Readme.txt", 5);
            Add(t, d / "a/README.TXT"), Add(t, d / "b/Readme.txt");
        },
        { "README.TXT;1", "README~1.TXT;1" }, { "README.TXT;1", "Readme~1.txt;1" } },
    { "Joliet names that meet after mapping",
        [](ScratchDir& d, Tree& t) {
            d.MakeFile("a;b.txt", 3), d.MakeFile("a_b.txt", 5);
            Add(t, d / "a;b.txt"), Add(t, d / "a_b.txt");
        },
        { "A_B~1.TXT;1", "A_B.TXT;1" }, { "a_b.txt;1", "a_b~1.txt;1" } },
    { "a numbered name already taken further down",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/readme.txt", 1), d.MakeFile("b/readme.txt", 2);
            d.MakeFile("readme~1.txt", 3);
            Add(t, d / "a/readme.txt"), Add(t, d / "b/readme.txt"), Add(t, d / "readme~1.txt");
        },
        { "README.TXT;1", "README~2.TXT;1", "README~1.TXT;1" }, { "readme.txt;1", "readme~2.txt;1", "readme~1.txt;1" } },
    { "a numbered name whose extension fills the room",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/abcdefgh.ijk", 1), d.MakeFile("b/abcdefgh.ijk", 2);
            Add(t, d / "a/abcdefgh.ijk"), Add(t, d / "b/abcdefgh.ijk");
        },
        { "ABCDEFGH.IJK;1", "ABCDEF~1.IJK;1" }, { "abcdefgh.ijk;1", "abcdefgh~1.ijk;1" } },
    { "names starting with a dot",
        [](ScratchDir& d, Tree& t) {
            d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/.profile", 1), d.MakeFile("b/.profile", 2);
            Add(t, d / "a/.profile"), Add(t, d / "b/.profile");
        },
        { "PROFIL~1;1", "PROFIL~2;1" }, { ".profile;1", ".profile~1;1" } },
    { "every letter upper-cased, z too",
        [](ScratchDir& d, Tree& t) {
            d.MakeFile("lowz.zzz", 1);
            Add(t, d / "lowz.zzz");
        },
        { "LOWZ.ZZZ;1" }, { "lowz.zzz;1" } },
};

INSTANTIATE_TEST_SUITE_P(Duplicates, UniqueIdentifiers, ::testing::ValuesIn(k__Cases));

TEST(UniqueIdentifiersAfterRenaming, SetNamesToANameTakenIsNumbered)
{
    ScratchDir d;
    d.MakeFile("one.txt", 3), d.MakeFile("two.txt", 5);
    Tree t(true);
    Add(t, d / "one.txt"), Add(t, d / "two.txt");
    void* l__Two = t.Kid(t.Root(), "two.txt");
    ASSERT_TRUE(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), l__Two, nullptr, "one.txt", "one.txt"));
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const Hierarchies h = Names(t.Image());
    EXPECT_EQ(h.iso, (std::vector<std::string> { "ONE.TXT;1", "ONE~1.TXT;1" }));
    EXPECT_EQ(h.joliet, (std::vector<std::string> { "one.txt;1", "one~1.txt;1" }));
}

TEST(UniqueIdentifiersAfterRenaming, APlainImageNumbersItsIdentifiersToo)
{
    ScratchDir d;
    d.MakeDir("a"), d.MakeDir("b"), d.MakeFile("a/readme.txt", 3), d.MakeFile("b/readme.txt", 5);
    Tree t(false);
    Add(t, d / "a/readme.txt"), Add(t, d / "b/readme.txt");
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    EXPECT_EQ(Kids(img, Le32At(img, 16 * 2048 + 156 + 2), Le32At(img, 16 * 2048 + 156 + 10), false),
        (std::vector<std::string> { "README.TXT;1", "README~1.TXT;1" }));
}

TEST(UniqueIdentifiersAfterRenaming, ADirectoryThatGrowsASectorKeepsTheLayoutRight)
{
    // 60 entries of one long name: the numbered names need more room than
    // the originals, and the directory's size must follow.
    ScratchDir d;
    Tree t(true);
    for (int i = 0; i < 60; ++i) {
        const std::string l__Dir = "d" + std::to_string(i);
        d.MakeDir(l__Dir);
        d.MakeFile(l__Dir + "/a file with a long name.text", size_t(i) + 1, unsigned(i));
        Add(t, d / (l__Dir + "/a file with a long name.text"));
    }
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    ASSERT_FALSE(img.empty());
    const Hierarchies h = Names(img);
    ASSERT_EQ(h.iso.size(), 60u);
    EXPECT_EQ(std::set<std::string>(h.iso.begin(), h.iso.end()).size(), 60u);
    EXPECT_EQ(std::set<std::string>(h.joliet.begin(), h.joliet.end()).size(), 60u);
    if (!ToolAvailable("7z"))
        GTEST_SKIP() << "7z not installed";
    ScratchDir out;
    {
        std::ofstream f(out / "i.iso", std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    }
    int l__Status = 0;
    const std::string l__Log = RunTool("7z x -y -o" + (out / "x") + " " + (out / "i.iso"), &l__Status);
    ASSERT_EQ(l__Status, 0) << l__Log;
    std::set<size_t> l__Sizes;
    for (const std::string& name : h.joliet)
        l__Sizes.insert(ReadWholeFile(out / ("x/" + name.substr(0, name.size() - 2))).size());
    EXPECT_EQ(l__Sizes.size(), 60u) << "every file extracted with its own contents";
}

TEST(StableAliases, ANeighbourCreatedLaterGetsItsOwnAlias)
{
    // longname1.txt is handed LONGNA~1.TXT when it is added; longname0.txt,
    // created afterwards, sorts first but must not take that alias.
    ScratchDir d;
    d.MakeFile("longname1.txt", 3);
    Tree t(false);
    Add(t, d / "longname1.txt");
    d.MakeFile("longname0.txt", 5);
    Add(t, d / "longname0.txt");
    EXPECT_EQ(t.Names(t.Kid(t.Root(), "longname1.txt"))[2], "LONGNA~1.TXT");
    EXPECT_EQ(t.Names(t.Kid(t.Root(), "longname0.txt"))[2], "LONGNA~2.TXT");
    Tree t2(false);
    Add(t2, d.Path());
    void* l__Dir = t2.FirstKid(t2.Root());
    EXPECT_EQ(t2.Names(t2.Kid(l__Dir, "longname1.txt"))[2], "LONGNA~1.TXT") << "a later tree sees the same aliases";
    EXPECT_EQ(t2.Names(t2.Kid(l__Dir, "longname0.txt"))[2], "LONGNA~2.TXT");
}

struct Forbidden {
    std::string name, joliet;
};

class JolietForbiddenCharacters : public ::testing::TestWithParam<Forbidden> { };

TEST_P(JolietForbiddenCharacters, BecomeUnderscores)
{
    const Forbidden& c = GetParam();
    ScratchDir d;
    d.MakeFile(c.name, 4);
    Tree t(true);
    Add(t, d / c.name);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(Names(t.Image()).joliet, std::vector<std::string> { c.joliet });
}

INSTANTIATE_TEST_SUITE_P(Names, JolietForbiddenCharacters,
    ::testing::Values(Forbidden { "star*.txt", "star_.txt;1" }, Forbidden { "what?.txt", "what_.txt;1" },
        Forbidden { "a:b.txt", "a_b.txt;1" }, Forbidden { "back\\slash.txt", "back_slash.txt;1" },
        Forbidden { "..\\..\\outside.txt", ".._.._outside.txt;1" }, Forbidden { "tab\there.txt", "tab_here.txt;1" },
        Forbidden { "bell\x07.txt", "bell_.txt;1" }, Forbidden { "semi;colon;.txt", "semi_colon_.txt;1" }));

TEST(JolietForbiddenCharacters, AReaderExtractsABackslashNameInsideItsDirectory)
{
    if (!ToolAvailable("7z"))
        GTEST_SKIP() << "7z not installed";
    ScratchDir d;
    d.MakeDir("inner");
    d.MakeFile("inner/..\\escape.txt", 9);
    Tree t(true);
    Add(t, d / "inner");
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    {
        std::ofstream f(d / "i.iso", std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    }
    int l__Status = 0;
    const std::string l__Log = RunTool("7z l -slt " + (d / "i.iso"), &l__Status);
    ASSERT_EQ(l__Status, 0) << l__Log;
    EXPECT_NE(l__Log.find("Path = inner/.._escape.txt"), std::string::npos) << l__Log;
    EXPECT_EQ(l__Log.find("\\"), std::string::npos) << l__Log;
}

} // namespace
