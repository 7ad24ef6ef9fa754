// The sorvan master command, run as a program: listing, writing, limits and
// skipped entries.

#include <gtest/gtest.h>
#include <unistd.h>

#include "MasteringTestSupport.h"
#include "ShellCommand.h"

using namespace mastering_test;

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result Master(const std::string& arguments, const std::string& directory)
{
    const std::string errFile = directory + "/.stderr";
    const std::string command = "cd '" + directory + "' && timeout 60 " SORVAN_CLI " master " + arguments + " 2>'" + errFile + "'";
    Result r { -1, "", "" };
    r.out = sorvantest::RunShell(command, &r.status);
    r.err = ReadWholeFile(errFile);
    remove(errFile.c_str());
    return r;
}

class MasterCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.MakeDir("disc");
        d.MakeDir("disc/docs");
        d.MakeFile("disc/docs/readme.txt", 12);
        d.MakeFile("disc/a;b.txt", 3000);
        d.MakeFile("disc/Long File Name.html", 5);
    }
    ScratchDir d;
};

TEST_F(MasterCommand, ListShowsBothNamesAndSizes)
{
    // A graft point puts the directory's contents into /disc.
    const Result r = Master("--list --joliet disc=disc", d.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string expected = "DISC             disc                                             3017 (dir)\n"
                                 "  A_B~1.TXT;1      a_b.txt;1                                        3000\n"
                                 "  DOCS             docs                                               12 (dir)\n"
                                 "    README.TXT;1     readme.txt;1                                       12\n"
                                 "  LONGFI~1.HTM;1   Long File Name.html;1                               5\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(MasterCommand, WritesAnImageOthersCanRead)
{
    const Result r = Master("-o out.iso --joliet --label DISCLABEL --xa disc=disc", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("writing image:"), std::string::npos) << r.err;
    const std::string image = ReadWholeFile(d / "out.iso");
    ASSERT_GE(image.size(), 30u * 2048);
    EXPECT_EQ(image.substr(16 * 2048 + 40, 9), "DISCLABEL");
    EXPECT_EQ(image.substr(16 * 2048 + 1024, 8), "CD-XA001");
    if (!ToolAvailable("7z"))
        GTEST_SKIP() << "7z not installed";
    ASSERT_EQ(system(("cd '" + d.Path() + "' && 7z x -y -ox out.iso >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(d / "x/disc/a;b.txt").size() + ReadWholeFile(d / "x/disc/a_b.txt").size(), 3000u);
    EXPECT_EQ(ReadWholeFile(d / "x/disc/docs/readme.txt"), ReadWholeFile(d / "disc/docs/readme.txt"));
}

TEST_F(MasterCommand, ATooLongPathIsNamedWithItsLimit)
{
    const std::string deep = "disc/" + std::string(70, 'x') + "/" + std::string(60, 'y');
    d.MakeDir("disc/" + std::string(70, 'x'));
    d.MakeDir(deep);
    d.MakeFile(deep + "/f", 1);
    const Result r = Master("-o out.iso --joliet disc", d.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sorvan: path '" + d.Path() + "/" + deep + "' is 136 characters from '" + d.Path()
                  + "'; the limit is 129 in a Joliet image"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(ReadWholeFile(d / "out.iso").size());
    // Without Joliet the same tree is within the limits.
    EXPECT_EQ(Master("-o out.iso disc", d.Path()).status, 0);
}

TEST_F(MasterCommand, SkippedEntriesAreListedAtTheEnd)
{
    d.MakeFile("disc/" + std::string(112, 'n'), 1); // a Joliet identifier of 114 characters
    const Result strict = Master("-o out.iso --joliet disc", d.Path());
    EXPECT_EQ(strict.status, 1);
    const Result r = Master("-o out.iso --joliet --continue-on-error disc", d.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped 1 entries:\n  disc/" + std::string(112, 'n') + "\n"), std::string::npos) << r.err;
}

TEST_F(MasterCommand, ALinkGivenByNameKeepsThatName)
{
    ASSERT_EQ(symlink("disc/docs/readme.txt", (d / "shortcut.txt").c_str()), 0);
    const Result r = Master("--list shortcut.txt", d.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "SHORTCUT.TXT;1   shortcut.txt;1                                     12");
}

TEST_F(MasterCommand, TwoFilesOfOneNameGiveTwoFiles)
{
    if (!ToolAvailable("7z") || !ToolAvailable("isoinfo"))
        GTEST_SKIP() << "7z or isoinfo not installed";
    d.MakeDir("a");
    d.MakeDir("b");
    d.MakeFile("a/readme.txt", 10, 1);
    d.MakeFile("b/readme.txt", 20, 2);
    for (const std::string joliet : { "", "--joliet " }) {
        remove((d / "out.iso").c_str());
        const Result r = Master("-o out.iso " + joliet + "a/readme.txt b/readme.txt", d.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string x = d / "x";
        ASSERT_EQ(system(("rm -rf '" + x + "' && cd '" + d.Path() + "' && 7z x -y -ox out.iso >/dev/null 2>&1").c_str()), 0);
        const std::string first = joliet.empty() ? "README.TXT" : "readme.txt";
        const std::string second = joliet.empty() ? "README~1.TXT" : "readme~1.txt";
        EXPECT_EQ(ReadWholeFile(x + "/" + first), ReadWholeFile(d / "a/readme.txt")) << joliet;
        EXPECT_EQ(ReadWholeFile(x + "/" + second), ReadWholeFile(d / "b/readme.txt")) << joliet;
    }
}

TEST_F(MasterCommand, LinksInsideDirectoriesAreFollowedOnlyWhenAsked)
{
    d.MakeDir("disc/docs/more");
    d.MakeFile("disc/docs/more/notes.txt", 4);
    ASSERT_EQ(symlink("more", (d / "disc/docs/more-again").c_str()), 0);
    ASSERT_EQ(symlink(".", (d / "disc/docs/more/loop").c_str()), 0);
    const Result plain = Master("--list disc", d.Path());
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("more-again"), std::string::npos) << plain.out;
    EXPECT_NE(plain.err.find("skipped 2 entries:\n  disc/docs/more/loop\n  disc/docs/more-again\n"), std::string::npos) << plain.err;
    const Result followed = Master("--list --follow-links disc", d.Path());
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(followed.out.find("more-again"), std::string::npos) << followed.out;
    // The loop ends at the directory it leads back to, once in each copy.
    EXPECT_NE(followed.err.find("skipped 2 entries:\n  disc/docs/more/loop\n  disc/docs/more-again/loop\n"), std::string::npos)
        << followed.err;
}

TEST_F(MasterCommand, NeedsAnOutputOrList)
{
    EXPECT_EQ(Master("disc", d.Path()).status, 2);
    EXPECT_EQ(Master("--list missing", d.Path()).status, 1);
}

// Every field of every node shows in the image: a tree with entries of each
// kind (nested and empty directories, a directory of several sectors, files
// of 0, 1, 2048 and 2049 bytes, hidden ones, names that need aliases and
// Joliet's replacements, grafted ones) gives the same bytes as it always
// has. Times are fixed (the files' and, through faketime, a clock that stands still), so
// the image is a stable fixture.
TEST_F(MasterCommand, ATreeOfEveryKindGivesTheSameImageBytes)
{
    if (!sorvantest::HaveProgram("faketime"))
        GTEST_SKIP() << "faketime is not installed";
    d.MakeDir("every");
    d.MakeDir("every/empty");
    d.MakeDir("every/one");
    d.MakeDir("every/one/two");
    d.MakeDir("every/one/two/three");
    d.MakeDir("every/many");
    for (int i = 0; i < 70; ++i)
        d.MakeFile("every/many/a long name that needs an alias " + std::to_string(i) + ".data", static_cast<size_t>(i * 61), i);
    for (const size_t size : { 0, 1, 2048, 2049 })
        d.MakeFile("every/one/size" + std::to_string(size), size, static_cast<unsigned>(size));
    d.MakeFile("every/one/two/.hidden", 17);
    d.MakeFile("every/one/two/three/x;y;z.txt", 5000);
    d.MakeFile("every/one/two/three/MiXeD.TxT", 9);
    d.MakeFile("every/one/two/three/mixed.txt", 10);
    d.MakeFile("every/top.bin", 70000, 3);
    const std::string touch = "cd '" + d.Path() + "' && find every -exec touch -h -d '2021-06-15 12:34:56 UTC' {} + && echo ok";
    ASSERT_EQ(sorvantest::RunShell(touch), "ok\n");

    // faketime preloads its library ahead of a sanitizer's runtime, which
    // must then be told not to mind.
    const std::string errFile = d / ".stderr";
    const std::string command = "cd '" + d.Path()
        + "' && TZ=UTC ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 timeout 60 faketime -f '2024-02-29 "
          "23:59:58' " SORVAN_CLI " master -o out.iso --joliet --label EVERYKIND every extra/place=every/one/two 2>'"
        + errFile + "' && echo ok";
    ASSERT_EQ(sorvantest::RunShell(command), "ok\n") << ReadWholeFile(errFile);
    const std::string image = ReadWholeFile(d / "out.iso");
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : image)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    EXPECT_EQ(image.size(), 419840u);
    EXPECT_EQ(hash, 8432620822384666456ull);
}

} // namespace
