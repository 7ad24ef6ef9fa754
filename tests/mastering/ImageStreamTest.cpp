// Reading a built image through the exports: sizes, pieces, rewinds, the
// state machine of build and read, and what edits after the build do.

#include <gtest/gtest.h>

#include <set>

#include "MasteringTestSupport.h"

using namespace mastering_test;

namespace {

// Gives each test a fresh source tree whose file sizes probe the sector rules: 0 bytes need no
// sector, 10 fit in one, 2049 need two with a single byte in the second, and 5000 need three. Each
// test builds its own Tree, so it may also change the files in d.
class BuiltImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.MakeDir("top");
        d.MakeFile("top/empty", 0);
        d.MakeFile("top/odd", 2049, 3);
        d.MakeFile("top/small", 10, 5);
        d.MakeDir("top/sub");
        d.MakeFile("top/sub/deep", 5000, 9);
    }
    ScratchDir d;
};

// Reads 4000 bytes at a time until a read fails, then works out from the failure text how much of
// the last piece still arrived. Suppose the image had 20480 bytes: five reads give 20000, the
// sixth gets 480 and reports 3520 outstanding, and 20000 + 4000 - 3520 is 20480 again.
TEST_F(BuiltImage, SizeEqualsTheBytesReadUntilTheEnd)
{
    Tree t(true);
    EXPECT_EQ(t.Size(), 0u);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const uint64_t size = t.Size();
    ASSERT_GT(size, 0u);
    EXPECT_EQ(size % 2048, 0u);
    uint64_t total = 0;
    std::vector<uint8_t> chunk(4000);
    int32_t status;
    // A request that cannot be filled fails instead of returning a short count, so the partly
    // filled last piece is not in total.
    while ((status = t.Read(chunk.data(), static_cast<int32_t>(chunk.size()))) == EN_SUCCESS)
        total += chunk.size();
    EXPECT_EQ(status, EN_INTERNAL_ERROR);
    EXPECT_NE(std::string(t.m__Text).find("CSorvan_File::Read(): m__PCSorvan_File__Next is NULL, remote transfer is"), std::string::npos)
        << t.m__Text;
    // The outstanding count is the last word of the message, so new wording behind the number
    // would break this line. Punctuation there does no harm, as stoull stops at the first
    // character that is not a digit.
    const uint64_t remote = std::stoull(std::string(t.m__Text).substr(std::string(t.m__Text).rfind(' ') + 1));
    EXPECT_EQ(total + chunk.size() - remote, size);
}

TEST_F(BuiltImage, ReadingInPiecesGivesTheBytesOfOneRead)
{
    Tree t(true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> whole = t.Image();
    ASSERT_EQ(whole.size(), t.Size());
    // Sizes 1, 7 and 2047 put piece borders inside sectors, 2048 is exactly one sector, and 6144
    // and 61440 are 3 and 30 whole sectors.
    for (size_t piece : { size_t(1), size_t(7), size_t(2047), size_t(2048), size_t(6144), size_t(61440) }) {
        ASSERT_EQ(t.Rewind(), EN_SUCCESS);
        std::vector<uint8_t> joined;
        while (joined.size() < whole.size()) {
            // The last piece is cut to what is left, because asking for more is an error. Over
            // 4096 bytes, pieces of 2047 would come as 2047, 2047 and 2.
            const size_t n = std::min(piece, whole.size() - joined.size());
            std::vector<uint8_t> part(n);
            ASSERT_EQ(t.Read(part.data(), static_cast<int32_t>(n)), EN_SUCCESS) << t.m__Text;
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, whole) << "pieces of " << piece;
    }
}

TEST_F(BuiltImage, FilesAreStoredWholeAndPaddedWithZeros)
{
    Tree t(false);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    // The primary descriptor is in sector 16, its root directory record starts at offset 156, and
    // the extent is 2 bytes into that record: 32768 + 156 + 2 = 32926.
    const uint32_t root = Le32At(img, 16 * 2048 + 156 + 2);
    const std::vector<Record> top = ReadDirectory(img, 0, root, 2048);
    // Records 0 and 1 of a directory are its own entry and its parent's, so index 2 is the first
    // real child, here the directory top.
    const std::vector<Record> kids = ReadDirectory(img, 0, top[2].extent, top[2].dataLength);
    std::map<std::string, Record> byName;
    for (const Record& r : kids)
        byName[r.Ascii()] = r;
    // The names must be checked before the lookups below, since operator[] on a map would quietly
    // insert a blank record for a missing one.
    ASSERT_TRUE(byName.count("ODD;1") && byName.count("EMPTY;1") && byName.count("SMALL;1") && byName.count("SUB"));
    const Record& odd = byName["ODD;1"];
    EXPECT_EQ(odd.dataLength, 2049u);
    const std::string source = ReadWholeFile(d / "top/odd");
    const size_t at = size_t(odd.extent) * 2048;
    // 2049 bytes occupy two sectors, 4096 bytes. This check keeps the comparisons below inside the
    // image, with 4096 - 2049 = 2047 padding bytes to look at.
    ASSERT_LE(at + 4096, img.size());
    EXPECT_TRUE(SameBytes(source, img, at)) << "extent " << odd.extent;
    EXPECT_TRUE(std::all_of(img.begin() + long(at) + 2049, img.begin() + long(at) + 4096, [](uint8_t v) { return v == 0; }));
    // An empty file takes no sector: the next file starts at its extent.
    EXPECT_EQ(byName["EMPTY;1"].dataLength, 0u);
    // Files of a level follow each other in list order without gaps.
    EXPECT_EQ(byName["EMPTY;1"].extent, odd.extent);
    // The odd file fills two sectors, so the small one starts two blocks further on.
    EXPECT_EQ(byName["SMALL;1"].extent, odd.extent + 2);
}

TEST_F(BuiltImage, SeekToBeginRestartsAtTheFirstByte)
{
    Tree t(false);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    // Built for block 1000, the stream still begins with the image's own first byte: the
    // descriptor is found at offset 16 * 2048, not 1016 * 2048.
    ASSERT_EQ(t.Build(1000), EN_SUCCESS);
    std::vector<uint8_t> first(40000), again(40000);
    ASSERT_EQ(t.Read(first.data(), 40000), EN_SUCCESS);
    // These 100 bytes move the position to 40100, so the rewind starts from the middle of a sector
    // and after more than one read.
    std::vector<uint8_t> more(100);
    ASSERT_EQ(t.Read(more.data(), 100), EN_SUCCESS);
    ASSERT_EQ(t.Rewind(), EN_SUCCESS);
    ASSERT_EQ(t.Read(again.data(), 40000), EN_SUCCESS);
    EXPECT_EQ(first, again);
    // The value 1 is the type code that ISO 9660 gives a primary volume descriptor.
    EXPECT_EQ(again[16 * 2048], 1) << "block S + 16 holds the primary descriptor";
}

// Walks through the calls in the wrong order first: build without a root, read and rewind before
// the build, then a second build. Each must fail, and the refused second build must leave the
// finished image's size alone.
TEST_F(BuiltImage, BuildAndReadHappenInOrder)
{
    Tree empty(false);
    EXPECT_EQ(empty.Build(), EN_INTERNAL_ERROR);
    EXPECT_EQ(std::string(empty.m__Text), "CSorvan_ISO9660FileTree::BuildImage(): m__PCSorvan_FileTreeNode__Root is NULL!!!");

    Tree t(true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    uint8_t byte;
    EXPECT_EQ(t.Read(&byte, 1), EN_INTERNAL_ERROR);
    EXPECT_EQ(std::string(t.m__Text), "CSorvan_FileChain::Read(): m__PCSorvan_File__LastTouched == NULL!!!");
    EXPECT_EQ(t.Rewind(), EN_INTERNAL_ERROR);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const uint64_t size = t.Size();
    EXPECT_EQ(t.Build(), EN_INTERNAL_ERROR);
    EXPECT_EQ(std::string(t.m__Text), "CSorvan_ISO9660FileTree::BuildImage(): m__BOOLEAN__IsImageBuild is TRUE already!!!");
    EXPECT_EQ(t.Size(), size);
    // Adding after the build does not change the image.
    d.MakeFile("later", 100);
    // The call itself succeeds, because the tree can still be edited; only the image is fixed from
    // the build on.
    EXPECT_EQ(t.Add((d / "later").c_str()), EN_SUCCESS);
    EXPECT_EQ(t.Size(), size);
}

TEST_F(BuiltImage, AFailedBuildLeavesATreeThatBuildsLater)
{
    Tree t(true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    // An image that would run past the last block number is refused before
    // anything is allocated or chained.
    EXPECT_EQ(t.Build(-10), EN_INVALID_PARAMETER);
    EXPECT_EQ(t.Size(), 0u);
    uint8_t byte;
    EXPECT_EQ(t.Read(&byte, 1), EN_INTERNAL_ERROR);
    ASSERT_EQ(t.Build(0), EN_SUCCESS) << t.m__Text;
    // A tree that never saw a failed build gives the size to compare with, so anything left
    // chained by the refused attempt would show up as extra bytes.
    Tree reference(true);
    ASSERT_EQ(reference.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(reference.Build(0), EN_SUCCESS);
    EXPECT_EQ(t.Size(), reference.Size());
}

TEST_F(BuiltImage, EditsAfterTheBuildNeverReachTheImage)
{
    for (bool lockFiles : { false, true }) {
        Tree t(true, nullptr, false, lockFiles);
        ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
        ASSERT_EQ(t.Build(), EN_SUCCESS);
        // Taken before the edits, this copy is what the stream must repeat after them.
        const std::vector<uint8_t> before = t.Image();
        void* top = t.FirstKid(t.Root());
        void* small = t.Kid(top, "small");
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), t.Kid(top, "odd"), "", "renamed", "RENAMED"), 1);
        // The child goes before its parent, and the lookups through top come before top is
        // removed, because its handle is of no use afterwards.
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &small), 1);
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &top), 1);
        // Reading the copy above used up the stream, so it has to go back to the first byte.
        ASSERT_EQ(t.Rewind(), EN_SUCCESS);
        EXPECT_EQ(t.Image(), before) << "lockFiles " << lockFiles;
    }
}

// A file node refers to the path its disk link keeps, and the image takes
// the links over: whatever is removed or renamed after the build, every
// node still reports its whole path, up to the tree's destruction.
TEST_F(BuiltImage, EveryPathIsReportedWholeUntilTheTreeIsDestroyed)
{
    for (bool lockFiles : { false, true }) {
        // The recorder is declared outside the inner block because destroying the tree still
        // reports events to it. The comparison below needs those last ones too.
        EventRecorder rec;
        {
            Tree t(true, &rec, false, lockFiles);
            ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
            ASSERT_EQ(t.Build(), EN_SUCCESS);
            void* top = t.FirstKid(t.Root());
            void* small = t.Kid(top, "small");
            void* sub = t.Kid(top, "sub");
            EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), t.Kid(top, "odd"), "", "renamed", "RENAMED"), 1);
            // The rename changes the names in the tree, while the first entry stays the path on
            // disk from which the content comes.
            EXPECT_EQ(t.Names(t.Kid(top, "renamed"))[0], (d / "top/odd"));
            EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &small), 1);
            EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &sub), 1);
            EXPECT_EQ(t.Names(t.Kid(top, "empty"))[0], (d / "top/empty"));
            EXPECT_EQ(t.Image().size(), t.Size());
        }
        // Each node was announced once per creation or rename and went
        // once per removal, rename or the destruction, by its path.
        std::multiset<std::string> created, deleted;
        // Code 0 marks a creation and anything else counts as a deletion. Multisets keep repeats,
        // so a path announced twice must also go twice.
        for (const Event& e : rec.m__Events)
            (e.code == 0 ? created : deleted).insert(e.text);
        EXPECT_EQ(deleted, created) << "lockFiles " << lockFiles;
        EXPECT_EQ(created.count((d / "top/sub/deep")), 1u);
        // The rename deletes and recreates the node under the same path, and the destruction
        // deletes it again, which makes two.
        EXPECT_EQ(deleted.count((d / "top/odd")), 2u);
    }
}

// A long name kept apart from the path (a new name given at Add, or a
// rename) and one that is the end of the path both reach the image and the
// names export, before and after renames.
TEST(ImageNames, LongNamesOfTheirOwnAndFromThePathAreKeptApart)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeFile("top/plain.txt", 3);
    d.MakeFile("top/given.txt", 4);
    d.MakeFile("top/twice.txt", 5);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "top/plain.txt").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Add((d / "top/given.txt").c_str(), "another name.txt"), EN_SUCCESS);
    ASSERT_EQ(t.Add((d / "top/twice.txt").c_str()), EN_SUCCESS);
    void* plain = t.Kid(t.Root(), "plain.txt");
    void* given = t.Kid(t.Root(), "another name.txt");
    void* twice = t.Kid(t.Root(), "twice.txt");
    ASSERT_TRUE(plain && given && twice);
    EXPECT_EQ(t.Names(given)[0], (d / "top/given.txt"));
    // Renamed away from the path's end and back to a name that is it.
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), twice, "", "first rename.txt", "FIRST.TXT"), 1);
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), twice, "", "twice.txt", "TWICE.TXT"), 1);
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), plain, "", "plain renamed.txt", "PLAINR.TXT"), 1);
    // The three entries are the source path, the long name and the short name. The same handles
    // serve before and after the renames.
    EXPECT_EQ(t.Names(plain), (std::vector<std::string> { (d / "top/plain.txt"), "plain renamed.txt", "PLAINR.TXT" }));
    EXPECT_EQ(t.Names(twice), (std::vector<std::string> { (d / "top/twice.txt"), "twice.txt", "TWICE.TXT" }));
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    // Sector 18 holds the Joliet descriptor in these images, with its root extent at the same
    // offset as in the primary one: 36864 + 158 = 37022.
    const std::vector<Record> root = ReadDirectory(img, 0, Le32At(img, 18 * 2048 + 156 + 2), 2048);
    std::vector<std::vector<uint8_t>> ids;
    for (size_t i = 2; i < root.size(); ++i)
        ids.push_back(root[i].identifier);
    // The records stand in the order of the Add calls: neither a name given at Add nor a rename
    // moves an entry.
    const std::vector<std::vector<uint8_t>> expected = { Ucs2("plain renamed.txt;1"), Ucs2("another name.txt;1"), Ucs2("twice.txt;1") };
    EXPECT_EQ(ids, expected);
    // A rename after the build changes the names, not the image.
    ASSERT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), given, "", "given.txt", "GIVEN.TXT"), 1);
    EXPECT_EQ(t.Names(given)[1], "given.txt");
    ASSERT_EQ(t.Rewind(), EN_SUCCESS);
    EXPECT_EQ(t.Image(), img);
}

TEST(ImageNames, IsoIdentifiersAreTheUpperCasedShortNames)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeDir("top/Data");
    d.MakeFile("top/readme.txt", 1);
    d.MakeFile("top/MAKEFILE", 1);
    d.MakeFile("top/a long name.text", 1);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    const std::vector<Record> top = ReadDirectory(img, 0, Le32At(img, 16 * 2048 + 156 + 2), 2048);
    std::vector<std::string> ids;
    for (const Record& r : ReadDirectory(img, 0, top[2].extent, top[2].dataLength))
        ids.push_back(r.Ascii());
    // The first two identifiers are the single bytes 0 and 1, for the directory itself and its
    // parent. "a long name.text" loses its spaces, keeps six characters, gains ~1 and has its
    // extension cut to three. Files carry ;1, even without an extension, but directories do not.
    const std::vector<std::string> expected
        = { std::string(1, '\0'), std::string(1, '\1'), "ALONGN~1.TEX;1", "DATA", "MAKEFILE;1", "README.TXT;1" };
    EXPECT_EQ(ids, expected);
}

TEST(ImageNames, JolietIdentifiersKeepNoSemicolonButTheVersion)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeFile("top/a;b;c.txt", 1);
    d.MakeDir("top/x;y");
    d.MakeDir("top/;x;y");
    d.MakeFile("top/R\xC3\xA9sum\xC3\xA9.doc", 1);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    const std::vector<Record> root = ReadDirectory(img, 0, Le32At(img, 18 * 2048 + 156 + 2), 2048);
    const std::vector<Record> top = ReadDirectory(img, 0, root[2].extent, root[2].dataLength);
    std::vector<std::vector<uint8_t>> ids;
    for (size_t i = 2; i < top.size(); ++i)
        ids.push_back(top[i].identifier);
    // Identifiers are big-endian UCS-2, so each accented letter, two bytes in UTF-8, becomes 0 and
    // 0xE9. Ten characters plus ";1" make 12 units, or 24 bytes.
    std::vector<uint8_t> resume = { 0, 'R', 0, 0xE9, 0, 's', 0, 'u', 0, 'm', 0, 0xE9, 0, '.', 0, 'd', 0, 'o', 0, 'c', 0, ';', 0, '1' };
    // A directory has no version: none of its semicolons stays.
    const std::vector<std::vector<uint8_t>> expected = { Ucs2("_x_y"), Ucs2("a_b_c.txt;1"), resume, Ucs2("x_y") };
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(resume.size(), 24u);
}

// The byte 0xFF cannot occur in UTF-8. A Joliet tree converts the name while adding it, so Add
// already fails; a plain tree takes the same file.
TEST(ImageNames, NamesThatAreNotUtf8FailTheConversionClearly)
{
    ScratchDir d;
    d.MakeFile("bad\xFFname", 1);
    Tree t(true);
    EXPECT_EQ(t.Add((d / "bad\xFFname").c_str()), EN_WIN32_ERROR);
    EXPECT_EQ(std::string(t.m__Text),
        "CSorvan_JolietFileTreeNode::CSorvan_JolietFileTreeNode(): MultiByteToWideChar() failed, status == " + std::to_string(EILSEQ)
            + "!!!");
    EXPECT_EQ(t.m__OsError, EILSEQ);
    Tree plain(false);
    EXPECT_EQ(plain.Add((d / "bad\xFFname").c_str()), EN_SUCCESS);
}

} // namespace

namespace {

// A source file that went away after the build fails the read with the
// OS error.
TEST_F(BuiltImage, ASourceFileRemovedAfterTheBuildFailsTheRead)
{
    // One row per way of spoiling a source file. Lambdas without captures convert to the plain
    // function pointer, and each gets the scratch directory it may change.
    struct Change {
        const char* name;
        void (*apply)(const ScratchDir&);
        int32_t status;
    };
    const std::vector<Change> changes = {
        { "removed", [](const ScratchDir& s) { unlink((s / "top/small").c_str()); }, EN_WIN32_ERROR },
    };
    for (const Change& c : changes) {
        ScratchDir s;
        s.MakeDir("top");
        s.MakeFile("top/odd", 2049, 3);
        s.MakeFile("top/small", 10, 5);
        Tree t(false);
        ASSERT_EQ(t.Add((s / "top").c_str()), EN_SUCCESS);
        ASSERT_EQ(t.Build(), EN_SUCCESS);
        // The change must come after the build, when sizes and extents are fixed and only the
        // content is still to be fetched.
        c.apply(s);
        // The buffer spans the whole image, so a single read has to reach the missing file. The
        // cast to int32_t below limits this to images under 2 GiB.
        std::vector<uint8_t> image(static_cast<size_t>(t.Size()));
        // Cleared first, so that ENOENT below can only come from this read.
        t.m__OsError = 0;
        EXPECT_EQ(t.Read(image.data(), static_cast<int32_t>(image.size())), c.status) << c.name << ": " << t.m__Text;
        if (c.status == EN_WIN32_ERROR) {
            EXPECT_EQ(t.m__OsError, ENOENT) << c.name;
        }
    }
}

} // namespace
