// sorvan copy to several blanks and sorvan burn --drives of a session (a
// cue sheet, a grabbed image), as a user runs them against virtual drives:
// the source is grabbed once and its files read once, every blank that
// finishes holds the source's disc, one that fails a write or cannot take
// the copy is named and the others finish, the command exits 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"
#include "WaveFile.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

// Fixture for the copy and session tests. Discs are plain files in the test's folder, so a name
// such as copy0.svd reaches the same disc through a drive spec given to the command and through
// the in-process helpers that export or open it. Steps within one test build on each other: a disc
// written by one command is the input or the obstacle of the next.
class MultiDriveCopy : public sorvantest::ToolTest {
protected:
    MultiDriveCopy()
        : ToolTest("sorvan-multi-copy")
    {
    }
    // The returned text is also what the tests search for in the command's output, where drives
    // are named by their whole spec. The knob goes last, after an "&", so a lookup for a drive
    // given a knob must pass the same knob here.
    std::string Device(const std::string& name, const std::string& media = "cd-r", const std::string& knob = "") const
    {
        return "virtual:" + Path(name) + "?media=" + media + "&wspeed=unlimited" + (knob.empty() ? "" : "&" + knob);
    }
    // The blanks copy0.svd ... as one --drives value; the one at odd gets
    // knob as well.
    std::string Blanks(int count, const std::string& media = "cd-r", int odd = -1, const std::string& knob = "") const
    {
        // The default odd of -1 equals no index, so no drive gets the knob. Blanks(2) gives the
        // specs of copy0.svd and copy1.svd with one comma between them, each identical to what
        // Device() returns for that name.
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "") + Device("copy" + std::to_string(i) + ".svd", media, i == odd ? knob : "");
        return list;
    }
    ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

    // A mixed CD from a cue sheet: a data track, an audio track after a
    // pre-gap, one with an INDEX 00 and an INDEX 02.
    std::string Sheet()
    {
        // 300 blocks of user data, then 600 raw audio sectors (8 seconds at 75 sectors a second).
        // The sector and byte totals expected by the tests follow from these two sizes.
        Write("data.bin", Pattern(300 * 2048, 1));
        Write("audio.bin", Pattern(600 * 2352, 2));
        // Index times count from the start of the FILE. In audio.bin track 2 is sectors 0 to 224,
        // the gap of track 3 starts at 225 (00:03:00), its INDEX 01 at 300 and its INDEX 02 at
        // 450. The PREGAP is not in the file: it adds 150 sectors of silence to the disc.
        const std::string text = "FILE \"data.bin\" BINARY\n"
                                 "  TRACK 01 MODE1/2048\n"
                                 "    INDEX 01 00:00:00\n"
                                 "FILE \"audio.bin\" BINARY\n"
                                 "  TRACK 02 AUDIO\n"
                                 "    PREGAP 00:02:00\n"
                                 "    INDEX 01 00:00:00\n"
                                 "  TRACK 03 AUDIO\n"
                                 "    INDEX 00 00:03:00\n"
                                 "    INDEX 01 00:04:00\n"
                                 "    INDEX 02 00:06:00\n";
        return Write("source.cue", Bytes(text.begin(), text.end()));
    }
    // A disc as its cue sheet (without the FILE line, which names the
    // .bin) and raw sectors.
    std::pair<std::string, Bytes> Exported(const std::string& disc)
    {
        // The export puts a .cue and a .bin beside the disc, both named after it. A failed export
        // is only recorded, and the reads below still run.
        std::string error;
        const std::string cue = Path(disc + ".cue");
        EXPECT_TRUE(sorvanvr::ExportCue(Path(disc), cue, &error)) << disc << ": " << error;
        const Bytes text = Read(disc + ".cue");
        std::string sheet(text.begin(), text.end());
        // The FILE line differs for every disc, so two equal discs would never compare equal with
        // it. The text is cut up to the line's end, leaving the newline; only the first FILE line
        // is removed.
        const size_t file = sheet.find("FILE \"");
        if (file != std::string::npos)
            sheet.erase(file, sheet.find('\n', file) - file);
        return { sheet, Read(disc + ".bin") };
    }
    // A disc file that was never created counts as blank. One that exists must open and have no
    // tracks, so a file that cannot be opened is not taken for a blank.
    bool IsBlank(const std::string& disc) const
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        return !std::filesystem::exists(Path(disc)) || (drive.InsertDisc(Path(disc), &error) && drive.Layout().tracks.empty());
    }
    static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
};

// Covers the whole path of a copy with one bad destination: the failure of copy2.svd must show in
// the exit code, in the summary and in its own result line, while the other three are verified and
// match the source.
TEST_F(MultiDriveCopy, AMixedCdIsGrabbedOnceAndCopiedToEveryBlankButTheOneThatFails)
{
    ToolRun run = Sorvan({ "burn", "-d", Device("source.svd"), "--cue", Sheet() });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The command is run with this empty folder of its own, so that whatever it leaves behind can
    // be seen at the end.
    const std::string work = Path("work");
    std::filesystem::create_directory(work);
    run = sorvantest::RunTool(SORVAN_CLI,
        { "copy", "--verify", "-d", Device("source.svd"), "--drives", Blanks(4, "cd-r", 2, "failwrite=500") }, { "", nullptr, "", work });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_TRUE(Has(run.err, "the copy failed on 1 of 4 drives: " + Device("copy2.svd", "cd-r", "failwrite=500"))) << run.err;
    EXPECT_TRUE(Has(run.err, "grabbing the CD")) << run.err;
    EXPECT_TRUE(Has(run.err, "verifying the 3 drives at once")) << run.err;
    // Exported once, after the copy, as the reference for each finished disc.
    const auto source = Exported("source.svd");
    for (int i : { 0, 1, 3 }) {
        SCOPED_TRACE(i);
        const std::string disc = "copy" + std::to_string(i) + ".svd";
        // The 1200 sectors are the 150 before the first track, 300 of data, 150 of PREGAP and 600
        // of audio.
        EXPECT_TRUE(Has(run.out, "drive " + Device(disc) + ": copied 1200 sectors session-at-once, session closed.")) << run.out;
        const auto copy = Exported(disc);
        EXPECT_EQ(copy.first, source.first);
        EXPECT_TRUE(copy.second == source.second) << "the same raw sectors";
    }
    EXPECT_TRUE(Has(run.out, "drive " + Device("copy2.svd", "cd-r", "failwrite=500") + ": failed: ")) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(work)) << "the image is removed with its folder";
}

// With -d alone and no --drives, the first -d is the source and the later ones are the
// destinations.
TEST_F(MultiDriveCopy, ADvdIsCopiedToTwoBlanksInOnePass)
{
    const Bytes image = Pattern(1800 * 2048, 7);
    Write("image.iso", image);
    ToolRun run = Sorvan({ "burn", "-d", Device("source.svd", "dvd+r"), "--image", Path("image.iso") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Sorvan({ "copy", "--json", "-d", Device("source.svd", "dvd+r"), "-d", Device("copy0.svd", "dvd+r"), "-d",
        Device("copy1.svd", "dvd+r"), "--keep-image", Path("kept") });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(Has(run.out, "\"status\": \"ok\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"medium\": \"dvd\"")) << run.out;
    // 1800 * 2048 = 3686400 bytes, the size of one pass; a second read for the second blank would
    // double it.
    EXPECT_TRUE(Has(run.out, "\"sourceBytesRead\": " + std::to_string(image.size()))) << run.out;
    EXPECT_TRUE(std::filesystem::exists(Path("kept.xmd")));
    for (int i = 0; i < 2; ++i) {
        std::string error;
        const std::string iso = Path("copy" + std::to_string(i) + ".iso");
        ASSERT_TRUE(sorvanvr::ExportIso(Path("copy" + std::to_string(i) + ".svd"), iso, &error)) << error;
        Bytes copied = Read("copy" + std::to_string(i) + ".iso");
        // The exported image may run past the burned one, so the tail is cut off. Taking the
        // smaller size keeps a short export short, so that it fails the comparison instead of
        // being filled up with zeros.
        copied.resize(std::min(copied.size(), image.size()));
        EXPECT_TRUE(copied == image) << i;
    }
}

TEST_F(MultiDriveCopy, ABlankThatCannotTakeTheCopyIsLeftOutBeforeTheGrab)
{
    ToolRun run = Sorvan({ "burn", "-d", Device("source.svd"), "--cue", Sheet() });
    // Sheet() also left source.cue in the test's folder, and the next burn uses it again.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // copy1.svd already holds a session.
    run = Sorvan({ "burn", "-d", Device("copy1.svd"), "--cue", Path("source.cue") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Sorvan({ "copy", "-d", Device("source.svd"), "--drives", Blanks(3) });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_TRUE(Has(run.out, "drive " + Device("copy1.svd") + ": failed: the disc in the destination drive (CD-R) is not blank"))
        << run.out;
    EXPECT_TRUE(Has(run.err, "the copy failed on 1 of 3 drives: " + Device("copy1.svd"))) << run.err;
    // The drives on either side of the refused one still get the full copy.
    EXPECT_TRUE(Exported("copy0.svd").second == Exported("source.svd").second);
    EXPECT_TRUE(Exported("copy2.svd").second == Exported("source.svd").second);

    // When no blank can take it, the source is not even read.
    run = Sorvan({ "copy", "-d", Device("source.svd"), "--drives", Device("copy0.svd") + "," + Device("copy1.svd") });
    // By now neither disc is blank: copy0.svd was filled by the copy above and copy1.svd by the
    // burn before it. This check therefore depends on the earlier commands having run.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "no drive can take the copy")) << run.err;
    EXPECT_FALSE(Has(run.err, "grabbing")) << run.err;
}

// Takes one session from cue sheet to disc, to grabbed image and to two more discs, which must
// equal the first. The number of verified tracks is taken from the opening braces in the JSON:
// without the outermost one, two drives with three tracks each give 2 + 2 * 3 = 8.
TEST_F(MultiDriveCopy, ACueSheetAndAGrabbedImageBurnToSeveralDrives)
{
    const std::string sheet = Sheet();
    ToolRun run = Sorvan({ "burn", "--json", "--drives", Blanks(3, "cd-r", 1, "failwrite=200"), "--cue", sheet });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    // Every file's bytes once: the first track from LBA -150, its PREGAP
    // of silence.
    EXPECT_TRUE(Has(run.out, "\"sourceBytesRead\": " + std::to_string((150 + 300) * 2048 + (150 + 600) * 2352))) << run.out;
    // A drive that failed reports no sectors, even though the source was read to its end for the
    // others.
    EXPECT_TRUE(Has(run.out, "\"status\": \"failed\", \"sectors\": 0")) << run.out;
    const auto first = Exported("copy0.svd");
    EXPECT_TRUE(Exported("copy2.svd") == first);

    // The grab is given a base name only; the burn after it opens the whole.xmd that it wrote.
    run = Sorvan({ "grab", "cd", "-d", Device("copy0.svd"), Path("whole") });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Sorvan({ "burn", "--json", "--verify", "-d", Device("again0.svd"), "-d", Device("again1.svd"), "--image", Path("whole.xmd") });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // Each disc's three tracks against the image.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '{') - 1, 2 + 2 * 3) << run.out;
    EXPECT_TRUE(Exported("again0.svd") == first);
    EXPECT_TRUE(Exported("again1.svd") == first);
}

TEST_F(MultiDriveCopy, ATwoSessionCdIsCopiedSessionBySessionToEveryBlank)
{
    for (uint32_t session = 1; session <= 2; ++session) {
        // The sessions differ in size and content, 150 blocks and then 200, so swapped or repeated
        // sessions would show in the table of contents. The image file is written anew for each.
        const std::string image = Write("s.iso", Pattern(size_t(100 + 50 * session) * 2048, session));
        ASSERT_EQ(Sorvan({ "burn", "-d", Device("source.svd", "cd-r", "busyafter=0"), "--image", image, "--multisession" }).exitCode, 0);
    }
    const ToolRun run = Sorvan({ "copy", "--verify", "-d", Device("source.svd"), "--drives", Blanks(3, "cd-r", -1) });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(Has(run.err, "verifying the 3 drives at once")) << run.err;
    // Lists a disc through a spec without media or other options. The listings are compared as
    // whole text, so they must hold nothing that depends on the disc's file name.
    const auto toc = [&](const std::string& disc) {
        const ToolRun t = Sorvan({ "toc", "-d", "virtual:" + Path(disc) });
        EXPECT_EQ(t.exitCode, 0) << t.err;
        return t.out;
    };
    const std::string source = toc("source.svd");
    EXPECT_TRUE(Has(source, "2 sessions")) << source;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(toc("copy" + std::to_string(i) + ".svd"), source) << i;
}

using sorvantest::WaveFile;

TEST_F(MultiDriveCopy, AnAudioSessionGoesToFourDrivesAndTheThreeThatFinishAreVerified)
{
    // The second file ends 100 bytes into a sector. The expected read count is the exact 940800 +
    // 823300 = 1764100 bytes, so padding of that last sector must not be counted.
    const Bytes one = Pattern(400 * 2352, 11), two = Pattern(350 * 2352 + 100, 12);
    Write("one.wav", WaveFile(one));
    Write("two.wav", WaveFile(two));
    const ToolRun run = Sorvan({ "burn", "--json", "--verify", "--drives", Blanks(4, "cd-r", 0, "failwrite=300"), "--sao", "--title",
        "Album", Path("one.wav"), "--title", "One", Path("two.wav"), "--pregap", "0" });
    EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
    EXPECT_TRUE(Has(run.err, "verifying the 3 drives at once")) << run.err;
    // The samples once: the wave files' data, no gap.
    EXPECT_TRUE(Has(run.out, "\"sourceBytesRead\": " + std::to_string(one.size() + two.size()))) << run.out;
    // Counts every "verified" key in the JSON, going on one character past each match; the failed
    // drive must not have one.
    size_t verified = 0;
    for (size_t at = run.out.find("\"verified\": "); at != std::string::npos; at = run.out.find("\"verified\": ", at + 1))
        ++verified;
    EXPECT_EQ(verified, 3u) << run.out;
    EXPECT_TRUE(Has(run.out, "\"device\": \"" + Device("copy0.svd", "cd-r", "failwrite=300") + "\", \"status\": \"failed\"")) << run.out;
    // The same disc as a burn to one drive, CD-TEXT and all.
    const ToolRun single = Sorvan({ "burn", "-d", Device("single.svd"), "--sao", "--title", "Album", Path("one.wav"), "--title", "One",
        Path("two.wav"), "--pregap", "0" });
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const auto expected = Exported("single.svd");
    // Starts at 1 because copy0.svd is the drive made to fail.
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(Exported("copy" + std::to_string(i) + ".svd") == expected) << i;
    const ToolRun text = Sorvan({ "toc", "-d", Device("copy1.svd") });
    EXPECT_TRUE(Has(text.out, "Album")) << text.out << text.err;
}

// Wrong arguments exit with 2, where a burn or copy that fails exits with 1. No source disc and no
// x.cue is made here, so each case must be refused for its arguments before a missing file is
// noticed.
TEST_F(MultiDriveCopy, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        // A part of the expected error text, which also labels the case when a check fails.
        const char* says;
    };
    const std::string source = Device("source.svd");
    const Case cases[] = {
        { { "copy", "-d", source, "--drives", Blanks(1) + "," + source }, "is among the destinations" },
        { { "copy", "-d", "0:0", "--drives", Blanks(2) }, "not both" },
        { { "copy", "-d", source, "-d", Blanks(1), "--drives", Blanks(2) }, "give -d once with --drives" },
        { { "copy", "-d", source, "--drives", Blanks(2), "--speed", "4x" }, "--speed is not taken" },
        { { "copy", "-d", source, "--drives", Blanks(2), "--test", "--verify" }, "--test writes nothing" },
        { { "burn", "--drives", Blanks(2), "--cue", Path("x.cue"), "--speed", "4x" }, "--speed is not taken" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ToolRun run = Sorvan(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(Has(run.err, c.says)) << run.err;
        // copy0.svd is a destination in each of the cases, so checking it after each run shows
        // that the refusal came before any writing.
        EXPECT_TRUE(IsBlank("copy0.svd"));
    }
}

} // namespace
