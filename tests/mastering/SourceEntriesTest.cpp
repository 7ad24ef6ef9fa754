// What the tree does with sources that are not plain files and
// directories, or that change under it: FIFOs and devices, symbolic link
// loops, links not to be followed, files that shrink or grow after Add.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "MasteringTestSupport.h"

using namespace mastering_test;

namespace {

std::vector<std::string> Skipped(const EventRecorder& p__Events)
{
    std::vector<std::string> l__Paths;
    for (const Event& e : p__Events.m__Events)
        if (e.code == 2)
            l__Paths.push_back(e.text);
    return l__Paths;
}

// The long names of every node below a node, as "dir/name" paths.
void Walk(const Tree& t, void* p__Node, const std::string& p__Prefix, std::set<std::string>& p__Out)
{
    for (void* k = t.FirstKid(p__Node); k; k = t.NextKid(p__Node, k)) {
        const std::string l__Path = p__Prefix + t.Names(k)[1];
        p__Out.insert(l__Path);
        Walk(t, k, l__Path + "/", p__Out);
    }
}

std::set<std::string> AllNames(const Tree& t)
{
    std::set<std::string> l__Out;
    if (t.Root())
        Walk(t, t.Root(), "", l__Out);
    return l__Out;
}

TEST(SpecialEntries, FifosAndDevicesInADirectoryAreSkippedAndReported)
{
    for (bool l__ContinueOnError : { false, true }) {
        SCOPED_TRACE(l__ContinueOnError);
        ScratchDir d;
        d.MakeDir("src");
        d.MakeFile("src/file", 5);
        ASSERT_EQ(mkfifo((d / "src/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("/dev/null", (d / "src/null").c_str()), 0);
        EventRecorder l__Events;
        Tree t(true, &l__Events, l__ContinueOnError);
        ASSERT_EQ(t.Add((d / "src").c_str()), EN_SUCCESS) << t.m__Text;
        EXPECT_EQ(AllNames(t), (std::set<std::string> { "src", "src/file" }));
        EXPECT_EQ(Skipped(l__Events), (std::vector<std::string> { d / "src/fifo", d / "src/null" }));
        ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
        EXPECT_FALSE(t.Image().empty()) << t.m__Text;
    }
}

TEST(SpecialEntries, AFifoAddedByNameIsRefusedWithoutWaiting)
{
    ScratchDir d;
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    {
        Tree t(true);
        EXPECT_EQ(t.Add((d / "fifo").c_str()), EN_INVALID_PARAMETER);
        EXPECT_EQ(std::string(t.m__Text),
            "CSorvan_FileTree::CreateFromRootChecked(): '" + (d / "fifo") + "' is neither a regular file nor a directory!!!");
    }
    EventRecorder l__Events;
    Tree t(true, &l__Events, true);
    EXPECT_EQ(t.Add((d / "fifo").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(Skipped(l__Events), std::vector<std::string> { d / "fifo" });
}

TEST(SpecialEntries, ASourceReplacedByAFifoFailsTheReadAtOnce)
{
    ScratchDir d;
    d.MakeFile("f", 100);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(remove((d / "f").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "f").c_str(), 0600), 0);
    std::vector<uint8_t> l__Image(t.Size());
    EXPECT_EQ(t.Read(l__Image.data(), int32_t(l__Image.size())), EN_INVALID_PARAMETER);
    EXPECT_EQ(std::string(t.m__Text), "CSorvan_UnLockedDiskFile::Open(): '" + (d / "f") + "' is not a regular file!!!");
}

struct LinkLoop {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links; // name -> target
    std::set<std::string> nodes;
    std::vector<std::string> skipped;
};

class LinkLoops : public ::testing::TestWithParam<LinkLoop> { };

TEST_P(LinkLoops, EndAndAreReported)
{
    const LinkLoop& c = GetParam();
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/sub");
    d.MakeFile("top/sub/file", 3);
    for (const auto& l : c.links)
        ASSERT_EQ(symlink(l.second.c_str(), (d / l.first).c_str()), 0) << l.first;
    EventRecorder l__Events;
    Tree t(true, &l__Events, true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(AllNames(t), c.nodes) << c.what;
    std::vector<std::string> l__Expected;
    for (const std::string& s : c.skipped)
        l__Expected.push_back(d / s);
    EXPECT_EQ(Skipped(l__Events), l__Expected) << c.what;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LinkLoops,
    ::testing::Values(LinkLoop { "two links to the directory itself", { { "top/a", "." }, { "top/b", "." } },
                          { "top", "top/sub", "top/sub/file" }, { "top/a", "top/b" } },
        LinkLoop { "a link to an outer directory", { { "top/sub/up", ".." } }, { "top", "top/sub", "top/sub/file" }, { "top/sub/up" } },
        LinkLoop { "a link beside its target is no loop", { { "top/again", "sub" } },
            { "top", "top/again", "top/again/file", "top/sub", "top/sub/file" }, {} }),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Links, NotFollowedTheyAreSkippedAndReported)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/sub");
    d.MakeFile("top/sub/file", 3);
    ASSERT_EQ(symlink("sub", (d / "top/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("sub/file", (d / "top/filelink").c_str()), 0);
    ASSERT_EQ(symlink("top", (d / "toplink").c_str()), 0);
    EventRecorder l__Events;
    Tree t(true, &l__Events);
    Sorvan_ISO9660JolietFileTree_SetFollowLinks(t.Get(), 0);
    // A path given by name is followed: the caller chose it.
    ASSERT_EQ(t.Add((d / "toplink").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(AllNames(t), (std::set<std::string> { "toplink", "toplink/sub", "toplink/sub/file" }));
    EXPECT_EQ(Skipped(l__Events), (std::vector<std::string> { d / "toplink/dirlink", d / "toplink/filelink" }));
}

// The directory whose entries the caller adds one by one counts as walked:
// a link back to it, among its entries or deeper, is left out and
// reported; once cleared, the same link is followed.
TEST(Links, ALinkBackToTheSourceDirectoryIsLeftOut)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/sub");
    d.MakeFile("top/sub/file", 3);
    ASSERT_EQ(symlink(".", (d / "top/self").c_str()), 0);
    ASSERT_EQ(symlink("..", (d / "top/sub/up").c_str()), 0);
    EventRecorder l__Events;
    Tree t(true, &l__Events);
    char l__Text[512] = {};
    int32_t l__Os = 0;
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetSourceDirectory(t.Get(), l__Text, sizeof(l__Text), &l__Os, (d / "top").c_str()), EN_SUCCESS)
        << l__Text;
    ASSERT_EQ(t.Add((d / "top/self").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Add((d / "top/sub").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(AllNames(t), (std::set<std::string> { "sub", "sub/file" }));
    EXPECT_EQ(Skipped(l__Events), (std::vector<std::string> { d / "top/self", d / "top/sub/up" }));

    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetSourceDirectory(t.Get(), l__Text, sizeof(l__Text), &l__Os, (d / "missing").c_str()),
        EN_WIN32_ERROR);
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetSourceDirectory(t.Get(), l__Text, sizeof(l__Text), &l__Os, nullptr), EN_SUCCESS);
    ASSERT_EQ(t.Add((d / "top/self").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(AllNames(t).count("self/sub/file"), 1u);
}

TEST(ChangingSources, AFileThatShrinksAfterAddFailsTheReadNamingIt)
{
    for (bool l__LockFiles : { false, true }) {
        SCOPED_TRACE(l__LockFiles);
        ScratchDir d;
        d.MakeFile("f", 5000, 3);
        Tree t(true, nullptr, false, l__LockFiles);
        ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS) << t.m__Text;
        ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
        ASSERT_EQ(truncate((d / "f").c_str(), 3000), 0);
        std::vector<uint8_t> l__Image(t.Size());
        EXPECT_EQ(t.Read(l__Image.data(), int32_t(l__Image.size())), EN_UNEXPECTED_RESULT);
        EXPECT_EQ(std::string(t.m__Text), "CSorvan_DiskFile::RealRead(): '" + (d / "f") + "' changed size while being read!!!");
    }
}

TEST(ChangingSources, AFileThatGrowsAfterAddIsWrittenAtItsAddTimeLength)
{
    ScratchDir d;
    d.MakeFile("f", 1000, 3);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    d.MakeFile("f", 3000, 3); // same first 1000 bytes, then more
    const std::vector<uint8_t> l__Image = t.Image();
    ASSERT_FALSE(l__Image.empty()) << t.m__Text;
    if (!ToolAvailable("isoinfo"))
        GTEST_SKIP() << "isoinfo not installed";
    {
        std::ofstream f(d / "i.iso", std::ios::binary);
        f.write(reinterpret_cast<const char*>(l__Image.data()), std::streamsize(l__Image.size()));
    }
    const std::string l__Command = "isoinfo -i '" + (d / "i.iso") + "' -x '/F;1' > '" + (d / "out") + "' 2>/dev/null";
    ASSERT_EQ(system(l__Command.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(d / "out"), ReadWholeFile(d / "f").substr(0, 1000));
    // The sector's tail after the recorded length holds zeros, not the new bytes.
    const std::string l__Grown = ReadWholeFile(d / "f");
    ASSERT_EQ(l__Grown.size(), 3000u);
    const std::vector<uint8_t> l__Prefix(l__Grown.begin(), l__Grown.begin() + 1000);
    const size_t l__At = std::search(l__Image.begin(), l__Image.end(), l__Prefix.begin(), l__Prefix.end()) - l__Image.begin();
    ASSERT_LT(l__At, l__Image.size());
    EXPECT_TRUE(
        std::all_of(l__Image.begin() + long(l__At) + 1000, l__Image.begin() + long(l__At) + 2048, [](uint8_t b) { return b == 0; }));
}

} // namespace
