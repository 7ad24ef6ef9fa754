// Images with the options of today's users, judged by readers written
// without this library: Rock Ridge (modes, links, FIFOs and devices, long
// names, deep trees) through sorvan master, multi-extent files of 4 GiB and
// more through the C interface, long source and Joliet paths, a label that
// fills its field, and the image options export itself.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "MasteringTestSupport.h"
#include "ShellCommand.h"

using namespace mastering_test;

namespace {

// Folds the tool's stderr into the returned text, so callers must pick out the lines they know.
// The UTF-8 locale makes names print the same whatever the environment, and timeout ends a tool
// that hangs.
std::string RunTool(const std::string& p__Command, int* p__Status = nullptr)
{
    return sorvantest::RunShell("LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 120 " + p__Command + " 2>&1", p__Status);
}

struct Result {
    int status;
    std::string out, err;
};

// Runs sorvan master inside the directory, so arguments name files relative to it. stderr is kept
// apart through a file at the scratch root, outside the directories the tests master.
Result Master(const std::string& p__Arguments, const std::string& p__Directory)
{
    const std::string l__Err = p__Directory + "/.stderr";
    Result r { -1, "", "" };
    r.out = sorvantest::RunShell(
        "cd '" + p__Directory + "' && timeout 120 " SORVAN_CLI " master " + p__Arguments + " 2>'" + l__Err + "'", &r.status);
    r.err = ReadWholeFile(l__Err);
    remove(l__Err.c_str());
    return r;
}

// What xorriso's lsdl says of each path: the mode text and, for a link,
// its target.
std::map<std::string, std::pair<std::string, std::string>> XorrisoListing(const std::string& p__Image)
{
    std::map<std::string, std::pair<std::string, std::string>> l__Entries;
    // -abort_on NEVER keeps xorriso listing after a problem it reports, so one odd entry does not
    // hide the others.
    std::istringstream l__Lines(RunTool("xorriso -abort_on NEVER -indev '" + p__Image + "' -find / -exec lsdl --"));
    std::string l__Line;
    while (std::getline(l__Lines, l__Line)) {
        // A line of interest looks like "-rw-r--r-- ... '/path'", with " -> 'target'" after it for
        // a link. Lines without a quoted absolute path, or shorter than the mode text, are passed
        // over. The path ends at the next quote, so names in the tree must hold none.
        const size_t l__Quote = l__Line.find(" '/");
        if (l__Line.size() < 10 || l__Quote == std::string::npos)
            continue;
        const size_t l__End = l__Line.find('\'', l__Quote + 2);
        const std::string l__Path = l__Line.substr(l__Quote + 2, l__End - l__Quote - 2);
        std::string l__Target;
        const size_t l__Arrow = l__Line.find(" -> '", l__End);
        // The five characters of " -> '" are skipped, and the target runs up to the last quote of
        // the line.
        if (l__Arrow != std::string::npos)
            l__Target = l__Line.substr(l__Arrow + 5, l__Line.rfind('\'') - l__Arrow - 5);
        l__Entries[l__Path] = { l__Line.substr(0, 10), l__Target };
    }
    return l__Entries;
}

// The source tree of the Rock Ridge checks: modes, links to a file and to
// a directory, a FIFO, a device node (where it can be made), a name of 200
// characters and a tree 12 levels deep.
class RockRidgeImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.MakeDir("src");
        d.MakeDir("src/open");
        // The mode given to mkdir is cut by the umask; chmod sets the exact bits the checks
        // compare.
        chmod((d / "src/open").c_str(), 0755);
        d.MakeDir("src/private");
        chmod((d / "src/private").c_str(), 0700);
        d.MakeFile("src/open/readable.txt", 1000, 3);
        chmod((d / "src/open/readable.txt").c_str(), 0640);
        d.MakeFile("src/tool", 70, 5);
        chmod((d / "src/tool").c_str(), 0755);
        ASSERT_EQ(symlink("open/readable.txt", (d / "src/to-file").c_str()), 0);
        ASSERT_EQ(symlink("open", (d / "src/to-dir").c_str()), 0);
        // The target has 330 characters, with one component of 300. A Rock Ridge link entry states
        // its lengths in single bytes, so this target has to be split over several entries and
        // joined again by the reader. The ".." must come through as written; nothing needs to
        // exist there.
        ASSERT_EQ(symlink(("/a/target/../that/is/absolute/" + std::string(300, 't')).c_str(), (d / "src/far").c_str()), 0);
        ASSERT_EQ(mkfifo((d / "src/pipe").c_str(), 0644), 0);
        // Making a device node needs privileges, so a refusal leaves m__Device false and the check
        // of /null is left out instead of failing. chmod restores the bits the umask took.
        m__Device = mknod((d / "src/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && chmod((d / "src/null").c_str(), 0666) == 0;
        m__LongName = std::string(196, 'n') + ".txt";
        d.MakeFile("src/" + m__LongName, 33, 7);
        std::string l__Deep = "src";
        // Plain ISO 9660 allows eight levels of directories; twelve go past that, and xorriso,
        // bsdtar and 7z must still find the file at the bottom under its full path.
        for (int i = 1; i <= 12; ++i) {
            l__Deep += "/level" + std::to_string(i);
            d.MakeDir(l__Deep);
        }
        // Drops "src/", as the contents of src form the root of the image.
        m__DeepFile = l__Deep.substr(4) + "/bottom.txt";
        d.MakeFile(l__Deep + "/bottom.txt", 4100, 9);
    }

    ScratchDir d;
    bool m__Device = false;
    std::string m__LongName, m__DeepFile;
};

TEST_F(RockRidgeImage, ReadersSeeModesLinksNamesAndDepth)
{
    const Result r = Master("--rock --joliet -o rr.iso src", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string l__Image = d / "rr.iso";
    // Writing the image is checked above with or without the tools; from here on other readers
    // judge it.
    if (!ToolAvailable("xorriso") || !ToolAvailable("isoinfo") || !ToolAvailable("bsdtar") || !ToolAvailable("7z"))
        GTEST_SKIP() << "xorriso, isoinfo, bsdtar or 7z not installed";

    EXPECT_NE(RunTool("isoinfo -d -i '" + l__Image + "'").find("Rock Ridge signatures version 1 found"), std::string::npos);

    auto l__Entries = XorrisoListing(l__Image);
    const std::vector<std::tuple<std::string, std::string, std::string>> l__Expected = {
        { "/open", "drwxr-xr-x", "" },
        { "/private", "drwx------", "" },
        { "/open/readable.txt", "-rw-r-----", "" },
        { "/tool", "-rwxr-xr-x", "" },
        { "/to-file", "lrwxrwxrwx", "open/readable.txt" },
        { "/to-dir", "lrwxrwxrwx", "open" },
        { "/far", "lrwxrwxrwx", "/a/target/../that/is/absolute/" + std::string(300, 't') },
        { "/pipe", "prw-r--r--", "" },
        { "/" + m__LongName, "-rw-r--r--", "" },
        { "/" + m__DeepFile, "-rw-r--r--", "" },
    };
    for (const auto& [l__Path, l__Mode, l__Target] : l__Expected) {
        // Must come before the lookups: operator[] would insert an empty entry for a missing path
        // and blur the cause.
        ASSERT_TRUE(l__Entries.count(l__Path)) << l__Path;
        EXPECT_EQ(l__Entries[l__Path].first, l__Mode) << l__Path;
        EXPECT_EQ(l__Entries[l__Path].second, l__Target) << l__Path;
    }
    if (m__Device) {
        ASSERT_TRUE(l__Entries.count("/null"));
        EXPECT_EQ(l__Entries["/null"].first, "crw-rw-rw-");
    }

    const std::string l__Listing = RunTool("isoinfo -R -l -i '" + l__Image + "'");
    EXPECT_NE(l__Listing.find("to-file -> open/readable.txt"), std::string::npos) << l__Listing;
    EXPECT_NE(l__Listing.find("-rw-r-----"), std::string::npos);
    EXPECT_NE(l__Listing.find(m__LongName), std::string::npos);

    // bsdtar extracts the tree as it was: modes, link targets, bytes.
    d.MakeDir("bsdtar");
    int l__Status = -1;
    // -p restores the stored modes without the umask, which the comparisons below depend on.
    RunTool("bsdtar -xpf '" + l__Image + "' -C '" + (d / "bsdtar") + "'", &l__Status);
    EXPECT_EQ(l__Status, 0);
    struct stat l__Stat;
    // lstat looks at the entry itself, and the 07777 mask drops the file type, leaving the
    // permission bits.
    ASSERT_EQ(lstat((d / "bsdtar/open/readable.txt").c_str(), &l__Stat), 0);
    EXPECT_EQ(l__Stat.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat((d / "bsdtar/private").c_str(), &l__Stat), 0);
    EXPECT_EQ(l__Stat.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat((d / "bsdtar/pipe").c_str(), &l__Stat), 0);
    EXPECT_TRUE(S_ISFIFO(l__Stat.st_mode));
    char l__Target[512] = {};
    // readlink writes no terminator; the zeroed buffer and the size less one leave one in place.
    ASSERT_GT(readlink((d / "bsdtar/to-dir").c_str(), l__Target, sizeof(l__Target) - 1), 0);
    EXPECT_STREQ(l__Target, "open");
    EXPECT_EQ(ReadWholeFile(d / ("bsdtar/" + m__LongName)), ReadWholeFile(d / ("src/" + m__LongName)));
    EXPECT_EQ(ReadWholeFile(d / ("bsdtar/" + m__DeepFile)), ReadWholeFile(d / ("src/" + m__DeepFile)));

    // 7z finds every record sound and extracts the deep file.
    RunTool("7z t '" + l__Image + "'", &l__Status);
    EXPECT_EQ(l__Status, 0);
    RunTool("7z x -y -o'" + (d / "7z") + "' '" + l__Image + "'", &l__Status);
    EXPECT_EQ(l__Status, 0);
    EXPECT_EQ(ReadWholeFile(d / ("7z/" + m__DeepFile)), ReadWholeFile(d / ("src/" + m__DeepFile)));
}

TEST_F(RockRidgeImage, RationalRockGivesRootOwnershipAndReadableModes)
{
    const Result r = Master("--rational-rock -o rr.iso src", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    auto l__Entries = XorrisoListing(d / "rr.iso");
    // 0700 becomes 0555, 0640 becomes 0444 and 0755 becomes 0555: reading is opened to everyone,
    // writing is taken away, and execution spreads to everyone where the owner had it.
    EXPECT_EQ(l__Entries["/private"].first, "dr-xr-xr-x");
    EXPECT_EQ(l__Entries["/open/readable.txt"].first, "-r--r--r--");
    EXPECT_EQ(l__Entries["/tool"].first, "-r-xr-xr-x");
    EXPECT_EQ(l__Entries["/to-file"].first, "lrwxrwxrwx");
    const std::string l__Owners = RunTool("xorriso -indev '" + (d / "rr.iso") + "' -find /open -exec lsdl --");
    // The two zeros are the owner and group columns of xorriso's listing.
    EXPECT_NE(l__Owners.find(" 0        0 "), std::string::npos) << l__Owners;
}

TEST_F(RockRidgeImage, LinksAreFollowedWhenAsked)
{
    // A link that leads nowhere cannot be followed.
    ASSERT_EQ(unlink((d / "src/far").c_str()), 0);
    const Result r = Master("--rock --follow-links -o rr.iso src", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    auto l__Entries = XorrisoListing(d / "rr.iso");
    // The link is replaced by what it leads to, so the entry carries the target's mode 0640 under
    // the link's name, and to-dir holds the directory's contents.
    EXPECT_EQ(l__Entries["/to-file"].first, "-rw-r-----");
    EXPECT_EQ(l__Entries["/to-dir"].first, "drwxr-xr-x");
    EXPECT_TRUE(l__Entries.count("/to-dir/readable.txt"));
}

// Writes a tree's image to a file, leaving holes where the image is zero.
bool WriteSparseImage(Tree& p__Tree, const std::string& p__Path)
{
    const int l__Fd = open(p__Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (l__Fd < 0)
        return false;
    std::vector<char> l__Chunk(1 << 20);
    const std::vector<char> l__Zero(l__Chunk.size());
    uint64_t l__Left = p__Tree.Size(), l__At = 0;
    bool l__Ok = true;
    while (l__Left && l__Ok) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(l__Left, l__Chunk.size()));
        l__Ok = p__Tree.Read(l__Chunk.data(), static_cast<int32_t>(n)) == EN_SUCCESS;
        // A chunk of zeros is not written and leaves a hole, which keeps a 5 GiB image small on
        // disk. pwrite takes the offset from l__At, as skipped chunks move no file position.
        if (l__Ok && memcmp(l__Chunk.data(), l__Zero.data(), n) != 0)
            l__Ok = pwrite(l__Fd, l__Chunk.data(), n, static_cast<off_t>(l__At)) == static_cast<ssize_t>(n);
        l__At += n;
        l__Left -= n;
    }
    // Gives the file its full length even when the last chunks were zeros and nothing was written
    // there.
    l__Ok = l__Ok && ftruncate(l__Fd, static_cast<off_t>(l__At)) == 0;
    close(l__Fd);
    return l__Ok;
}

int32_t SetOption(Tree& p__Tree, int32_t p__Option, int32_t p__Value)
{
    return Sorvan_ISO9660JolietFileTree_SetImageOption(
        p__Tree.Get(), p__Tree.m__Text, sizeof(p__Tree.m__Text), &p__Tree.m__OsError, p__Option, p__Value);
}

TEST(MultiExtentFile, AFileOfFiveGiBIsReadBackWhole)
{
    ScratchDir d;
    d.MakeDir("big");
    // 5 GiB, 5368709120 bytes, is past the 4294967295 a 32-bit length can state. The source is a
    // hole except for three marks, so the test needs little disk space.
    const uint64_t l__Size = 5ull << 30;
    const std::string l__Source = d / "big/huge.bin";
    {
        const int l__Fd = open(l__Source.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(l__Fd, 0);
        ASSERT_EQ(ftruncate(l__Fd, static_cast<off_t>(l__Size)), 0);
        // Marks at the start, in the second extent and at the very end.
        for (const auto& [l__At, l__Text] :
            std::vector<std::pair<uint64_t, std::string>> { { 0, "HEAD" }, { (4ull << 30) + 100, "MIDL" }, { l__Size - 4, "TAIL" } })
            ASSERT_EQ(pwrite(l__Fd, l__Text.data(), 4, static_cast<off_t>(l__At)), 4);
        close(l__Fd);
    }
    d.MakeFile("big/after.txt", 10, 2);

    // Level 1 (the default) cannot hold the file; level 3 can.
    {
        Tree l__Plain(true);
        EXPECT_EQ(l__Plain.Add((d / "big").c_str()), EN_INVALID_PARAMETER);
        EXPECT_NE(std::string(l__Plain.m__Text).find("more than the 4294967295 of one extent"), std::string::npos) << l__Plain.m__Text;
    }
    Tree t(true);
    // Options go in before the first Add; a tree that has nodes refuses them.
    ASSERT_EQ(SetOption(t, SORVAN_IMAGE_OPTION_ISO_LEVEL, 3), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(SetOption(t, SORVAN_IMAGE_OPTION_ROCK_RIDGE, 1), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Add((d / "big").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::string l__Image = d / "big.iso";
    ASSERT_TRUE(WriteSparseImage(t, l__Image));

    if (!ToolAvailable("xorriso") || !ToolAvailable("bsdtar") || !ToolAvailable("7z") || !ToolAvailable("isoinfo"))
        GTEST_SKIP() << "xorriso, bsdtar, 7z or isoinfo not installed";
    const std::string l__Listing = RunTool("xorriso -indev '" + l__Image + "' -find /big -exec lsdl --");
    EXPECT_NE(l__Listing.find(" 5368709120 "), std::string::npos) << l__Listing;
    EXPECT_NE(RunTool("bsdtar -tvf '" + l__Image + "'").find(" 5368709120 "), std::string::npos);
    EXPECT_NE(RunTool("7z l '" + l__Image + "'").find(" 5368709120 "), std::string::npos);
    // Two records: the first of 4 GiB - 2048 bytes marked multi-extent.
    const std::string l__Records = RunTool("isoinfo -l -i '" + l__Image + "'");
    // 4294965248 is the largest multiple of 2048 below 4 GiB, since an extent that another follows
    // must fill its blocks. The rest is 5368709120 - 4294965248 = 1073743872.
    EXPECT_NE(l__Records.find("4294965248"), std::string::npos) << l__Records;
    EXPECT_NE(l__Records.find("1073743872"), std::string::npos) << l__Records;
    // Sampled bytes, each where xorriso says its extent lies.
    std::vector<std::pair<uint64_t, uint64_t>> l__Extents; // start block, blocks
    std::istringstream l__Lines(RunTool("xorriso -indev '" + l__Image + "' -find /big/huge.bin -exec report_lba --"));
    for (std::string l__Line; std::getline(l__Lines, l__Line);) {
        unsigned long long l__Number = 0, l__Start = 0, l__Blocks = 0;
        // Lines of other forms give fewer than three numbers and are left out.
        if (sscanf(l__Line.c_str(), "File data lba: %llu , %llu , %llu ,", &l__Number, &l__Start, &l__Blocks) == 3)
            l__Extents.emplace_back(l__Start, l__Blocks);
    }
    ASSERT_EQ(l__Extents.size(), 2u);
    const int l__Fd = open(l__Image.c_str(), O_RDONLY);
    ASSERT_GE(l__Fd, 0);
    for (const auto& [l__At, l__Text] :
        std::vector<std::pair<uint64_t, std::string>> { { 0, "HEAD" }, { (4ull << 30) + 100, "MIDL" }, { l__Size - 4, "TAIL" } }) {
        uint64_t l__Offset = l__At;
        size_t e = 0;
        // Turns an offset in the file into one in its extent. For MIDL, 4294967396 is past the
        // first extent's 2097151 blocks, or 4294965248 bytes, so 2148 is left in the second; HEAD
        // stays in the first.
        while (e < l__Extents.size() && l__Offset >= l__Extents[e].second * 2048)
            l__Offset -= l__Extents[e++].second * 2048;
        ASSERT_LT(e, l__Extents.size());
        char l__Bytes[5] = {};
        ASSERT_EQ(pread(l__Fd, l__Bytes, 4, static_cast<off_t>(l__Extents[e].first * 2048 + l__Offset)), 4);
        EXPECT_EQ(std::string(l__Bytes), l__Text) << l__At;
    }
    close(l__Fd);
}

TEST(ImageOptions, OnlyKnownOptionsAndValuesBeforeTheFirstNode)
{
    struct Case {
        int32_t option, value, status;
    };
    const Case l__Cases[] = {
        { SORVAN_IMAGE_OPTION_ROCK_RIDGE, 0, EN_SUCCESS },
        { SORVAN_IMAGE_OPTION_ROCK_RIDGE, 2, EN_SUCCESS },
        { SORVAN_IMAGE_OPTION_ROCK_RIDGE, 3, EN_INVALID_PARAMETER },
        { SORVAN_IMAGE_OPTION_ISO_LEVEL, 0, EN_INVALID_PARAMETER },
        { SORVAN_IMAGE_OPTION_ISO_LEVEL, 3, EN_SUCCESS },
        { SORVAN_IMAGE_OPTION_ISO_LEVEL, 4, EN_INVALID_PARAMETER },
        { SORVAN_IMAGE_OPTION_LONG_PATHS, 1, EN_SUCCESS },
        { SORVAN_IMAGE_OPTION_LONG_PATHS, -1, EN_INVALID_PARAMETER },
        { SORVAN_IMAGE_OPTION_FULL_FIELD_TEXTS, 1, EN_SUCCESS },
        { SORVAN_IMAGE_OPTION_JOLIET_LONG, 1, EN_SUCCESS },
        { 0, 0, EN_INVALID_PARAMETER },
        { 99, 1, EN_INVALID_PARAMETER },
    };
    for (const Case& c : l__Cases) {
        // A new tree for each pair keeps one setting from affecting the next.
        Tree t(true);
        EXPECT_EQ(SetOption(t, c.option, c.value), c.status) << c.option << "=" << c.value;
    }
    ScratchDir d;
    d.MakeFile("f", 3);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    // The option takes the value 1 on an empty tree, so the refusal comes from the node added
    // above; the message confirms it.
    EXPECT_EQ(SetOption(t, SORVAN_IMAGE_OPTION_ROCK_RIDGE, 1), EN_INVALID_PARAMETER);
    EXPECT_NE(std::string(t.m__Text).find("the tree has nodes already"), std::string::npos) << t.m__Text;
    EXPECT_EQ(
        Sorvan_ISO9660JolietFileTree_SetImageOption(nullptr, t.m__Text, sizeof(t.m__Text), &t.m__OsError, 1, 1), EN_INVALID_PARAMETER);
}

TEST(ImageOptions, ALongSourcePathIsTakenWithLongPaths)
{
    ScratchDir d;
    std::string l__Relative = "deep";
    // Adds 61 characters at a time until the full path has 300 or more. Components of 60 stay
    // below the 255 a file system commonly allows for one name, so just the total is long.
    while ((d / l__Relative).size() < 300)
        l__Relative += "/" + std::string(60, 'd');
    // Makes each prefix in turn, since MakeDir makes one level. For "deep/dd" at is 4 and "deep"
    // is made, then find gives npos, substr takes the whole text and the loop ends.
    for (size_t at = 0; at != std::string::npos;) {
        at = l__Relative.find('/', at + 1);
        d.MakeDir(l__Relative.substr(0, at));
    }
    d.MakeFile(l__Relative + "/file.txt", 77, 4);
    const std::string l__Path = d / (l__Relative + "/file.txt");
    ASSERT_GT(l__Path.size(), 300u);
    {
        Tree l__Limited(false);
        EXPECT_EQ(l__Limited.Add(l__Path.c_str()), EN_INVALID_PARAMETER);
    }
    Tree t(false);
    ASSERT_EQ(SetOption(t, SORVAN_IMAGE_OPTION_LONG_PATHS, 1), EN_SUCCESS);
    // Reaches the long path by walking down from a short one; the next Add names it outright. Both
    // ways must get past the limit.
    ASSERT_EQ(t.Add((d / "deep").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Add(l__Path.c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> l__Bytes = t.Image();
    ASSERT_FALSE(l__Bytes.empty());
    const std::string l__Image(l__Bytes.begin(), l__Bytes.end());
    EXPECT_NE(l__Image.find(ReadWholeFile(l__Path)), std::string::npos);
}

TEST(MasterLimits, JolietPathsAreCountedInTheImage)
{
    // Image paths of 243 characters below a source folder whose own path
    // adds more: mastered with long Joliet names, as genisoimage
    // -joliet-long masters them.
    ScratchDir d;
    std::string l__Relative = "disc";
    d.MakeDir("disc");
    // 100 + 1 + 100 + 1 + 34, and 9 for "/file.txt", make 245 characters in the image. The file
    // added later has 236 + 31 = 267, over the limit of 255.
    const std::string l__Parts[] = { std::string(100, 'a'), std::string(100, 'b'), std::string(34, 'c') };
    for (const std::string& p : l__Parts) {
        l__Relative += "/" + p;
        d.MakeDir(l__Relative);
    }
    d.MakeFile(l__Relative + "/file.txt", 20, 3); // 245 characters in the image, 250 from the source folder's parent
    Result r = Master("--joliet-long -o long.iso disc", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    if (ToolAvailable("7z")) {
        int l__Status = -1;
        RunTool("7z x -y -o'" + (d / "x") + "' '" + (d / "long.iso") + "'", &l__Status);
        EXPECT_EQ(l__Status, 0);
        // substr(5) drops "disc/", which is not part of the image path.
        EXPECT_EQ(ReadWholeFile(d / ("x/" + l__Relative.substr(5) + "/file.txt")), ReadWholeFile(d / (l__Relative + "/file.txt")));
    }
    // Past 255 characters in the image the build says why it stops.
    d.MakeFile(l__Relative + "/" + std::string(30, 'z'), 1);
    r = Master("--joliet-long -o long.iso disc", d.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("longer than the 255 characters Joliet readers take"), std::string::npos) << r.err;
}

TEST(MasterLimits, ALabelOfThirtyTwoCharactersFillsItsField)
{
    ScratchDir d;
    d.MakeDir("disc");
    d.MakeFile("disc/f", 5);
    // Exactly 32 characters, the size of the volume identifier field, leaving no room for padding
    // or a terminator. One more is refused below with status 2.
    const std::string l__Label = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_12345";
    const Result r = Master("--label " + l__Label + " -o l.iso disc", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string l__Image = ReadWholeFile(d / "l.iso");
    EXPECT_EQ(l__Image.substr(16 * 2048 + 40, 32), l__Label);
    if (ToolAvailable("isoinfo")) {
        EXPECT_NE(RunTool("isoinfo -d -i '" + (d / "l.iso") + "'").find("Volume id: " + l__Label), std::string::npos);
    }
    EXPECT_EQ(Master("--label " + l__Label + "X -o l.iso disc", d.Path()).status, 2);
}

} // namespace

namespace {

TEST(MasterList, TheListedNamesAreTheImagesOwn)
{
    ScratchDir d;
    d.MakeDir("a");
    d.MakeDir("b");
    d.MakeFile("a/readme.txt", 10, 1);
    d.MakeFile("b/readme.txt", 20, 2);
    // 124 characters with the extension, too long for a Joliet identifier, so the list must show
    // the name as shortened for the image.
    d.MakeFile("a/" + std::string(120, 'q') + ".txt", 5, 3);
    const Result l__List = Master("--list --rock --joliet a/readme.txt b/readme.txt a/" + std::string(120, 'q') + ".txt", d.Path());
    ASSERT_EQ(l__List.status, 0) << l__List.err;
    // Each line: the ISO 9660 name, the Joliet name, the size.
    std::vector<std::pair<std::string, std::string>> l__Listed;
    std::istringstream l__Lines(l__List.out);
    for (std::string l__Line; std::getline(l__Lines, l__Line);) {
        // Splits at white space, which works because none of these names holds a space.
        std::istringstream l__Words(l__Line);
        std::string l__Iso, l__Joliet;
        l__Words >> l__Iso >> l__Joliet;
        l__Listed.emplace_back(l__Iso, l__Joliet);
    }
    ASSERT_EQ(l__Listed.size(), 3u) << l__List.out;
    EXPECT_EQ(l__Listed[0], std::make_pair(std::string("README.TXT;1"), std::string("readme.txt;1")));
    EXPECT_EQ(l__Listed[1], std::make_pair(std::string("README~1.TXT;1"), std::string("readme~1.txt;1")));
    // 110 characters, the version included, are 220 bytes; with the 33 fixed bytes and one of
    // padding the record has 254. One character more would need 256, past what its length byte can
    // state.
    EXPECT_EQ(l__Listed[2].second.size(), 110u) << l__Listed[2].second; // shortened to what a record holds

    const Result l__Json = Master("--list --json --rock --joliet a/readme.txt b/readme.txt", d.Path());
    ASSERT_EQ(l__Json.status, 0) << l__Json.err;
    // Both shorter names carry ~1, while Rock Ridge keeps readme.txt for the second file as well.
    EXPECT_NE(l__Json.out.find("\"iso9660\": \"README~1.TXT;1\", \"joliet\": \"readme~1.txt;1\", \"rockRidge\": \"readme.txt\""),
        std::string::npos)
        << l__Json.out;

    // Takes the same sources in the same order as the list, since the order decides which file
    // gets ~1.
    ASSERT_EQ(Master("-o out.iso --rock --joliet a/readme.txt b/readme.txt a/" + std::string(120, 'q') + ".txt", d.Path()).status, 0);
    if (!ToolAvailable("isoinfo"))
        GTEST_SKIP() << "isoinfo not installed";
    const std::string l__Iso = RunTool("isoinfo -f -i '" + (d / "out.iso") + "'");
    const std::string l__Joliet = RunTool("isoinfo -J -f -i '" + (d / "out.iso") + "'");
    for (const auto& [l__IsoName, l__JolietName] : l__Listed) {
        // The slash and the line end around the name make it match whole, not as part of a longer
        // one.
        EXPECT_NE(l__Iso.find("/" + l__IsoName + "\n"), std::string::npos) << l__IsoName << "\n" << l__Iso;
        EXPECT_NE(l__Joliet.find("/" + l__JolietName + "\n"), std::string::npos) << l__JolietName << "\n" << l__Joliet;
    }
}

} // namespace
