// Building, navigating, renaming and pruning source file trees through the
// exports, with the events they raise.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "MasteringTestSupport.h"

using namespace mastering_test;

namespace {

TEST(FileTreeBuild, FirstAddCreatesTheRootAndKidsAreAnnouncedBeforeTheirDirectory)
{
    ScratchDir d;
    d.MakeDir("D");
    d.MakeFile("D/a", 1);
    d.MakeFile("D/b", 1);
    EventRecorder events;
    Tree t(false, &events);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetLevel(t.Get()), 0);
    EXPECT_EQ(t.Root(), nullptr);
    ASSERT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS) << t.m__Text;
    const std::vector<Event> expected = { { 0, "/" }, { 0, d / "D/a" }, { 0, d / "D/b" }, { 0, d / "D" } };
    EXPECT_EQ(events.m__Events, expected);
    EXPECT_TRUE(events.m__SecondWasNull);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetLevel(t.Get()), 3);
    void* root = t.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetAttributes(t.Get(), root), 0x10u);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetParent(t.Get(), root), nullptr);
    void* dir = t.FirstKid(root);
    EXPECT_EQ(t.Names(dir), (std::vector<std::string> { d / "D", "D", "D" }));
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetParent(t.Get(), dir), root);
    EXPECT_EQ(t.NextKid(root, dir), nullptr);
    EXPECT_EQ(t.NextKid(root, nullptr), dir);
    void* a = t.FirstKid(dir);
    EXPECT_EQ(t.NextKid(root, a), nullptr) << "a is not a kid of the root";
}

TEST(FileTreeBuild, AFilePathAddsOneFileNode)
{
    ScratchDir d;
    d.MakeFile("readme.txt", 4);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "readme.txt").c_str()), EN_SUCCESS);
    void* f = t.FirstKid(t.Root());
    EXPECT_EQ(t.FirstKid(f), nullptr);
    EXPECT_EQ(t.Names(f), (std::vector<std::string> { d / "readme.txt", "readme.txt", "readme.txt" }));
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetAttributes(t.Get(), f) & 0x10u, 0u);
}

TEST(FileTreeBuild, ATrailingSeparatorIsRemovedAndTheDirectoryItselfAdded)
{
    ScratchDir d;
    d.MakeDir("dir");
    d.MakeFile("dir/x", 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "dir/").c_str()), EN_SUCCESS) << t.m__Text;
    void* dir = t.FirstKid(t.Root());
    EXPECT_EQ(t.Names(dir)[1], "dir");
    EXPECT_NE(t.FirstKid(dir), nullptr);
}

TEST(FileTreeBuild, APathThatIsNotFoundAsAnItemGivesItsEntriesToTheParent)
{
    // As the root of a file system: "dir//" keeps one separator after the
    // export removes the last, is no item, and is listed instead.
    ScratchDir d;
    d.MakeDir("dir");
    d.MakeFile("dir/x", 1);
    d.MakeDir("dir/y");
    EventRecorder events;
    Tree t(false, &events);
    ASSERT_EQ(t.Add(nullptr, "parent"), EN_SUCCESS);
    void* parent = t.FirstKid(t.Root());
    ASSERT_EQ(t.Add((d / "dir//").c_str(), nullptr, parent), EN_SUCCESS) << t.m__Text;
    std::vector<std::string> kids;
    for (void* k = t.FirstKid(parent); k; k = t.NextKid(parent, k))
        kids.push_back(t.Names(k)[0]);
    EXPECT_EQ(kids, (std::vector<std::string> { d / "dir/x", d / "dir/y" }));
}

TEST(FileTreeBuild, ANewNameRenamesOnlyTheLongName)
{
    ScratchDir d;
    d.MakeFile("original-long-name.txt", 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "original-long-name.txt").c_str(), "renamed.txt"), EN_SUCCESS);
    const std::vector<std::string> names = t.Names(t.FirstKid(t.Root()));
    EXPECT_EQ(names[1], "renamed.txt");
    EXPECT_EQ(names[2], "ORIGIN~1.TXT");
}

TEST(FileTreeBuild, ANullPathMakesAnEmptyDirectoryOfTheImage)
{
    EventRecorder events;
    Tree t(true, &events);
    ASSERT_EQ(t.Add(nullptr, "a-directory-name"), EN_SUCCESS) << t.m__Text;
    void* dir = t.FirstKid(t.Root());
    EXPECT_EQ(t.Names(dir), (std::vector<std::string> { "", "a-directory-name", "a-directory-" }));
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_GetAttributes(t.Get(), dir), 0x10u);
    EXPECT_EQ(events.m__Events.back(), (Event { 0, ":" }));
    // Kids can be added under it.
    ScratchDir d;
    d.MakeFile("f", 2);
    ASSERT_EQ(t.Add((d / "f").c_str(), nullptr, dir), EN_SUCCESS);
    EXPECT_NE(t.FirstKid(dir), nullptr);
    EXPECT_EQ(t.Power(dir), 2u);
}

struct FailureCase {
    const char* what;
    bool joliet;
    std::function<std::string(const ScratchDir&)> path;
    const char* name;
    int32_t status;
    std::function<std::string(const ScratchDir&)> text;
};

class AddFailures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(AddFailures, ReportTheirStatusAndText)
{
    const FailureCase& c = GetParam();
    ScratchDir d;
    Tree t(c.joliet);
    const std::string path = c.path ? c.path(d) : std::string();
    EXPECT_EQ(t.Add(c.path ? path.c_str() : nullptr, c.name), c.status);
    EXPECT_EQ(std::string(t.m__Text), c.text(d));
}

INSTANTIATE_TEST_SUITE_P(Cases, AddFailures,
    ::testing::Values(FailureCase { "both NULL", false, nullptr, nullptr, EN_INVALID_PARAMETER,
                          [](const ScratchDir&) {
                              return std::string(
                                  "CSorvan_FileTree::CreateFromRoot(): Both absolute and new names are NULL - this is illegal!!!");
                          } },
        FailureCase { "missing path", false, [](const ScratchDir& d) { return d / "missing"; }, nullptr, EN_WIN32_ERROR,
            [](const ScratchDir& d) {
                return "CSorvan_FileTree::CreateFromRoot(): FindFirstFile( '" + (d / "missing") + "/*.*' ) failed, status 2!!!";
            } },
        FailureCase { "path of 260", false, [](const ScratchDir& d) { return d.Path() + "/" + std::string(259 - d.Path().size(), 'p'); },
            nullptr, EN_INVALID_PARAMETER,
            [](const ScratchDir& d) {
                return "Sorvan.dll:Sorvan_ISO9660JolietFileTree_Add(): strlen( '" + d.Path() + "/" + std::string(259 - d.Path().size(), 'p')
                    + "' ) == 260 exceeds (>=) 260!!!";
            } }),
    [](const ::testing::TestParamInfo<FailureCase>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(FileTreeBuild, KidsCannotHangUnderAFile)
{
    ScratchDir d;
    d.MakeFile("f", 1);
    d.MakeFile("g", 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    void* file = t.FirstKid(t.Root());
    EXPECT_EQ(t.Add((d / "g").c_str(), nullptr, file), EN_INVALID_PARAMETER);
    EXPECT_EQ(std::string(t.m__Text), "CSorvan_FileTree::CreateFromRoot(): parent '" + (d / "f") + "' is not a directory!!!");
    EXPECT_EQ(t.Add(nullptr, "dir", file), EN_INVALID_PARAMETER);
    EXPECT_EQ(t.FirstKid(file), nullptr);
    EXPECT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
}

TEST(FileTreeBuild, NamesThatWouldLeaveTheirDirectoryAreRefused)
{
    ScratchDir d;
    d.MakeFile("f", 1);
    Tree t(true);
    for (const char* name : { "a/b", "..", ".", "../../etc/passwd" }) {
        EXPECT_EQ(t.Add(nullptr, name), EN_INVALID_PARAMETER) << name;
        EXPECT_EQ(t.Add((d / "f").c_str(), name), EN_INVALID_PARAMETER) << name;
    }
    EXPECT_EQ(t.Add((d / "f").c_str(), "fine"), EN_SUCCESS);
    void* f = t.FirstKid(t.Root());
    EXPECT_EQ(t.NextKid(t.Root(), f), nullptr);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), f, "", "x/y", "X"), 0);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), f, "", "ok", ".."), 0);
    EXPECT_EQ(t.Names(f)[1], "fine");
}

TEST(FileTreeBuild, MissingPathLeavesTheOsError)
{
    ScratchDir d;
    Tree t(false);
    t.m__OsError = -1;
    EXPECT_EQ(t.Add((d / "missing").c_str()), EN_WIN32_ERROR);
    EXPECT_EQ(t.m__OsError, ENOENT);
}

TEST(FileTreeBuild, AFileOf4GiBIsRefusedAtAdd)
{
    ScratchDir d;
    for (const char* name : { "big", "limit" }) {
        const off_t size = std::string(name) == "big" ? off_t(1) << 32 : (off_t(1) << 32) - 1;
        FILE* f = fopen((d / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        if (truncate((d / name).c_str(), size) != 0)
            GTEST_SKIP() << "no sparse files here";
    }
    Tree t(false);
    EXPECT_EQ(t.Add((d / "big").c_str()), EN_INVALID_PARAMETER);
    EXPECT_NE(std::string(t.m__Text).find("4294967296 UCHARs"), std::string::npos) << t.m__Text;
    EXPECT_EQ(t.Add((d / "limit").c_str()), EN_SUCCESS) << t.m__Text;
    EventRecorder events;
    Tree skipping(false, &events, true);
    EXPECT_EQ(skipping.Add(d.Path().c_str()), EN_SUCCESS);
    EXPECT_NE(std::find(events.m__Events.begin(), events.m__Events.end(), Event { 2, d / "big" }), events.m__Events.end());
}

TEST(FileTreeBuild, ContinueOnErrorSkipsAFailingEntryAndBuildsTheRest)
{
    // In a Joliet tree a source path must stay under 130 characters.
    ScratchDir d;
    d.MakeDir("top");
    const std::string longDir = "top/" + std::string(130 - (d / "top/").size(), 'x');
    d.MakeDir(longDir);
    d.MakeFile(longDir + "/f", 1);
    d.MakeFile("top/ok", 5);
    {
        Tree strict(true);
        EXPECT_EQ(strict.Add((d / "top").c_str()), EN_NAME_TOO_LONG) << strict.m__Text;
        // What failed is gone with its partial subtree; the tree had its root.
        EXPECT_EQ(strict.FirstKid(strict.Root()), nullptr);
    }
    EventRecorder events;
    Tree t(true, &events, true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_NE(std::find(events.m__Events.begin(), events.m__Events.end(), Event { 2, d / longDir }), events.m__Events.end());
    void* top = t.FirstKid(t.Root());
    EXPECT_NE(t.Kid(top, "ok"), nullptr);
    EXPECT_EQ(t.Power(top), 5u);
    EXPECT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
}

TEST(FileTreeBuild, AnUnreadableSubdirectoryIsSkippedWithContinueOnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/closed");
    d.MakeFile("top/open", 4);
    chmod((d / "top/closed").c_str(), 0);
    Tree strict(false);
    EXPECT_EQ(strict.Add((d / "top").c_str()), EN_WIN32_ERROR);
    EXPECT_EQ(strict.m__OsError, EACCES);
    EXPECT_EQ(std::string(strict.m__Text),
        "CSorvan_FileTree::CreateFileTreeNodeAndKids(): FindFirstFile( '" + (d / "top/closed/*.*") + "' ) failed, status "
            + std::to_string(EACCES) + "!!!");
    EventRecorder events;
    Tree t(false, &events, true);
    EXPECT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    EXPECT_NE(std::find(events.m__Events.begin(), events.m__Events.end(), Event { 2, d / "top/closed" }), events.m__Events.end());
    EXPECT_EQ(t.Power(t.FirstKid(t.Root())), 4u);
    chmod((d / "top/closed").c_str(), 0755);
}

TEST(JolietNames, PathAndLongNameLimits)
{
    ScratchDir d;
    const std::string base = d.Path() + "/";
    const std::string at129 = base + std::string(129 - base.size(), 'n');
    const std::string at130 = base + std::string(130 - base.size(), 'm');
    for (const std::string& p : { at129, at130 })
        d.MakeFile(p.substr(base.size()), 1);
    Tree t(true);
    EXPECT_EQ(t.Add(at129.c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(t.Add(at130.c_str()), EN_NAME_TOO_LONG);
    EXPECT_EQ(
        std::string(t.m__Text), "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): strlen( '" + at130 + "' ) == 130 ( >= 130 )!!!");
    d.MakeFile("s", 1);
    // The identifier of a long name must fit a directory record: 110
    // characters at most (name and ";1").
    EXPECT_EQ(t.Add((d / "s").c_str(), std::string(108, 'a').c_str()), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(t.Add((d / "s").c_str(), std::string(109, 'b').c_str()), EN_NAME_TOO_LONG);
    EXPECT_EQ(t.Add((d / "s").c_str(), std::string(130, 'c').c_str()), EN_INVALID_PARAMETER);
    EXPECT_EQ(std::string(t.m__Text),
        "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): strlen( p__PCHAR__LongFileName ) == 130 exceeds (>=) 130!!!");
    // Renaming is held to the same limit and changes nothing when refused.
    void* kid = t.Kid(t.Root(), std::string(108, 'a'));
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), kid, "", std::string(120, 'z').c_str(), "Z"), 0);
    EXPECT_EQ(t.Names(kid)[1], std::string(108, 'a'));
    EXPECT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
}

TEST(FileTreeEdit, SetNamesRefusesTheRootAndEmptyNames)
{
    ScratchDir d;
    d.MakeFile("f", 1);
    EventRecorder events;
    Tree t(false, &events);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    const size_t before = events.m__Events.size();
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), t.Root(), "", "x", "X"), 0);
    void* f = t.FirstKid(t.Root());
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), f, "", "", "X"), 0);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), f, "", "x", ""), 0);
    EXPECT_EQ(events.m__Events.size(), before);
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), f, "/elsewhere", "new-long", "a-short-name-too-long"), 1);
    EXPECT_EQ(t.Names(f), (std::vector<std::string> { d / "f", "new-long", "a-short-name" }));
    const std::vector<Event> renamed = { { 1, d / "f" }, { 0, d / "f" } };
    EXPECT_EQ(std::vector<Event>(events.m__Events.begin() + long(before), events.m__Events.end()), renamed);
}

TEST(FileTreeEdit, RemoveAnnouncesKidsBeforeTheirDirectoryAndKeepsTheSums)
{
    ScratchDir d;
    d.MakeDir("D");
    d.MakeFile("D/a", 3);
    d.MakeFile("D/b", 5);
    d.MakeFile("keep", 7);
    EventRecorder events;
    Tree t(false, &events);
    ASSERT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Add((d / "keep").c_str()), EN_SUCCESS);
    void* dir = t.Kid(t.Root(), "D");
    EXPECT_EQ(t.Power(dir), 8u);
    EXPECT_EQ(t.Power(t.Root()), 15u);
    events.m__Events.clear();
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &dir), 1);
    EXPECT_EQ(dir, nullptr);
    const std::vector<Event> expected = { { 1, d / "D/a" }, { 1, d / "D/b" }, { 1, d / "D" } };
    EXPECT_EQ(events.m__Events, expected);
    EXPECT_EQ(t.Power(t.Root()), 7u);
    // The image holds exactly what is left: root, keep.
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    EXPECT_EQ(t.Size(), 23u * 2048);
}

TEST(FileTreeEdit, RemovingTheRootEmptiesTheTreeAndTheNextAddStartsAgain)
{
    ScratchDir d;
    d.MakeFile("f", 1);
    EventRecorder events;
    Tree t(true, &events);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    void* root = t.Root();
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &root), 1);
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(events.m__Events.back(), (Event { 1, "/" }));
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), nullptr), 0);
    void* none = nullptr;
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &none), 0);
    events.m__Events.clear();
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    EXPECT_EQ(events.m__Events.front(), (Event { 0, "/" }));
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    EXPECT_EQ(t.Size(), 27u * 2048);
}

TEST(FileTreeEdit, PowerOfADirectoryIsTheBytesOfItsFiles)
{
    ScratchDir d;
    d.MakeDir("D");
    d.MakeFile("D/three", 3);
    d.MakeFile("D/five", 5);
    d.MakeDir("D/sub");
    d.MakeFile("D/sub/more", 2049);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS);
    void* dir = t.FirstKid(t.Root());
    EXPECT_EQ(t.Power(t.Kid(dir, "sub")), 2049u);
    EXPECT_EQ(t.Power(dir), 3u + 5 + 2049);
    EXPECT_EQ(t.Power(t.Root()), 3u + 5 + 2049);
    EXPECT_EQ(t.Power(nullptr), 0u);
}

TEST(FileTreeCancel, CancelStopsTheAddAndRemovesThePartialSubtree)
{
    ScratchDir d;
    d.MakeDir("D");
    for (const char* f : { "a", "b", "c" })
        d.MakeFile(std::string("D/") + f, 1);
    static void* s__Tree = nullptr;
    EventRecorder events;
    events.m__OnEvent = [](int32_t code, const char* text) {
        if (code == 0 && std::string(text).size() > 2 && std::string(text).substr(std::string(text).size() - 2) == "/a")
            Sorvan_ISO9660JolietFileTree_Cancel(s__Tree);
    };
    {
        Tree t(false, &events);
        s__Tree = t.Get();
        EXPECT_EQ(t.Add((d / "D").c_str()), EN_CANCELLED);
        EXPECT_EQ(std::string(t.m__Text), "CSorvan_FileTree::CreateFileTreeNodeAndKids(): m__BOOLEAN__IsCancelCreation == TRUE!!!");
        EXPECT_EQ(t.FirstKid(t.Root()), nullptr);
        const std::vector<Event> undone = { { 1, d / "D/a" }, { 1, d / "D" } };
        EXPECT_EQ(std::vector<Event>(events.m__Events.end() - 2, events.m__Events.end()), undone);
        // The next call starts afresh.
        events.m__OnEvent = nullptr;
        EXPECT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS);
    }
    EventRecorder skipping;
    skipping.m__OnEvent = events.m__OnEvent = [](int32_t code, const char* text) {
        if (code == 0 && std::string(text).size() > 2 && std::string(text).substr(std::string(text).size() - 2) == "/a")
            Sorvan_ISO9660JolietFileTree_Cancel(s__Tree);
    };
    Tree t(false, &skipping, true);
    s__Tree = t.Get();
    EXPECT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS);
    const std::vector<Event> tail = { { 2, d / "D/b" }, { 2, d / "D/c" }, { 0, d / "D" } };
    ASSERT_GE(skipping.m__Events.size(), 3u);
    EXPECT_EQ(std::vector<Event>(skipping.m__Events.end() - 3, skipping.m__Events.end()), tail);
}

TEST(FileTreeCancel, CancelFromAnotherThreadStopsTheRunningAdd)
{
    // The building thread, announcing its first file, waits until another
    // thread has cancelled: the next entry then fails.
    ScratchDir d;
    d.MakeDir("D");
    for (const char* f : { "a", "b" })
        d.MakeFile(std::string("D/") + f, 1);
    static void* s__Tree;
    static std::promise<void>* s__Cancelled;
    static std::thread* s__Canceller;
    std::promise<void> cancelled;
    std::thread canceller;
    s__Cancelled = &cancelled;
    s__Canceller = &canceller;
    EventRecorder events;
    events.m__OnEvent = [](int32_t code, const char* text) {
        const std::string t = text;
        if (code == 0 && t.size() > 2 && t.compare(t.size() - 2, 2, "/a") == 0) {
            *s__Canceller = std::thread([] {
                Sorvan_ISO9660JolietFileTree_Cancel(s__Tree);
                s__Cancelled->set_value();
            });
            s__Cancelled->get_future().wait();
        }
    };
    Tree t(true, &events);
    s__Tree = t.Get();
    EXPECT_EQ(t.Add((d / "D").c_str()), EN_CANCELLED);
    ASSERT_TRUE(canceller.joinable());
    canceller.join();
    EXPECT_EQ(t.FirstKid(t.Root()), nullptr);
}

TEST(FileTreeDestroy, DestroyingATreeAnnouncesEveryNode)
{
    ScratchDir d;
    d.MakeDir("D");
    d.MakeFile("D/a", 1);
    EventRecorder events;
    {
        Tree t(false, &events);
        ASSERT_EQ(t.Add((d / "D").c_str()), EN_SUCCESS);
        events.m__Events.clear();
    }
    const std::vector<Event> expected = { { 1, d / "D/a" }, { 1, d / "D" }, { 1, "/" } };
    EXPECT_EQ(events.m__Events, expected);
}

} // namespace

namespace {

// Names here may hold '*' and '?', which a directory search takes as
// wildcards: a path naming such a file adds that file, not the first entry
// the pattern also matches.
TEST(FileTreeBuild, APathWithWildcardCharactersAddsTheItemOfThatName)
{
    struct Case {
        const char* name;
        const char* neighbour; // also matched by the name as a pattern, and listed before it
    };
    for (const Case& c : { Case { "a*b", "a b" }, Case { "x?z", "x!z" } }) {
        ScratchDir d;
        d.MakeFile(c.neighbour, 3);
        d.MakeFile(c.name, 10);
        Tree t(false);
        ASSERT_EQ(t.Add((d / c.name).c_str()), EN_SUCCESS) << t.m__Text;
        void* f = t.FirstKid(t.Root());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(t.Names(f)[1], c.name);
        EXPECT_EQ(t.Power(f), 10u) << c.name;
        EXPECT_EQ(t.NextKid(t.Root(), f), nullptr);
    }
    // A pattern that names no item adds nothing.
    ScratchDir d;
    d.MakeFile("ab", 3);
    Tree t(false);
    EXPECT_EQ(t.Add((d / "a*").c_str()), EN_WIN32_ERROR) << t.m__Text;
    EXPECT_EQ(t.m__OsError, ENOENT);
}

} // namespace
