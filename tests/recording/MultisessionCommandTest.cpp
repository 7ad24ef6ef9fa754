// Discs of several sessions as a user makes them: sorvan burn --multisession
// on every medium (the "appendable" it reports is what the disc says), DVD
// sessions that stay open until the last one, trees whose last session
// keeps the files of the earlier ones (judged by xorriso), and sorvan master
// --import from a drive and from an image file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

bool HaveXorriso() { return std::system("xorriso -version >/dev/null 2>&1") == 0; }

class Multisession : public sorvantest::ToolTest {
protected:
    Multisession()
        : ToolTest("sorvan-multisession-cli")
    {
    }
    std::string Device(const std::string& media) const { return "virtual:" + disc + "?media=" + media + "&wspeed=unlimited&busyafter=0"; }
    // The disc as one image file, each recorded block at its address;
    // returns the first block of its last track.
    int32_t WholeImage(const std::string& name)
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(disc, &error)) << error;
        std::FILE* image = std::fopen(Path(name).c_str(), "wb");
        EXPECT_NE(image, nullptr);
        int32_t lastStart = 0;
        const bool overwritable = sorvanvr::IsRandomWritable(drive.Layout().profile);
        for (const auto& t : drive.Layout().tracks) {
            if (t.end <= t.start)
                continue;
            lastStart = overwritable ? 0 : t.start;
            const int32_t end = overwritable ? drive.WrittenEnd() : t.end;
            for (int32_t lba = t.start; lba < end; ++lba) {
                Bytes block;
                EXPECT_TRUE(drive.ReadUserBlock(lba, &block)) << lba;
                std::fseek(image, long(lba) * 2048, SEEK_SET);
                std::fwrite(block.data(), 1, block.size(), image);
            }
        }
        std::fclose(image);
        return lastStart;
    }
    // xorriso extracts the session at that block of the image into out/.
    void Extract(const std::string& image, int32_t session)
    {
        std::filesystem::remove_all(dir / "out");
        const std::string extract = "xorriso -indev stdio:" + Path(image) + " -load sbsector " + std::to_string(session)
            + " -osirrox on -extract / " + (dir / "out").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(extract.c_str()), 0) << extract;
    }
    const std::filesystem::path dir { scratch.Root() };
    const std::string disc { (dir / "disc.vdisc").string() };
};

// What burn --multisession prints and puts in JSON about the disc staying
// appendable is what disc-info says afterwards, on every medium; the
// progress line says it after the session was closed.
TEST_F(Multisession, AppendableIsWhatTheDiscSays)
{
    struct Case {
        const char* media;
        bool appendable; // what such a disc can do
    };
    for (const Case& c : { Case { "cd-r", true }, Case { "cd-rw", true }, Case { "dvd-r", true }, Case { "dvd+r", true },
             Case { "dvd-rw", true }, Case { "dvd+rw", false }, Case { "dvd-ram", false } }) {
        const char* media = c.media;
        SCOPED_TRACE(media);
        std::filesystem::remove(disc);
        const std::string image = Write("image.iso", Pattern(64 * 2048, 8));
        const ToolRun burn = Sorvan({ "burn", "-d", Device(media), "--image", image, "--multisession", "--json" });
        ASSERT_EQ(burn.exitCode, 0) << burn.err;
        const ToolRun info = Sorvan({ "disc-info", "-d", "virtual:" + disc, "--json" });
        ASSERT_EQ(info.exitCode, 0) << info.err;
        const bool discSays = info.out.find("\"discStatusName\": \"appendable\"") != std::string::npos;
        const bool burnSays = burn.out.find("\"appendable\": true") != std::string::npos;
        EXPECT_EQ(burnSays, discSays) << burn.out << info.out;
        EXPECT_EQ(discSays, c.appendable) << info.out;
        // The progress says it once the session is closed and the disc
        // has been asked, not before.
        const size_t closing = burn.err.find("closing the session\n");
        const size_t closed = burn.err.find(discSays ? "session closed; the disc stays appendable\n" : "session closed; the disc takes no");
        if (closing != std::string::npos || std::string(media).rfind("cd", 0) == 0) {
            ASSERT_NE(closing, std::string::npos) << burn.err;
            EXPECT_NE(closed, std::string::npos) << burn.err;
            EXPECT_GT(closed, closing) << burn.err;
        }
    }
}

// Three sessions on a DVD+R and a DVD-R: each burn starts where the last
// ended and the disc stays appendable until a burn without --multisession
// closes it.
TEST_F(Multisession, DvdSessionsStayOpenUntilTheLastOne)
{
    for (const char* media : { "dvd+r", "dvd-r" }) {
        SCOPED_TRACE(media);
        std::filesystem::remove(disc);
        for (int session = 1; session <= 3; ++session) {
            const std::string image = Write("s.iso", Pattern(size_t(40 + session) * 2048, uint32_t(session)));
            std::vector<std::string> args { "burn", "-d", Device(media), "--image", image, "--verify" };
            if (session < 3)
                args.push_back("--multisession");
            const ToolRun run = Sorvan(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.find("disc appendable") != std::string::npos, session < 3) << run.out;
        }
        const ToolRun info = Sorvan({ "disc-info", "-d", "virtual:" + disc, "--json" });
        EXPECT_NE(info.out.find("\"sessions\": 3"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("\"discStatusName\": \"complete\""), std::string::npos) << info.out;
    }
}

// Three sessions burned from trees: A, then B, then C with one of A's files
// replaced and one removed. xorriso, reading the last session, lists A's,
// B's and C's files as asked with their bytes, and each session holds only
// its own files (the old extents are not written again). A DVD+RW and a
// DVD-RAM have no sessions: their file system grows in place, and the
// volume at block 16 is the grown one.
TEST_F(Multisession, MultisessionTreesKeepTheOldFiles)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    for (const char* media : { "cd-r", "dvd+r", "dvd-r", "dvd-rw", "dvd+rw", "dvd-ram" }) {
        SCOPED_TRACE(media);
        std::filesystem::remove_all(dir / "A");
        std::filesystem::remove_all(dir / "B");
        std::filesystem::remove_all(dir / "C");
        std::filesystem::remove(disc);
        Write("A/keep.bin", Pattern(300000, 1));
        Write("A/replace.txt", Pattern(3000, 2));
        Write("A/gone.bin", Pattern(200000, 3));
        Write("A/sub/deep.txt", Pattern(5000, 4));
        Write("B/bee.bin", Pattern(70000, 5));
        Write("C/replace.txt", Pattern(4000, 6));
        Write("C/sub/new.txt", Pattern(100, 7));
        std::vector<int64_t> sectors;
        for (const char* tree : { "A", "B", "C" }) {
            std::vector<std::string> args { "burn", "-d", Device(media), "--tree", (dir / tree).string(), "--joliet", "--multisession",
                "--json" };
            if (std::string(tree) == "C")
                args.insert(args.end(), { "--remove", "gone.bin" });
            const ToolRun run = Sorvan(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\"sectors\": ([0-9]+)"))) << run.out;
            sectors.push_back(std::stoll(m[1]));
        }
        // B's and C's sessions hold their own files and the file system's
        // structures (under 40 sectors), none of A's 250 sectors of files.
        EXPECT_GT(sectors[0], 250);
        EXPECT_LT(sectors[1], 35 + 40) << "B wrote " << sectors[1];
        EXPECT_LT(sectors[2], 3 + 40) << "C wrote " << sectors[2];

        const int32_t last = WholeImage("whole.iso");
        Extract("whole.iso", last);
        EXPECT_EQ(Read("out/keep.bin"), Read("A/keep.bin"));
        EXPECT_EQ(Read("out/sub/deep.txt"), Read("A/sub/deep.txt"));
        EXPECT_EQ(Read("out/bee.bin"), Read("B/bee.bin"));
        EXPECT_EQ(Read("out/replace.txt"), Read("C/replace.txt")) << "C's file replaces A's";
        EXPECT_EQ(Read("out/sub/new.txt"), Read("C/sub/new.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "gone.bin")) << "--remove left it out";
    }
}

// master --import: the next session of a disc mastered into a file, then
// burned; and the next session of an image file, which goes at the end of
// its volume. The last session holds the old files and the new ones.
TEST_F(Multisession, MasterImportsFromADriveAndFromAnImage)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    Write("A/old.bin", Pattern(100000, 1));
    Write("A/gone.txt", Pattern(10, 2));
    Write("B/new.txt", Pattern(3000, 3));

    ASSERT_EQ(Sorvan({ "burn", "-d", Device("cd-r"), "--tree", (dir / "A").string(), "--joliet", "--multisession" }).exitCode, 0);
    ToolRun run = Sorvan(
        { "master", "--joliet", "--import", "virtual:" + disc, "--remove", "gone.txt", "-o", Path("next.iso"), (dir / "B").string() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first session's blocks, its lead-out, the next lead-in and pre-gap.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("the new session starts at block 114[0-9][0-9]\n"))) << run.err;
    run = Sorvan({ "burn", "-d", "virtual:" + disc, "--image", Path("next.iso"), "--multisession", "--verify" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Extract("whole.iso", WholeImage("whole.iso"));
    EXPECT_EQ(Read("out/old.bin"), Read("A/old.bin"));
    EXPECT_EQ(Read("out/new.txt"), Read("B/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "gone.txt"));

    ASSERT_EQ(Sorvan({ "master", "--joliet", "-o", Path("a.iso"), (dir / "A").string() }).exitCode, 0);
    run = Sorvan({ "master", "--joliet", "--import", Path("a.iso"), "-o", Path("b.iso"), (dir / "B").string() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const int32_t start = int32_t(std::filesystem::file_size(Path("a.iso")) / 2048);
    EXPECT_NE(run.err.find("starts at block " + std::to_string(start)), std::string::npos) << run.err;
    Bytes whole = Read("a.iso");
    const Bytes next = Read("b.iso");
    whole.insert(whole.end(), next.begin(), next.end());
    Write("both.iso", whole);
    Extract("both.iso", start);
    EXPECT_EQ(Read("out/old.bin"), Read("A/old.bin"));
    EXPECT_EQ(Read("out/gone.txt"), Read("A/gone.txt"));
    EXPECT_EQ(Read("out/new.txt"), Read("B/new.txt"));

    EXPECT_EQ(Sorvan({ "master", "--remove", "x", "-o", Path("c.iso"), (dir / "B").string() }).exitCode, 2);
}

// A Rock Ridge session keeps what Rock Ridge says of the old entries: their
// whole names, modes and symbolic links, as xorriso reads them from the new
// session.
TEST_F(Multisession, RockRidgeEntriesKeepTheirNamesModesAndLinks)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    const std::string named = Write("A/A long name, with spaces.txt", Pattern(3000, 1));
    std::filesystem::permissions(named, std::filesystem::perms(0751));
    std::filesystem::create_symlink("A long name, with spaces.txt", dir / "A" / "link");
    Write("A/Mixed.Case.dir/x.y.z", Pattern(10, 2));
    Write("B/new.txt", Pattern(20, 3));
    ASSERT_EQ(Sorvan({ "master", "--rock", "-o", Path("a.iso"), (dir / "A").string() }).exitCode, 0);
    const ToolRun run = Sorvan({ "master", "--rock", "--import", Path("a.iso"), "-o", Path("b.iso"), (dir / "B").string() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Bytes whole = Read("a.iso");
    const int32_t start = int32_t(whole.size() / 2048);
    const Bytes next = Read("b.iso");
    whole.insert(whole.end(), next.begin(), next.end());
    Write("both.iso", whole);
    Extract("both.iso", start);
    EXPECT_EQ(Read("out/A long name, with spaces.txt"), Read("A/A long name, with spaces.txt"));
    EXPECT_EQ(std::filesystem::status(dir / "out" / "A long name, with spaces.txt").permissions() & std::filesystem::perms::all,
        std::filesystem::perms(0751));
    ASSERT_TRUE(std::filesystem::is_symlink(dir / "out" / "link"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "out" / "link").string(), "A long name, with spaces.txt");
    EXPECT_EQ(Read("out/Mixed.Case.dir/x.y.z"), Read("A/Mixed.Case.dir/x.y.z"));
    EXPECT_EQ(Read("out/new.txt"), Read("B/new.txt"));
}

// An image that holds no volume, or a damaged directory, is refused with a
// sentence and no image is written.
TEST_F(Multisession, AnImageThatCannotBeImportedIsRefused)
{
    Write("B/new.txt", Pattern(20, 3));
    ASSERT_EQ(Sorvan({ "master", "-o", Path("a.iso"), (dir / "B").string() }).exitCode, 0);
    Bytes damaged = Read("a.iso");
    const size_t root = size_t(damaged[16 * 2048 + 158] | damaged[16 * 2048 + 159] << 8) * 2048;
    damaged[root + 34 + 34] = 20; // the first entry after "." and "..": too short a record
    Write("damaged.iso", damaged);
    Write("random.iso", Pattern(64 * 2048, 9));
    const std::pair<const char*, const char*> cases[]
        = { { "damaged.iso", "is damaged, so its files cannot be kept" }, { "random.iso", "holds no ISO 9660 volume" } };
    for (const auto& [image, says] : cases) {
        SCOPED_TRACE(image);
        const ToolRun run = Sorvan({ "master", "--import", Path(image), "-o", Path("out.iso"), (dir / "B").string() });
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err.rfind("sorvan: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.iso")));
    }
}

// A file recorded in several extents (as ISO 9660 level 3 records one of
// 4 GiB or more), here one of 6000 bytes split into two records by hand:
// taken over whole when its extents follow one another, refused when not.
TEST_F(Multisession, AFileOfSeveralExtentsIsTakenOverWhole)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    Write("A/big.bin", Pattern(6000, 1));
    Write("B/new.txt", Pattern(20, 3));
    ASSERT_EQ(Sorvan({ "master", "-o", Path("a.iso"), (dir / "A").string() }).exitCode, 0);
    const Bytes plain = Read("a.iso");
    const size_t root = size_t(plain[16 * 2048 + 158] | plain[16 * 2048 + 159] << 8) * 2048;
    const size_t at = root + 68; // after "." and ".."
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&plain[at + 33]), plain[at + 32]), "BIG.BIN;1");
    auto split = [&](uint32_t secondExtentOffset) {
        Bytes image = plain;
        const size_t length = image[at];
        Bytes first(image.begin() + long(at), image.begin() + long(at + length)), second = first;
        const uint32_t extent = uint32_t(first[2] | first[3] << 8 | first[4] << 16) | uint32_t(first[5]) << 24;
        auto both = [](Bytes& r, size_t offset, uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                r[offset + size_t(i)] = uint8_t(v >> (8 * i));
                r[offset + 7 - size_t(i)] = uint8_t(v >> (8 * i));
            }
        };
        both(first, 10, 4096);
        first[25] |= 0x80;
        both(second, 2, extent + secondExtentOffset);
        both(second, 10, 6000 - 4096);
        std::copy(first.begin(), first.end(), image.begin() + long(at));
        std::copy(second.begin(), second.end(), image.begin() + long(at + length));
        return image;
    };
    Write("split.iso", split(2));
    Write("apart.iso", split(3));

    ToolRun run = Sorvan({ "master", "--import", Path("split.iso"), "-o", Path("b.iso"), (dir / "B").string() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Bytes whole = Read("split.iso");
    const int32_t start = int32_t(whole.size() / 2048);
    const Bytes next = Read("b.iso");
    whole.insert(whole.end(), next.begin(), next.end());
    Write("both.iso", whole);
    Extract("both.iso", start);
    EXPECT_EQ(Read("out/BIG.BIN"), Read("A/big.bin"));

    run = Sorvan({ "master", "--import", Path("apart.iso"), "-o", Path("c.iso"), (dir / "B").string() });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("extents that do not follow one another"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("c.iso")));
}

} // namespace
