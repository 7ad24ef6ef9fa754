// The tool's walk of source trees (tools/TreeWalk.cpp), which reads
// directory entries instead of stat'ing each one, and the checks made with
// it: the entries and their order are those of nftw(FTW_PHYS), which is
// the oracle here; the first name that is not UTF-8, deep in a tree; the
// output found among the sources under another name; links never entered.

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "ImageSources.h"
#include "OutputFiles.h"
#include "TreeWalk.h"
#include "ScratchDir.h"

namespace {

using sorvancli::TreeEntry;

// What nftw(FTW_PHYS) visits: each path with the name nftw points at.
std::vector<std::string> NftwEntries(const std::string& root)
{
    // The callback given to nftw is a plain function pointer, so the lambda cannot capture the
    // local vector and reaches it through this static pointer instead. The pointer is set again on
    // every call and is meaningful only while that call runs, so two calls must not overlap.
    static std::vector<std::string>* s_entries;
    std::vector<std::string> entries;
    s_entries = &entries;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW* walk) {
            // walk->base is the offset of the last name within path: for "/t/src" it is 3, giving
            // "/t/src | src".
            s_entries->push_back(std::string(path) + " | " + (path + walk->base));
            return 0;
        },
        32, FTW_PHYS);
    return entries;
}

// Builds the same "path | name" strings as NftwEntries, taking the name from nameAt, so that the
// two vectors can be compared directly. The visitor returns false to keep the walk going.
std::vector<std::string> WalkedEntries(const std::string& root)
{
    std::vector<std::string> entries;
    sorvancli::WalkTree(root, [&](const TreeEntry& entry) {
        entries.push_back(entry.path + " | " + entry.path.substr(entry.nameAt));
        return false;
    });
    return entries;
}

class TreeWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.WriteText("src/top.txt", "t");
        m_dir.WriteText("src/a/b/c/deep.txt", "d");
        m_dir.WriteText("src/a/b/sibling.txt", "s");
        m_dir.WriteText("outside/hidden/file.txt", "o");
        ASSERT_EQ(mkdir(Path("src/empty").c_str(), 0755), 0);
        ASSERT_EQ(symlink("../outside", Path("src/a/to-outside").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", Path("src/dangling").c_str()), 0);
        ASSERT_EQ(mkfifo(Path("src/a/pipe").c_str(), 0600), 0);
    }
    std::string Path(const std::string& name) const { return m_dir.Path(name); }
    sorvantest::ScratchDir m_dir { "sorvan-treewalk" };
};

TEST_F(TreeWalk, VisitsWhatNftwVisitsInItsOrder)
{
    // The roots cover trailing slashes, which affect how paths and names are spelled, as well as a
    // root that is a plain file and one that is a link.
    for (const std::string& root : { Path("src"), Path("src/"), Path("src//"), Path("src/top.txt"), Path("src/a/to-outside") }) {
        SCOPED_TRACE(root);
        const std::vector<std::string> expected = NftwEntries(root);
        // Without this guard, two empty lists would compare equal and the case would prove
        // nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(WalkedEntries(root), expected);
    }
    EXPECT_TRUE(WalkedEntries(Path("missing")).empty());
}

TEST_F(TreeWalk, ADirectoryOfManyEntriesIsWalkedWhole)
{
    for (int i = 0; i < 3000; ++i)
        m_dir.WriteText("src/many/entry number " + std::to_string(i), "");
    const std::vector<std::string> walked = WalkedEntries(Path("src"));
    // SetUp leaves 11 entries under src, counting src itself; the new directory adds 1 and its
    // files 3000, so 3012 are expected.
    EXPECT_EQ(walked.size(), 11u + 1u + 3000u);
    EXPECT_EQ(walked, NftwEntries(Path("src")));
}

TEST_F(TreeWalk, KindsComeFromTheEntriesAndLinksAreNotEntered)
{
    std::vector<std::string> links, files, directories, others;
    sorvancli::WalkTree(Path("src"), [&](const TreeEntry& entry) {
        // Cutting off the root's length turns the root itself into "" and its children into names
        // such as "/a".
        const std::string relative = entry.path.substr(Path("src").size());
        switch (entry.kind) {
        case TreeEntry::Kind::Link:
            links.push_back(relative);
            break;
        case TreeEntry::Kind::File:
            files.push_back(relative);
            break;
        case TreeEntry::Kind::Directory:
            directories.push_back(relative);
            break;
        default:
            others.push_back(relative);
            break;
        }
        struct stat status;
        // lstat, not stat: a link must report its own inode, and stat would fail on the dangling
        // one.
        EXPECT_EQ(lstat(entry.path.c_str(), &status), 0);
        EXPECT_EQ(entry.inode, status.st_ino) << entry.path;
        return false;
    });
    // Entries arrive in whatever order the file system lists them, so they are sorted before being
    // compared with fixed lists.
    std::sort(links.begin(), links.end());
    std::sort(files.begin(), files.end());
    std::sort(directories.begin(), directories.end());
    EXPECT_EQ(links, (std::vector<std::string> { "/a/to-outside", "/dangling" }));
    EXPECT_EQ(files, (std::vector<std::string> { "/a/b/c/deep.txt", "/a/b/sibling.txt", "/top.txt" }));
    EXPECT_EQ(directories, (std::vector<std::string> { "", "/a", "/a/b", "/a/b/c", "/empty" }));
    EXPECT_EQ(others, (std::vector<std::string> { "/a/pipe" }));
}

TEST_F(TreeWalk, StopsWhereTheVisitorSays)
{
    std::vector<std::string> seen;
    // Returning true ends the walk, and WalkTree passes that true back. A directory is visited
    // before its contents, so stopping at src/a/b/c means deep.txt is not reported.
    EXPECT_TRUE(sorvancli::WalkTree(Path("src"), [&](const TreeEntry& entry) {
        seen.push_back(entry.path);
        return entry.path == Path("src/a/b/c");
    }));
    EXPECT_EQ(seen.back(), Path("src/a/b/c"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Path("src/a/b/c/deep.txt")), 0);
}

TEST_F(TreeWalk, TheFirstNameNotUtf8IsFoundDeepDownButNotBehindALink)
{
    // An empty result means that no bad name was found.
    EXPECT_EQ(sorvancli::FindNameNotUtf8({ Path("src") }), "");
    m_dir.WriteText("outside/hidden/caf\xE9.txt", "behind the link");
    EXPECT_EQ(sorvancli::FindNameNotUtf8({ Path("src") }), "");
    m_dir.WriteText("src/a/b/c/na\xEFve/ok.txt", "deep");
    // The first root has nothing to report, so the search goes on to the second. The answer is the
    // directory holding the bad byte, not ok.txt below it, whose path contains the same byte.
    EXPECT_EQ(sorvancli::FindNameNotUtf8({ Path("src/top.txt"), Path("src") }), Path("src/a/b/c/na\xEFve"));
    // A link is a name too, though it is not followed.
    m_dir.WriteText("other/x", "");
    ASSERT_EQ(symlink("x", Path("other/\xFFlink").c_str()), 0);
    EXPECT_EQ(sorvancli::FindNameNotUtf8({ Path("other") }), Path("other/\xFFlink"));
}

TEST_F(TreeWalk, AnOutputAmongTheSourcesIsFoundUnderAnotherName)
{
    const std::string output = m_dir.WriteText("out.iso", "old image");
    EXPECT_NO_THROW(sorvancli::RefuseOutputInsideSources(output, { Path("src") }));
    // Reached only through a link: not among what is read.
    ASSERT_EQ(symlink("../../out.iso", Path("src/a/image-link").c_str()), 0);
    // The output now has two names, but neither is under src, so a link count above one must not
    // be enough to refuse it.
    ASSERT_EQ(link(output.c_str(), Path("outside/hidden/same.iso").c_str()), 0);
    EXPECT_NO_THROW(sorvancli::RefuseOutputInsideSources(output, { Path("src") }));
    // A hard link deep down is the same file.
    ASSERT_EQ(link(output.c_str(), Path("src/a/b/c/same.iso").c_str()), 0);
    try {
        sorvancli::RefuseOutputInsideSources(output, { Path("src/top.txt"), Path("src") });
        FAIL() << "not refused";
    } catch (const sorvancli::CommandFailure& failure) {
        // The message names both the output as given and the path under which it was met in the
        // tree.
        EXPECT_EQ(std::string(failure.what()),
            "the output '" + output + "' is among the sources ('" + Path("src/a/b/c/same.iso")
                + "'): writing it would destroy what is being read; write the image outside them");
    }
}

} // namespace
