// Images read back by tools written without this library: isoinfo,
// xorriso, 7z and bsdtar must see the tree and extract the same bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "MasteringTestSupport.h"
#include "ShellCommand.h"

using namespace mastering_test;

namespace {

// The tool's standard output and error, in a UTF-8 locale, stopped after a minute.
std::string RunTool(const std::string& p__Command, int* p__Status = nullptr)
{
    // The variables and the time limit apply to this one command, so p__Command must be a single
    // tool call and not a pipeline or list. Standard error is merged in because the tests search
    // the text for messages and print it on failure. When the time runs out, timeout exits with a
    // nonzero code.
    return sorvantest::RunShell("LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 " + p__Command + " 2>&1", p__Status);
}

// The relative paths and contents of every file below a directory.
std::map<std::string, std::string> Contents(const std::string& p__Root)
{
    // nftw has no argument for user data and its callback cannot capture, so the target map and
    // prefix length travel through statics. They are set again on each call and the pointer is
    // good only during the walk, so two walks must not overlap.
    static std::map<std::string, std::string>* s__Out;
    static size_t s__Prefix;
    std::map<std::string, std::string> l__Out;
    s__Out = &l__Out;
    // One more than the root's length also drops the slash: for root /a/b, /a/b/one/x becomes
    // one/x. The root must therefore not end in a slash.
    s__Prefix = p__Root.size() + 1;
    nftw(
        p__Root.c_str(),
        [](const char* p, const struct stat* st, int type, struct FTW*) {
            // Only regular files are recorded, so an empty directory leaves no trace in the map. A
            // root that does not exist gives an empty map.
            if (type == FTW_F && S_ISREG(st->st_mode))
                (*s__Out)[std::string(p).substr(s__Prefix)] = ReadWholeFile(p);
            // Any other value would end the walk early.
            return 0;
        },
        16, FTW_PHYS);
    return l__Out;
}

// Builds one image for the whole suite and writes it to a file, since making 3000 source files for
// each test would be slow. The tests only read the image and the sources, and each one that
// extracts uses its own directory below s__Work, so they can run in any order.
class IndependentReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s__Source = new ScratchDir;
        s__Work = new ScratchDir;
        ScratchDir& d = *s__Source;
        d.MakeDir("src");
        d.MakeDir("src/one");
        d.MakeDir("src/one/two");
        d.MakeDir("src/one/two/three");
        d.MakeFile("src/one/two/three/deep.txt", 300, 2);
        d.MakeFile("src/empty", 0);
        d.MakeFile("src/odd-2049.bin", 2049, 4);
        d.MakeFile("src/.hidden", 17, 6);
        // The literal is split because the e after \x9F is a hex digit and would be read as part
        // of the escape.
        d.MakeFile("src/Gr\xC3\xBC\xC3\x9F"
                   "e und \xE2\x82\xAC.txt",
            55, 8);
        // The name has 85 characters, more than the 64 that the Joliet specification allows, and
        // the readers are still expected to see it whole.
        d.MakeFile("src/" + std::string(80, 'L') + ".long", 99, 10);
        d.MakeDir("src/many");
        // A directory record takes at least 34 bytes, so 3000 of them need more than 100000 bytes
        // and the directory spans many sectors. Sizes run from 0 to 4, which makes every fifth
        // file empty.
        for (int i = 0; i < 3000; ++i)
            d.MakeFile("src/many/entry-number-" + std::to_string(i) + ".dat", size_t(i % 5), unsigned(i));
        s__Image = s__Work->Path() + "/image.iso";

        Tree t(true);
        ASSERT_EQ(t.Add((d / "src").c_str()), EN_SUCCESS) << t.m__Text;
        // The volume name given here is the one isoinfo must report.
        ASSERT_EQ(t.Build(0, 0, "SORVANTEST"), EN_SUCCESS) << t.m__Text;
        // The stream is closed when this function returns, so the image is completely on disk
        // before the first test starts a tool.
        std::ofstream out(s__Image, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        uint64_t left = t.Size();
        while (left) {
            // The last request is trimmed to the bytes left, as a read beyond the end would fail.
            const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
            ASSERT_EQ(t.Read(chunk.data(), int32_t(n)), EN_SUCCESS) << t.m__Text;
            out.write(chunk.data(), std::streamsize(n));
            left -= n;
        }
    }
    static void TearDownTestSuite()
    {
        delete s__Source;
        delete s__Work;
    }
    static std::map<std::string, std::string> Expected() { return Contents(s__Source->Path() + "/src"); }

    static ScratchDir* s__Source;
    static ScratchDir* s__Work;
    static std::string s__Image;
};
ScratchDir* IndependentReaders::s__Source;
ScratchDir* IndependentReaders::s__Work;
std::string IndependentReaders::s__Image;

TEST_F(IndependentReaders, IsoinfoListsBothHierarchies)
{
    if (!ToolAvailable("isoinfo"))
        GTEST_SKIP() << "isoinfo not installed";
    int status = 0;
    const std::string descriptor = RunTool("isoinfo -d -i " + s__Image, &status);
    EXPECT_EQ(status, 0) << descriptor;
    EXPECT_NE(descriptor.find("Volume id: SORVANTEST"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Joliet with UCS level 1 found"), std::string::npos) << descriptor;
    const std::string plain = RunTool("isoinfo -l -i " + s__Image, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(plain.find("DEEP.TXT;1"), std::string::npos);
    EXPECT_NE(plain.find("/SRC/ONE/TWO/THREE/"), std::string::npos);
    // Without -J isoinfo lists the primary hierarchy, with it the Joliet one. The -j option sets
    // the output character set, so the names come back in ISO 8859-15.
    const std::string joliet = RunTool("isoinfo -J -j iso8859-15 -l -i " + s__Image, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(joliet.find("entry-number-2999.dat"), std::string::npos);
    EXPECT_NE(joliet.find(std::string(80, 'L') + ".long"), std::string::npos);
    // In ISO 8859-15 the three special characters are the single bytes FC, DF and A4. The literal
    // is split again because e is a hex digit.
    EXPECT_NE(joliet.find("Gr\xFC\xDF"
                          "e und \xA4.txt"),
        std::string::npos)
        << joliet.substr(0, 2000);
}

TEST_F(IndependentReaders, XorrisoFindsEveryFile)
{
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    int status = 0;
    const std::string out = RunTool("xorriso -abort_on FAILURE -indev " + s__Image + " -find / -type f", &status);
    EXPECT_EQ(status, 0) << out.substr(0, 3000);
    size_t files = 0;
    // Each path is printed in single quotes, so the quote with /src/ behind it occurs once per
    // file. Stepping at forward by one keeps the search from finding the same match again.
    for (size_t at = 0; (at = out.find("'/src/", at)) != std::string::npos; ++at)
        ++files;
    EXPECT_EQ(files, Expected().size()) << out.substr(0, 3000);
    EXPECT_EQ(out.find("SORRY"), std::string::npos) << out.substr(0, 3000);
}

TEST_F(IndependentReaders, XorrisoFindsNothingToWarnAbout)
{
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    int status = 0;
    // The run goes on to its end whatever happens, but exits with 32 if any event was a warning or
    // worse. A status of 0 therefore means that there was none.
    const std::string find = RunTool("xorriso -abort_on NEVER -return_with WARNING 32 -indev " + s__Image + " -find /", &status);
    EXPECT_EQ(status, 0) << find.substr(0, 3000);
    // The one check that fails on directory records crossing a sector.
    const std::string check = RunTool("xorriso -abort_on NEVER -return_with WARNING 32 -indev " + s__Image + " -check_media --", &status);
    EXPECT_EQ(status, 0) << check.substr(0, 3000);
}

TEST_F(IndependentReaders, XorrisoExtractsTheSameBytes)
{
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    const std::string dir = s__Work->Path() + "/osirrox";
    int status = 0;
    // xorriso copies files out to disk only after -osirrox has enabled it.
    const std::string out = RunTool("xorriso -abort_on NEVER -osirrox on -indev " + s__Image + " -extract / " + dir, &status);
    EXPECT_EQ(status, 0) << out.substr(0, 3000);
    // The expected map is keyed by the long names, so this also requires the reader to have taken
    // the Joliet hierarchy.
    EXPECT_EQ(Contents(dir + "/src"), Expected());
}

TEST_F(IndependentReaders, SevenZipFindsTheDescriptorsSound)
{
    if (!ToolAvailable("7z"))
        GTEST_SKIP() << "7z not installed";
    int status = 0;
    const std::string out = RunTool("7z t " + s__Image, &status);
    EXPECT_EQ(status, 0) << out.substr(0, 3000);
    // The text is checked as well as the exit status, so a run that ended without a verdict does
    // not pass.
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out.substr(0, 3000);
}

TEST_F(IndependentReaders, PathTableNamesEveryDirectoryAtItsExtent)
{
    // No reader checks path tables: the extents isoinfo -p reports must be
    // the extents of the "." records isoinfo -l lists.
    if (!ToolAvailable("isoinfo"))
        GTEST_SKIP() << "isoinfo not installed";
    for (const std::string joliet : { "", "-J " }) {
        int status = 0;
        std::set<unsigned long> tableExtents, dotExtents;
        std::istringstream table(RunTool("isoinfo " + joliet + "-p -i " + s__Image, &status));
        EXPECT_EQ(status, 0);
        std::string line;
        while (std::getline(table, line)) {
            unsigned number, parent;
            unsigned long extent;
            // Path table extents are printed in hexadecimal and those of the listing in decimal:
            // block 28 is 1c here and 28 there. Lines that do not yield all three fields, such as
            // headings, are skipped.
            if (sscanf(line.c_str(), " %u: %u %lx", &number, &parent, &extent) == 3)
                tableExtents.insert(extent);
        }
        std::istringstream listing(RunTool("isoinfo " + joliet + "-l -i " + s__Image, &status));
        while (std::getline(listing, line)) {
            const size_t bracket = line.find('[');
            // The two spaces before the dot keep the parent entry out, since a line ending in two
            // dots has only one space among its last three characters. The second form allows for
            // a trailing space.
            if (bracket != std::string::npos && line.size() >= 3 && line.compare(line.size() - 3, 3, "  .") == 0)
                dotExtents.insert(std::stoul(line.substr(bracket + 1)));
            else if (bracket != std::string::npos && line.size() >= 4 && line.compare(line.size() - 4, 4, "  . ") == 0)
                dotExtents.insert(std::stoul(line.substr(bracket + 1)));
        }
        // Extents are collected in sets, so two directories sharing one extent would also make
        // this count too small.
        EXPECT_EQ(tableExtents.size(), 6u) << joliet; // root, src, one, two, three, many
        EXPECT_EQ(tableExtents, dotExtents) << joliet;
    }
}

TEST_F(IndependentReaders, SevenZipExtractsTheSameBytes)
{
    if (!ToolAvailable("7z"))
        GTEST_SKIP() << "7z not installed";
    const std::string dir = s__Work->Path() + "/7z";
    int status = 0;
    const std::string out = RunTool("7z x -y -o" + dir + " " + s__Image, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(Contents(dir + "/src"), Expected());
}

TEST_F(IndependentReaders, BsdtarExtractsTheSameBytes)
{
    if (!ToolAvailable("bsdtar"))
        GTEST_SKIP() << "bsdtar not installed";
    const std::string dir = s__Work->Path() + "/bsdtar";
    // bsdtar changes into the directory given with -C and does not create it.
    mkdir(dir.c_str(), 0755);
    int status = 0;
    const std::string out = RunTool("bsdtar -xf " + s__Image + " -C " + dir, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(Contents(dir + "/src"), Expected());
}

TEST(IndependentReadersPlain, IsoinfoAndSevenZipReadAPlainImage)
{
    if (!ToolAvailable("isoinfo") || !ToolAvailable("7z"))
        GTEST_SKIP() << "isoinfo or 7z not installed";
    ScratchDir d;
    d.MakeDir("p");
    d.MakeDir("p/sub");
    d.MakeFile("p/sub/file.txt", 4097, 3);
    d.MakeFile("p/readme", 10, 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "p").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    const std::string path = d / "plain.iso";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before isoinfo opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    int status = 0;
    const std::string list = RunTool("isoinfo -l -i " + path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(list.find("FILE.TXT;1"), std::string::npos) << list;
    const std::string out = d / "x";
    RunTool("7z x -y -o" + out + " " + path, &status);
    EXPECT_EQ(status, 0);
    // A tree without Joliet has only the upper-cased ISO names, so the extracted path is in
    // capitals while the source is not. The 4097 bytes cover two full sectors and one byte of a
    // third.
    EXPECT_EQ(ReadWholeFile(out + "/P/SUB/FILE.TXT"), ReadWholeFile(d / "p/sub/file.txt"));
}

// An image laid out for block 1000 of a disc, read by a tool told that
// displacement: every absolute block number in it must be right for both
// hierarchies to extract the same bytes.
TEST(IndependentReadersDisplaced, XorrisoExtractsAnImageThatStartsAtBlock1000)
{
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    ScratchDir d;
    d.MakeDir("p");
    d.MakeDir("p/sub");
    d.MakeFile("p/sub/a file with a long name.txt", 4097, 3);
    d.MakeFile("p/readme", 10, 1);
    for (bool joliet : { false, true }) {
        Tree t(joliet);
        ASSERT_EQ(t.Add((d / "p").c_str()), EN_SUCCESS);
        // Block numbers in the image now count from 1000, although the file itself starts at 0.
        // The displacement of -1000 maps them back, so block 1016 is read from block 16 of the
        // file.
        ASSERT_EQ(t.Build(1000), EN_SUCCESS);
        const std::vector<uint8_t> img = t.Image();
        const std::string path = d / (joliet ? "joliet.iso" : "plain.iso");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        const std::string out = d / (joliet ? "xj" : "xp");
        int status = 0;
        const std::string log
            = RunTool("xorriso -abort_on NEVER -displacement -1000 -osirrox on -indev " + path + " -extract / " + out, &status);
        EXPECT_EQ(status, 0) << log;
        if (joliet) {
            // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure text,
            // which shows the tool's log instead.
            EXPECT_TRUE(Contents(out + "/p") == Contents(d / "p")) << log;
        } else {
            // 8.3 names: the same bytes under other names.
            auto bytes = [](const std::map<std::string, std::string>& p__Files) {
                // A multiset keeps files with equal contents apart, so a lost duplicate would
                // still be noticed.
                std::multiset<std::string> l__Bytes;
                for (const auto& [name, contents] : p__Files)
                    l__Bytes.insert(contents);
                return l__Bytes;
            };
            EXPECT_TRUE(bytes(Contents(out + "/P")) == bytes(Contents(d / "p"))) << log;
            // Counts the names too, as the comparison above looks at contents only.
            EXPECT_EQ(Contents(out + "/P").size(), 2u) << log;
        }
    }
}

} // namespace
