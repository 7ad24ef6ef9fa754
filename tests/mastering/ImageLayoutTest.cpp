// The image layout seen through the exports: block lists, descriptors,
// directory numbering and record placement.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MasteringTestSupport.h"
#include "ScopedTimeZone.h"

using namespace mastering_test;

namespace {

// Expected block numbers for one image holding a single ten-byte file. They are absolute, so they
// already include start, the value handed to Build. In rows without Joliet the svd, jolietL,
// jolietM and jolietRoot fields are zero and are not read.
struct OneFileCase {
    bool joliet;
    uint32_t start;
    // volumeSpace is the block just past the image, counted from block 0 and not from start.
    uint32_t pvd, copy, svd, terminator, lTable, mTable, jolietL, jolietM, root, jolietRoot, file, volumeSpace;
};

class OneFileImage : public ::testing::TestWithParam<OneFileCase> { };

TEST_P(OneFileImage, BlocksStandWhereTheLayoutPutsThem)
{
    const OneFileCase& c = GetParam();
    ScratchDir d;
    d.MakeFile("ten.bin", 10);
    Tree t(c.joliet);
    ASSERT_EQ(t.Add((d / "ten.bin").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(static_cast<int32_t>(c.start)), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    // The descriptor counts blocks from 0, while the image bytes begin at start: 1023 - 1000 gives
    // 23 blocks, the same as 23 - 0.
    const uint32_t blocks = c.volumeSpace - c.start;
    ASSERT_EQ(t.Size(), uint64_t(blocks) * 2048);
    ASSERT_EQ(img.size(), size_t(blocks) * 2048);
    // Turns an absolute block number into a byte offset in img. With start 1000, block 1016 is at
    // 16 * 2048 = 32768. The subtraction is unsigned, so n must not be below start.
    auto block = [&](uint32_t n) { return size_t(n - c.start) * 2048; };

    // Primary descriptor and its copy.
    for (uint32_t b : { c.pvd, c.copy }) {
        EXPECT_EQ(img[block(b)], 1);
        EXPECT_EQ(std::string(img.begin() + long(block(b)) + 1, img.begin() + long(block(b)) + 6), "CD001");
        // ISO 9660 stores this number twice, little-endian and then big-endian, so both halves are
        // compared with the same value.
        EXPECT_EQ(Le32At(img, block(b) + 80), c.volumeSpace);
        EXPECT_EQ(Be32At(img, block(b) + 84), c.volumeSpace);
        EXPECT_EQ(Le32At(img, block(b) + 132), 10u); // one path table record for the root
        // The table locations are stored in one byte order each: the L table's little-endian at
        // 140, the M table's big-endian at 148.
        EXPECT_EQ(Le32At(img, block(b) + 140), c.lTable);
        EXPECT_EQ(Be32At(img, block(b) + 148), c.mTable);
        // The root's directory record is embedded at byte 156 of the descriptor. Its extent is at
        // +2 and its data length at +10, as in a record inside a directory.
        EXPECT_EQ(Le32At(img, block(b) + 156 + 2), c.root);
        EXPECT_EQ(Le32At(img, block(b) + 156 + 10), 2048u);
        EXPECT_EQ(img[block(b) + 881], 1);
        // Only the supplementary descriptor carries the Joliet escape.
        EXPECT_TRUE(std::all_of(img.begin() + long(block(b)) + 88, img.begin() + long(block(b)) + 120, [](uint8_t v) { return v == 0; }));
    }
    // The two descriptors must match byte for byte, so the copy cannot differ even in fields the
    // loop above does not look at.
    EXPECT_TRUE(std::equal(img.begin() + long(block(c.pvd)), img.begin() + long(block(c.pvd)) + 2048, img.begin() + long(block(c.copy))));
    if (c.joliet) {
        const size_t s = block(c.svd);
        EXPECT_EQ(img[s], 2);
        // These three bytes are "%/@", the escape sequence that marks the descriptor's names as
        // UCS-2.
        EXPECT_EQ(img[s + 88], 0x25);
        EXPECT_EQ(img[s + 89], 0x2F);
        EXPECT_EQ(img[s + 90], 0x40);
        EXPECT_EQ(Le32At(img, s + 140), c.jolietL);
        EXPECT_EQ(Be32At(img, s + 148), c.jolietM);
        EXPECT_EQ(Le32At(img, s + 156 + 2), c.jolietRoot);
        EXPECT_EQ(Be32At(img, s + 156 + 6), c.jolietRoot);
        EXPECT_EQ(Le32At(img, s + 156 + 10), 2048u);
    }
    // Type 255 ends the descriptor set. It has to follow the last descriptor, so it moves from
    // block 18 to 19 when the Joliet descriptor is present.
    EXPECT_EQ(img[block(c.terminator)], 255);
    EXPECT_EQ(std::string(img.begin() + long(block(c.terminator)) + 1, img.begin() + long(block(c.terminator)) + 6), "CD001");

    // The L table's only record is the root's.
    EXPECT_EQ(img[block(c.lTable)], 1);
    // A path table record has the identifier length at 0, the extent at 2 and the parent number at
    // 6. The root is directory 1 and its own parent, hence the 1 expected below.
    EXPECT_EQ(Le32At(img, block(c.lTable) + 2), c.root);
    EXPECT_EQ(Le16At(img, block(c.lTable) + 6), 1);
    // The M table holds the same record with its numbers big-endian.
    EXPECT_EQ(Be32At(img, block(c.mTable) + 2), c.root);

    // Root directory: ".", "..", the file.
    const std::vector<Record> records = ReadDirectory(img, c.start, c.root, 2048);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].identifier, std::vector<uint8_t> { 0 });
    EXPECT_EQ(records[1].identifier, std::vector<uint8_t> { 1 });
    // The root has no directory above it, so its ".." points back to the root itself.
    EXPECT_EQ(records[1].extent, c.root);
    EXPECT_EQ(records[2].Ascii(), "TEN.BIN;1");
    EXPECT_EQ(records[2].extent, c.file);
    EXPECT_EQ(records[2].dataLength, 10u);
    if (c.joliet) {
        const std::vector<Record> joliet = ReadDirectory(img, c.start, c.jolietRoot, 2048);
        ASSERT_EQ(joliet.size(), 3u);
        EXPECT_EQ(joliet[1].extent, c.jolietRoot);
        // The Joliet name keeps its lower case, where the primary name became TEN.BIN, but it
        // carries the same ";1" version suffix.
        EXPECT_EQ(joliet[2].identifier, Ucs2("ten.bin;1"));
        // Both hierarchies point to the same extent: the file's data is stored once, however many
        // directories name it.
        EXPECT_EQ(joliet[2].extent, c.file);
    }

    // The file's sector: its 10 bytes, then zeros.
    const std::string bytes = ReadWholeFile(d / "ten.bin");
    EXPECT_TRUE(SameBytes(bytes, img, block(c.file)));
    // The range runs to the end of the image because the file's sector is the last one. That
    // leaves 2048 - 10 = 2038 zero bytes.
    EXPECT_TRUE(std::all_of(img.begin() + long(block(c.file)) + 10, img.end(), [](uint8_t v) { return v == 0; }));
    // The system area is zero.
    EXPECT_TRUE(std::all_of(img.begin(), img.begin() + 16 * 2048, [](uint8_t v) { return v == 0; }));
}

// Joliet adds four blocks: a descriptor, two path tables and a root directory. The file therefore
// moves from block 22 to 26. The rows starting at 1000 repeat the first two with 1000 added to
// each block in use.
INSTANTIATE_TEST_SUITE_P(Layouts, OneFileImage,
    ::testing::Values(
        //            joliet  S     pvd   copy  svd  term  L     M     JL    JM    root  jroot file  vss
        OneFileCase { false, 0, 16, 17, 0, 18, 19, 20, 0, 0, 21, 0, 22, 23 },
        OneFileCase { true, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 },
        OneFileCase { false, 1000, 1016, 1017, 0, 1018, 1019, 1020, 0, 0, 1021, 0, 1022, 1023 },
        OneFileCase { true, 1000, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027 }));

// Path table records of an image: (identifier, extent, parent number).
struct PathRecord {
    // Raw bytes from the table. The root's identifier is a single zero byte, not an empty string.
    std::string identifier;
    uint32_t extent;
    // Directory numbers start at 1, so parent n is element n - 1 of the vector ReadPathTable
    // returns.
    uint16_t parent;
};
// Walks the L table that a descriptor points to. pvd is the descriptor's byte offset in img, and
// start is the block the image begins at, which is subtracted because the stored table location is
// absolute.
std::vector<PathRecord> ReadPathTable(const std::vector<uint8_t>& img, uint32_t start, size_t pvd)
{
    const uint32_t size = Le32At(img, pvd + 132);
    const size_t base = size_t(Le32At(img, pvd + 140) - start) * 2048;
    std::vector<PathRecord> out;
    // The size from the descriptor counts whole records with their padding, so the walk ends
    // exactly at size when table and descriptor agree.
    for (size_t o = 0; o < size;) {
        const uint8_t len = img[base + o];
        PathRecord r { std::string(img.begin() + long(base + o + 8), img.begin() + long(base + o + 8 + len)), Le32At(img, base + o + 2),
            Le16At(img, base + o + 6) };
        out.push_back(r);
        // A record is 8 fixed bytes, the identifier, and one pad byte if the identifier's length
        // is odd. The root takes 8 + 1 + 1 = 10 bytes, and a ten-letter name takes 18. Without the
        // pad, the next record would be read one byte early.
        o += 8 + len + (len % 2);
    }
    return out;
}

TEST(DirectoryNumbering, LevelOrderThenInsertionOrderNotByName)
{
    ScratchDir d;
    d.MakeDir("B");
    d.MakeDir("A");
    d.MakeDir("A/C");
    Tree t(false);
    // B goes in before A on purpose: numbering by name would give A number 2 and B number 3, and
    // the checks below would fail.
    ASSERT_EQ(t.Add((d / "B").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Add((d / "A").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    const std::vector<PathRecord> table = ReadPathTable(img, 0, 16 * 2048);
    ASSERT_EQ(table.size(), 4u);
    // Built with an explicit length, since the literal "\0" would convert to an empty string.
    EXPECT_EQ(table[0].identifier, std::string(1, '\0'));
    EXPECT_EQ(table[1].identifier, "B");
    EXPECT_EQ(table[2].identifier, "A");
    EXPECT_EQ(table[3].identifier, "C");
    EXPECT_EQ(table[0].parent, 1);
    EXPECT_EQ(table[1].parent, 1);
    EXPECT_EQ(table[2].parent, 1);
    EXPECT_EQ(table[3].parent, 3); // C lives in A, directory 3
    // Directories are placed in the same order, one sector each.
    EXPECT_EQ(table[1].extent, table[0].extent + 1);
    EXPECT_EQ(table[2].extent, table[1].extent + 1);
    EXPECT_EQ(table[3].extent, table[2].extent + 1);
}

// 51 files whose records are 40 bytes each (identifier "Fnnnn;1", 7 bytes).
class FullDirectory : public ::testing::Test {
protected:
    // Each record is 33 fixed bytes plus the 7-byte identifier, which makes 40 with no padding.
    // With 68 bytes for "." and "..", 51 files need 68 + 51 * 40 = 2108 bytes, just more than one
    // sector.
    void SetUp() override
    {
        d.MakeDir("dir");
        for (int i = 1; i <= 51; ++i) {
            char name[16];
            // The zero-padded number keeps all identifiers the same length, which the offset
            // arithmetic in the tests relies on.
            snprintf(name, sizeof name, "F%04d", i);
            d.MakeFile(std::string("dir/") + name, 1);
        }
    }
    // The data length of dir's record in the root, and its records.
    static std::pair<uint32_t, std::vector<Record>> Dir(Tree& t)
    {
        const std::vector<uint8_t> img = t.Image();
        const uint32_t root = Le32At(img, 16 * 2048 + 156 + 2);
        const std::vector<Record> top = ReadDirectory(img, 0, root, 2048);
        // Index 2 below is right only if the test added exactly one entry to the root, after "."
        // and "..". This is an EXPECT because the fatal ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(top.size(), 3u);
        // The children are read over the length the root records for the directory, so a wrong
        // length shows up in the record list too.
        return { top[2].dataLength, ReadDirectory(img, 0, top[2].extent, top[2].dataLength) };
    }
    ScratchDir d;
};

TEST_F(FullDirectory, RecordThatWouldCrossASectorStartsTheNext)
{
    Tree t(false);
    ASSERT_EQ(t.Add((d / "dir").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    auto [length, records] = Dir(t);
    EXPECT_EQ(length, 4096u);
    // The 51 files plus "." and "..".
    ASSERT_EQ(records.size(), 53u);
    for (const Record& r : records) {
        // The first and last byte of a record must fall in the same sector. The 49th file ends at
        // 2028, and the 20 bytes left cannot hold a 40-byte record, so they stay unused.
        EXPECT_EQ(r.offset / 2048, (r.offset + r.length - 1) / 2048) << "record crosses a sector at " << r.offset;
        // Leaves out "." and "..", whose identifiers are one byte long and whose records are 34
        // bytes.
        if (r.identifier.size() == 7) {
            EXPECT_EQ(r.length, 40);
        }
    }
    EXPECT_EQ(records[50].offset, 68u + 48 * 40); // the 49th file ends at 2028
    EXPECT_EQ(records[51].offset, 2048u);         // the 50th starts the second sector
    EXPECT_EQ(records[52].offset, 2088u);
}

// 68 + 5 x 36 ("A;1".."E;1") + 45 x 40 = 2048: the last record ends at the
// sector's last byte, and the directory keeps one sector.
TEST_F(FullDirectory, ARecordEndingAtTheSectorsEndKeepsOneSector)
{
    // This directory stands beside the fixture's "dir", but only dir2 is added to the tree, so
    // Dir() still finds it as the root's third record.
    d.MakeDir("dir2");
    for (const char* name : { "A", "B", "C", "D", "E" })
        d.MakeFile(std::string("dir2/") + name, 1);
    for (int i = 1; i <= 45; ++i) {
        char name[16];
        snprintf(name, sizeof name, "dir2/F%04d", i);
        d.MakeFile(name, 1);
    }
    Tree t(false);
    ASSERT_EQ(t.Add((d / "dir2").c_str()), EN_SUCCESS) << t.m__Text;
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    auto [length, records] = Dir(t);
    EXPECT_EQ(length, 2048u);
    // Two dot records, five short names and 45 long ones.
    ASSERT_EQ(records.size(), 52u);
    EXPECT_EQ(records.back().offset + records.back().length, 2048u);
}

// A directory given a longer name: the path table grows by its record's
// new length, in the volume descriptor and in the table written.
TEST(PathTable, SizeFollowsADirectoryRename)
{
    ScratchDir d;
    d.MakeDir("a");
    d.MakeFile("a/f", 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "a").c_str()), EN_SUCCESS) << t.m__Text;
    void* dir = t.Kid(t.Root(), "a");
    ASSERT_NE(dir, nullptr);
    // The rename falls between Add and Build. A table size still based on "a" would be 10 + 10 =
    // 20 bytes instead of 28. The last of the three names is the one that reaches the primary path
    // table.
    EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), dir, "ignored", "longer-name", "LONGERNAME"), 1);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
    const std::vector<uint8_t> img = t.Image();
    // The root's record (8 + 1 + 1) and LONGERNAME's (8 + 10).
    EXPECT_EQ(Le32At(img, 16 * 2048 + 132), 28u);
    const std::vector<PathRecord> table = ReadPathTable(img, 0, 16 * 2048);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].identifier, "LONGERNAME");
}

TEST_F(FullDirectory, RemovingTheKidsThatOverflowedShrinksTheDirectory)
{
    // The build checks both hierarchies against the sums it laid out.
    for (bool joliet : { false, true }) {
        // Each pass starts with a new tree. Removing a node leaves the file on disk, so the second
        // pass finds the same 51 files.
        Tree t(joliet);
        ASSERT_EQ(t.Add((d / "dir").c_str()), EN_SUCCESS);
        void* dir = t.Kid(t.Root(), "dir");
        ASSERT_NE(dir, nullptr);
        // Two kids come from the second sector and one from the start of the first, so the later
        // records also have to move up. The 48 left need 68 + 48 * 40 = 1988 bytes, which fits one
        // sector.
        for (const char* name : { "F0050", "F0051", "F0001" }) {
            void* kid = t.Kid(dir, name);
            ASSERT_NE(kid, nullptr);
            // Takes the address of the handle and sets it to null on success, so the caller is not
            // left holding a removed node.
            EXPECT_EQ(Sorvan_ISO9660JolietFileTree_Remove(t.Get(), &kid), 1);
            EXPECT_EQ(kid, nullptr);
        }
        ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
        // Dir() reads the primary hierarchy in both passes. The Joliet one is covered by the build
        // succeeding.
        auto [length, records] = Dir(t);
        EXPECT_EQ(length, 2048u);
        EXPECT_EQ(records.size(), 50u);
    }
}

TEST_F(FullDirectory, RenamingAKidRecountsItsParentInPlace)
{
    // A longer name early in the list pushes later records over the edge;
    // the build checks that what it writes is what was laid out.
    // 68 + 5 x 36 ("A;1".."E;1") + 45 x 40 = 2048: the sector is full.
    d.MakeDir("dir2");
    for (const char* name : { "A", "B", "C", "D", "E" })
        d.MakeFile(std::string("dir2/") + name, 1);
    for (int i = 1; i <= 45; ++i) {
        char name[16];
        snprintf(name, sizeof name, "dir2/F%04d", i);
        d.MakeFile(name, 1);
    }
    for (bool joliet : { false, true }) {
        Tree t(joliet);
        ASSERT_EQ(t.Add((d / "dir2").c_str()), EN_SUCCESS) << t.m__Text;
        void* dir = t.Root() ? t.Kid(t.Root(), "dir2") : nullptr;
        ASSERT_NE(dir, nullptr);
        void* first = t.Kid(dir, "F0001");
        ASSERT_NE(first, nullptr);
        void* before = t.FirstKid(dir);
        // "LONGNAME.TXT;1" is 14 bytes, so its record is 33 + 14 + 1 pad = 48 bytes instead of 40.
        // The full sector would then need 2056 bytes, so the last record no longer fits.
        EXPECT_EQ(Sorvan_ISO9660JolietFileTree_SetNames(t.Get(), first, "ignored", "a-much-longer-long-name.txt", "LONGNAME.TXT"), 1);
        EXPECT_EQ(t.Names(first)[2], "LONGNAME.TXT");
        EXPECT_EQ(t.FirstKid(dir), before) << "a renamed node keeps its place";
        ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
        auto [length, records] = Dir(t);
        EXPECT_EQ(length, 4096u) << "joliet " << joliet;
        ASSERT_EQ(records.size(), 52u);
        // Index 7 follows the two dot records and A to E, the place F0001 had. Sorting again by
        // the new name would have put it behind the other F names.
        EXPECT_EQ(records[7].Ascii(), "LONGNAME.TXT;1");
        EXPECT_EQ(records[51].offset, 2048u) << "the last record moved to the next sector";
    }
}

TEST(Descriptors, XaMarkStandsInEveryVolumeDescriptor)
{
    ScratchDir d;
    d.MakeFile("a", 1);
    for (uint8_t xa : { 0, 1 }) {
        Tree t(true);
        ASSERT_EQ(t.Add((d / "a").c_str()), EN_SUCCESS);
        ASSERT_EQ(t.Build(0, xa), EN_SUCCESS);
        const std::vector<uint8_t> img = t.Image();
        // With Joliet on, these are the primary descriptor, its copy and the supplementary
        // descriptor.
        for (int b : { 16, 17, 18 }) {
            const std::string mark(img.begin() + b * 2048 + 1024, img.begin() + b * 2048 + 1032);
            // Without the mark the eight bytes must be zero. The explicit length keeps the zeros
            // in the string being compared.
            EXPECT_EQ(mark, xa ? std::string("CD-XA001") : std::string(8, '\0')) << "block " << b;
        }
    }
}

struct LabelCase {
    std::string label;
    // Each flag says whether the label appears whole in that field. Where it is false the field
    // must be empty: a label that is too long is left out, not cut short.
    bool inVolumeIdentifier, inVolumeSet, inSupplementary;
};
class Labels : public ::testing::TestWithParam<LabelCase> { };

TEST_P(Labels, StandInTheFieldsTheyFit)
{
    const LabelCase& c = GetParam();
    ScratchDir d;
    d.MakeFile("a", 1);
    Tree t(true);
    ASSERT_EQ(t.Add((d / "a").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(0, 0, c.label.c_str()), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    // Reads a field of at most n bytes up to its first zero. A label that fills the field has no
    // terminator, which is why the length is bounded.
    auto text = [&](size_t o, size_t n) {
        return std::string(reinterpret_cast<const char*>(&img[o]), strnlen(reinterpret_cast<const char*>(&img[o]), n));
    };
    EXPECT_EQ(text(16 * 2048 + 40, 32), c.inVolumeIdentifier ? c.label : "");
    EXPECT_EQ(text(16 * 2048 + 190, 128), c.inVolumeSet ? c.label : "");
    // The supplementary descriptor is at block 18, and its identifier field is also 32 bytes. At
    // two bytes per character it holds 16 characters.
    const std::vector<uint8_t> svdId(img.begin() + 18 * 2048 + 40, img.begin() + 18 * 2048 + 72);
    std::vector<uint8_t> expected = c.inSupplementary ? Ucs2(c.label) : std::vector<uint8_t>();
    // The unused rest of the field must be zero. For a label that does not fit, this makes all 32
    // bytes zero.
    expected.resize(32, 0);
    EXPECT_EQ(svdId, expected);
}

// The lengths sit around the limits: 16 characters fill the UCS-2 field exactly and 17 need 34
// bytes. 40 is too long for the 32-byte volume identifier but fits the 128-byte volume set field.
INSTANTIATE_TEST_SUITE_P(Lengths, Labels,
    ::testing::Values(LabelCase { "TENLETTERS", true, true, true }, LabelCase { "TWENTY-LETTERS-LABEL", true, true, false },
        LabelCase { std::string(40, 'L'), false, true, false }, LabelCase { std::string(16, 'S'), true, true, true },
        LabelCase { std::string(17, 'S'), true, true, false }));

TEST(Descriptors, RootRecordDateIsLocalTimeWithItsOffset)
{
    ScratchDir d;
    d.MakeFile("a", 1);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "a").c_str()), EN_SUCCESS);
    const time_t before = time(nullptr);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const time_t after = time(nullptr);
    const std::vector<uint8_t> img = t.Image();
    // The date is at byte 18 of the root record embedded at 156 in the descriptor.
    const uint8_t* date = &img[16 * 2048 + 156 + 18];
    // The build ran between two instants; its date is one of theirs.
    auto dateOf = [](time_t when) {
        struct tm local;
        localtime_r(&when, &local);
        // tm_year already counts from 1900, as the record does, while tm_mon starts at 0. The
        // offset is in seconds, and dividing by 900 gives quarter hours: 3600 becomes 4.
        return std::vector<int> { local.tm_year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, int(local.tm_gmtoff / 900) };
    };
    // date[5], the seconds, is left out because the build may stamp a second between the two
    // instants. The offset byte is signed, so zones west of Greenwich need the cast to compare as
    // negative.
    const std::vector<int> written = { date[0], date[1], date[2], date[3], date[4], static_cast<int8_t>(date[6]) };
    EXPECT_TRUE(written == dateOf(before) || written == dateOf(after));
}

TEST(Descriptors, HiddenEntriesCarryTheExistenceFlag)
{
    ScratchDir d;
    d.MakeDir("top");
    d.MakeFile("top/.hidden", 3);
    d.MakeFile("top/shown", 3);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "top").c_str()), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    const uint32_t root = Le32At(img, 16 * 2048 + 156 + 2);
    const std::vector<Record> top = ReadDirectory(img, 0, root, 2048);
    const std::vector<Record> kids = ReadDirectory(img, 0, top[2].extent, top[2].dataLength);
    ASSERT_EQ(kids.size(), 4u);
    // Bit 0 is the existence flag, set here for the name that begins with a dot.
    EXPECT_EQ(kids[2].flags, 1) << kids[2].Ascii();
    EXPECT_EQ(kids[3].flags, 0) << kids[3].Ascii();
    // Bit 1 marks a directory. The value is exactly 2, so the hidden file inside does not make its
    // parent hidden.
    EXPECT_EQ(top[2].flags, 2);
}

} // namespace

#include "mastering/CSorvan_ISO9660FileTreeNode.h"

namespace {

TEST(RecordingDates, OffsetByteIsTheBiasInQuarterHoursEastPositive)
{
    // The bias is in minutes to add to local time to get UTC, so its sign is turned round: -60
    // gives 4. West of Greenwich the result is negative and stored in two's complement: 300 gives
    // -20, which is 0xEC, and 720 gives -48, which is 0xD0.
    const std::vector<std::pair<LONG, UCHAR>> cases = { { 0, 0 }, { -60, 4 }, { 300, 0xEC }, { -330, 22 }, { 720, 0xD0 } };
    for (auto [bias, offset] : cases)
        EXPECT_EQ(GreenwichOffsetOfBias(bias), offset) << bias;
}

TEST(RecordingDates, FileRecordsCarryTheLocalDateAndOffset)
{
    // POSIX zone strings count hours west as positive, so "-1" means one hour east of UTC.
    const sorvantest::ScopedTimeZone zone("<+01>-1");
    ScratchDir d;
    d.MakeFile("f", 1);
    // The first entry is the access time and the second the modification time. Both get the same
    // value.
    struct timespec times[2] = { { 1234567890, 0 }, { 1234567890, 0 } }; // 2009-02-13 23:31:30 UTC
    utimensat(AT_FDCWD, (d / "f").c_str(), times, 0);
    Tree t(false);
    ASSERT_EQ(t.Add((d / "f").c_str(), nullptr, nullptr, 2), EN_SUCCESS);
    ASSERT_EQ(t.Build(), EN_SUCCESS);
    const std::vector<uint8_t> img = t.Image();
    // Skips the root's "." and ".." records, 34 bytes each, to reach the record of f.
    const size_t record = size_t(Le32At(img, 16 * 2048 + 156 + 2)) * 2048 + 68;
    const std::vector<uint8_t> date(img.begin() + long(record) + 18, img.begin() + long(record) + 25);
    // One hour east turns 23:31:30 on the 13th into 00:31:30 on the 14th, so the day changes as
    // well as the hour. 109 is 2009 - 1900, and 4 is one hour in quarter hours.
    EXPECT_EQ(date, (std::vector<uint8_t> { 109, 2, 14, 0, 31, 30, 4 }));
}

} // namespace

namespace {

// Dates are taken from SYSTEMTIME directly: file systems clamp file times
// to what they store (ext4 with small inodes to 1901..2038).
TEST(RecordingDates, YearsTheByteCannotHoldAreRecordedAsNotSpecified)
{
    // At UTC the offset byte is zero, so the expected dates depend on the SYSTEMTIME alone.
    const sorvantest::ScopedTimeZone zone("UTC0");
    struct Dated {
        const char* name;
        SYSTEMTIME time; // year, month, day of week, day, hour, minute, second, ms
        std::vector<uint8_t> date;
    };
    // The year byte holds year - 1900, so 0 to 255 covers 1900 to 2155. Outside that range all
    // seven bytes are zero. A real date in 1900 also has year byte 0, but its month and day are
    // not zero.
    const std::vector<Dated> table = {
        { "first year the byte holds", { 1900, 1, 1, 1, 0, 0, 0, 0 }, { 0, 1, 1, 0, 0, 0, 0 } },
        { "before 1900", { 1850, 6, 0, 1, 12, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0 } },
        { "last year the byte holds", { 2155, 12, 0, 31, 23, 59, 59, 0 }, { 255, 12, 31, 23, 59, 59, 0 } },
        { "after 2155", { 2200, 6, 0, 1, 12, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0 } },
        { "a conversion that failed", { 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Dated& c : table) {
        // Filled with a value that is not expected anywhere, so a byte the function leaves
        // unwritten makes the comparison fail.
        std::vector<uint8_t> date(7, 0xAA);
        MakeRecordingDate(c.time, date.data());
        EXPECT_EQ(date, c.date) << c.name;
    }
}

} // namespace

namespace {

// Path table records name their parent by a 16-bit number.
TEST(DirectoryNumbering, NoMoreDirectoriesThanA16BitNumberCounts)
{
    // The count includes the root, so the loop below adds one directory fewer: 65534 kids reach
    // the limit and 65535 pass it.
    for (int directories : { 65535, 65536 }) {
        Tree t(false);
        for (int i = 1; i < directories; ++i)
            ASSERT_EQ(t.Add(nullptr, ("d" + std::to_string(i)).c_str()), EN_SUCCESS) << i;
        if (directories == 65535) {
            ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;
            // Twenty blocks are enough to cover the descriptor at block 16, which holds the table
            // size, without reading tens of thousands of directory sectors.
            std::vector<uint8_t> head(20 * 2048);
            ASSERT_EQ(t.Read(head.data(), static_cast<int32_t>(head.size())), EN_SUCCESS);
            // The root's record and one per kid: 8 bytes and the even-padded name.
            uint32_t bytes = 10;
            for (int i = 1; i < directories; ++i) {
                const uint32_t length = static_cast<uint32_t>(("d" + std::to_string(i)).size());
                // "d1" takes 8 + 2 = 10 bytes, while "d10" takes 8 + 3 + 1 = 12.
                bytes += 8 + length + length % 2;
            }
            EXPECT_EQ(Le32At(head, 16 * 2048 + 132), bytes);
        } else {
            EXPECT_EQ(t.Build(), EN_INVALID_PARAMETER);
            EXPECT_EQ(std::string(t.m__Text),
                "CSorvan_ISO9660FileTree::BuildImage(): more than 65535 directories cannot be numbered in a path table!!!");
            // The refused build must leave no image size behind.
            EXPECT_EQ(t.Size(), 0u);
        }
    }
}

} // namespace

namespace {

// Sizes and block numbers past 32 bits of bytes: two sparse files of the
// largest size one extent describes.
TEST(LargeImages, SizesPast4GiBKeepTheirHighParts)
{
    ScratchDir d;
    d.MakeDir("big");
    // The largest value the 32-bit data length of a directory record can hold.
    const uint64_t size = 0xFFFFFFFFull;
    for (const char* name : { "big/a", "big/b" }) {
        d.MakeFile(name, 0);
        // Extends the empty file without writing data. Where the file system refuses that size,
        // the test is skipped.
        if (truncate((d / name).c_str(), off_t(size)) != 0)
            GTEST_SKIP() << "no sparse files here";
    }
    Tree t(false);
    ASSERT_EQ(t.Add((d / "big").c_str()), EN_SUCCESS) << t.m__Text;
    void* big = t.FirstKid(t.Root());
    // The sum is 8589934590, which does not fit in 32 bits. The root must carry the same total as
    // its only kid.
    EXPECT_EQ(t.Power(big), 2 * size);
    EXPECT_EQ(t.Power(t.Root()), 2 * size);
    ASSERT_EQ(t.Build(), EN_SUCCESS) << t.m__Text;

    // Rounds up to whole sectors: 4294967295 bytes take 2097152 sectors, with one byte of padding.
    const uint64_t fileSectors = (size + 2047) / 2048;
    // 16 + PVD, copy, terminator, two path tables, root and big: 23 blocks.
    const uint64_t firstFile = 23;
    EXPECT_EQ(t.Size(), (firstFile + 2 * fileSectors) * 2048);
    // Reads only the blocks in front of the first file, so the test never holds the 8 GiB image in
    // memory.
    std::vector<uint8_t> head(firstFile * 2048);
    ASSERT_EQ(t.Read(head.data(), int32_t(head.size())), EN_SUCCESS) << t.m__Text;
    // The volume has 23 + 4194304 = 4194327 blocks. That number fits in 32 bits, although the same
    // size in bytes does not.
    EXPECT_EQ(Le32At(head, 16 * 2048 + 80), firstFile + 2 * fileSectors);
    EXPECT_EQ(Be32At(head, 16 * 2048 + 84), firstFile + 2 * fileSectors);
    // Block 22 is the directory big, right after the root at 21.
    const std::vector<Record> records = ReadDirectory(head, 0, 22, 2048);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].extent, firstFile);
    // The second file starts at block 23 + 2097152 = 2097175, a byte offset beyond 4 GiB.
    EXPECT_EQ(records[3].extent, firstFile + fileSectors);
    EXPECT_EQ(records[2].dataLength, size);
    EXPECT_EQ(records[3].dataLength, size);
}

} // namespace
