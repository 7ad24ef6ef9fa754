// sorvan burn as a user runs it: onto a virtual disc file, from an image,
// from standard input and from a directory; its usage errors; Ctrl-C while
// the track is being written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"
#include "WaveFile.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

// The tool with the arguments; stdin from a file when given, or else from a
// pipe fed with stdinBytes when those are given. With interruptAfter, SIGINT
// goes to the tool once that text has appeared on its standard error.
ToolRun Sorvan(const std::vector<std::string>& args, const std::string& stdinFile = "", const std::string& interruptAfter = "",
    const Bytes* stdinBytes = nullptr)
{
    return sorvantest::RunTool(SORVAN_CLI, args, { stdinFile, stdinBytes, interruptAfter, {} });
}

class BurnCommand : public sorvantest::ToolTest {
protected:
    BurnCommand()
        : ToolTest("sorvan-burn-cli")
    {
    }

    std::string Device(const std::string& query = "media=cd-r") const { return "virtual:" + disc + "?" + query; }
    // The data blocks of the disc file the tool wrote.
    Bytes ReadDisc(int32_t blocks) const
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(disc, &error)) << error;
        Bytes all;
        for (int32_t lba = 0; lba < blocks; ++lba) {
            Bytes block;
            EXPECT_TRUE(drive.ReadUserBlock(lba, &block)) << lba;
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    const std::filesystem::path dir { scratch.Root() };
    const std::string disc { (dir / "disc.vdisc").string() };
};

TEST_F(BurnCommand, ImageIsBurnedWithPlainProgressLinesOffATerminal)
{
    const Bytes image = Pattern(61440 * 3, 1);
    const std::string file = Write("image.iso", image);
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--image", file, "--close" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("written 90 of 90 sectors (100%)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no bar off a terminal";
    EXPECT_NE(run.err.find("closing the session"), std::string::npos);
    EXPECT_EQ(run.out, "Burned 90 sectors, session closed.\n");
    EXPECT_EQ(ReadDisc(90), image);
}

// One program at a time writes a disc: a second burn meets the first one's
// lock at once and says so.
TEST_F(BurnCommand, ABurnOnADiscAnotherProgramHoldsFailsAtOnce)
{
    const std::string file = Write("image.iso", Pattern(2048 * 20, 4));
    {
        sorvanvr::VirtualDrive holder;
        std::string error;
        ASSERT_TRUE(holder.InsertDisc(disc, sorvanvr::Profile::CdR, 0, &error)) << error;
        const ToolRun run = Sorvan({ "burn", "-d", Device(), "--image", file });
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("in use by another process"), std::string::npos) << run.err;
        const ToolRun show = Sorvan({ "vdisc", "show", disc });
        EXPECT_NE(show.exitCode, 0) << "not even read while it is written";
        EXPECT_NE(show.err.find("in use by another process"), std::string::npos) << show.err;
    }
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--image", file });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadDisc(20), Pattern(2048 * 20, 4));
}

TEST_F(BurnCommand, StandardInputOfTheGivenSizeIsBurned)
{
    const Bytes data = Pattern(2048 * 40, 2);
    const std::string file = Write("stdin.bin", data);
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--stdin", "--size", std::to_string(data.size()) }, file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadDisc(40), data);
}

// Standard input that is a pipe, written while the burn runs, is burned
// byte for byte.
TEST_F(BurnCommand, StandardInputFromAPipeIsBurned)
{
    const Bytes data = Pattern(2048 * 101, 5);
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--stdin", "--size", std::to_string(data.size()) }, "", "", &data);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("track: 206848 bytes, 101 sectors"), std::string::npos) << run.err;
    EXPECT_EQ(ReadDisc(101), data);
}

// Standard input is always a data track: even a wave file, from a file
// whose name holds ".wav", is burned byte for byte in 2048-byte sectors.
TEST_F(BurnCommand, StandardInputIsBurnedAsData)
{
    Bytes data = Pattern(2048 * 40, 4);
    // A 44-byte header of 16-bit stereo 44.1 kHz sound whose data fill the rest.
    const uint8_t header[44]
        = { 'R', 'I', 'F', 'F', 0xF8, 0x3F, 0x01, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
              0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0xD4, 0x3F, 0x01, 0x00 };
    std::copy(std::begin(header), std::end(header), data.begin());
    const std::string file = Write("Song.Wav", data);
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--stdin", "--size", std::to_string(data.size()) }, file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("track: 81920 bytes, 40 sectors"), std::string::npos) << run.err;
    EXPECT_EQ(ReadDisc(40), data);
}

TEST_F(BurnCommand, StandardInputShorterThanTheSizeFails)
{
    const std::string file = Write("short.bin", Pattern(1000, 3));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--stdin", "--size", "4096", "--verbose" }, file);
    EXPECT_EQ(run.exitCode, 1);
    // The burn reads standard input itself and reports the short read.
    EXPECT_NE(run.err.find("\nsorvan: standard input ended before the 4096 bytes of --size: the track is incomplete\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("read 1000 UCHARs instead of 4096 UCHARs"), std::string::npos) << run.err;
}

TEST_F(BurnCommand, DirectoryIsMasteredAndBurned)
{
    Write("tree/hello.txt", Pattern(5000, 4));
    Write("tree/sub/data.bin", Pattern(70000, 5));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--tree", (dir / "tree").string(), "--joliet", "--label", "CLI" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes pvd = ReadDisc(17);
    ASSERT_EQ(pvd.size(), 17u * 2048);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pvd[16 * 2048 + 1]), 5), "CD001");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pvd[16 * 2048 + 40]), 3), "CLI");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BurnUsage : public BurnCommand, public ::testing::WithParamInterface<UsageCase> { };

TEST_P(BurnUsage, ExitsWithTwo)
{
    std::vector<std::string> args { "burn", "-d", Device() };
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ToolRun run = Sorvan(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Burn, BurnUsage,
    ::testing::Values(UsageCase { "NoSource", {} }, UsageCase { "TwoSources", { "--image", "a.iso", "--stdin", "--size", "1" } },
        UsageCase { "StdinWithoutSize", { "--stdin" } }, UsageCase { "SaoWithoutTracks", { "--sao" } },
        UsageCase { "SaoWithImage", { "--sao", "--image", "a.iso", "b.wav" } }, UsageCase { "TracksWithoutSao", { "a.wav", "b.wav" } },
        UsageCase { "PregapBeforeTheFirstTrack", { "--sao", "--pregap", "5", "a.wav" } },
        UsageCase { "NegativePostgap", { "--sao", "a.wav", "--postgap", "-1" } },
        UsageCase { "PregapNotANumber", { "--sao", "a.wav", "--pregap", "two" } },
        UsageCase { "SaoWithNoClose", { "--sao", "--no-close", "a.wav" } }),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Ctrl-C while writing a track larger than the cache: the burn stops with
// the cancel, the disc is ejected, the tool exits as Ctrl-C would have
// ended it (130); the library's account of the cancel with --verbose.
TEST_F(BurnCommand, InterruptCancelsTheBurn)
{
    // 70 MB, more than the 64 MB cache; the drive writes at 8x so that the
    // reader is still waiting for cache room when the interrupt comes.
    const std::string file = Write("big.iso", Pattern(70u << 20, 6));
    const ToolRun run = Sorvan({ "burn", "-d", Device("media=cd-r&wspeed=1200"), "--image", file, "--verbose" }, "", "\nwriting\n");
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TrackAtOnce(): Cancel set at sector"), std::string::npos) << run.err;
}

// Ctrl-C while a track that fits the cache whole is written (the reader
// has long finished): the writer stops, the tool says what the disc now
// holds and exits 130, and the disc is not complete. The interrupt comes
// with the first progress line, about a second into the 14 seconds the
// drive takes at 10x.
TEST_F(BurnCommand, InterruptStopsATrackThatFitsTheCache)
{
    const std::string file = Write("photos.iso", Pattern(20u << 20, 7));
    const ToolRun run = Sorvan({ "burn", "-d", Device("media=cd-r&wspeed=1764"), "--image", file }, "", "\nwritten ");
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string says = "sorvan: the burn was cancelled; the disc holds ";
    const size_t at = run.err.find(says);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string rest = run.err.substr(at + says.size());
    const std::string unfinished = " sectors of an unfinished track; the drive closed it there and the CD-R's session stays open: a "
                                   "further burn adds a track after it, sorvan close-session closes the session\n";
    EXPECT_EQ(rest.substr(rest.find(' '), unfinished.size()), unfinished) << run.err;
    EXPECT_NE(run.err.find("cancelled: stopped at sector"), std::string::npos) << run.err;

    // What was written stays: the track holds what the message says, the
    // session stays open.
    std::string sectors = rest.substr(0, rest.find(' '));
    sectors.erase(std::remove(sectors.begin(), sectors.end(), ','), sectors.end());
    const ToolRun show = Sorvan({ "vdisc", "show", disc });
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out.find("state:    complete"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("session 1: open"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("starts at 0 (pre-gap from -150), " + sectors + " blocks recorded"), std::string::npos) << show.out;

    // As the sentence says: the disc is appendable, a further track goes
    // after the cut one, and the session closes.
    ASSERT_EQ(Sorvan({ "load", "-d", Device("wspeed=unlimited") }).exitCode, 0);
    const ToolRun info = Sorvan({ "disc-info", "-d", Device("wspeed=unlimited"), "--json" });
    EXPECT_NE(info.out.find("\"discStatusName\": \"appendable\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"lastSessionStateName\": \"incomplete\""), std::string::npos) << info.out;
    const std::string more = Write("more.iso", Pattern(300 * 2048, 9));
    const ToolRun again = Sorvan({ "burn", "-d", Device("wspeed=unlimited"), "--image", more, "--no-close", "--verify" });
    ASSERT_EQ(again.exitCode, 0) << again.err;
    ASSERT_EQ(Sorvan({ "close-session", "-d", Device("wspeed=unlimited") }).exitCode, 0);
    const ToolRun toc = Sorvan({ "toc", "-d", Device("wspeed=unlimited"), "--json" });
    EXPECT_NE(toc.out.find("\"tracks\": 2"), std::string::npos) << toc.out;
}

// A DVD+R whose burn was cut keeps the track open: the next burn is
// refused before anything is written, and closing the disc makes the
// sectors it holds a complete track.
TEST_F(BurnCommand, ACutDvdPlusRTrackTakesNoBurnUntilTheDiscIsClosed)
{
    const std::string file = Write("photos.iso", Pattern(20u << 20, 7));
    const ToolRun run = Sorvan({ "burn", "-d", Device("media=dvd%2Br&wspeed=1385"), "--image", file }, "", "\nwritten ");
    ASSERT_EQ(run.exitCode, 130) << run.err;
    ASSERT_EQ(Sorvan({ "load", "-d", Device("wspeed=unlimited") }).exitCode, 0);
    const std::string more = Write("more.iso", Pattern(300 * 2048, 9));
    const ToolRun again = Sorvan({ "burn", "-d", Device("wspeed=unlimited"), "--image", more });
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_EQ(again.err.substr(0, again.err.find('\n')),
        "sorvan: the DVD+R's last track is still open and takes no further burn: sorvan close-session closes the disc with what it "
        "holds")
        << again.err;
    ASSERT_EQ(Sorvan({ "load", "-d", Device("wspeed=unlimited") }).exitCode, 0);
    ASSERT_EQ(Sorvan({ "close-session", "-d", Device("wspeed=unlimited") }).exitCode, 0);
    const ToolRun show = Sorvan({ "vdisc", "show", disc });
    EXPECT_NE(show.out.find("state:    complete"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("track 1: data, complete, starts at 0"), std::string::npos) << show.out;
}

// What the tool says the disc holds after a cancel depends on the disc:
// a CD-R keeps its open session, a CD-RW can be blanked, a DVD+R keeps its
// track open until the disc is closed, a test write left it as it was.
struct CancelSaysCase {
    const char* name;
    const char* query;
    bool testWrite;
    const char* ends; // the end of the sentence
};
void PrintTo(const CancelSaysCase& c, std::ostream* os) { *os << c.name; }

class BurnCancelSays : public BurnCommand, public ::testing::WithParamInterface<CancelSaysCase> { };

TEST_P(BurnCancelSays, WhatTheDiscNowHolds)
{
    const CancelSaysCase& c = GetParam();
    const std::string file = Write("photos.iso", Pattern(20u << 20, 8));
    std::vector<std::string> args { "burn", "-d", Device(c.query), "--image", file };
    if (c.testWrite)
        args.push_back("--test");
    const ToolRun run = Sorvan(args, "", "\nwritten ");
    EXPECT_EQ(run.exitCode, 130) << run.err;
    const size_t at = run.err.find("sorvan: the ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(c.ends))), c.ends) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Burn, BurnCancelSays,
    ::testing::Values(CancelSaysCase { "CdR", "media=cd-r&wspeed=1764", false,
                          " of an unfinished track; the drive closed it there and the CD-R's session stays open: a further burn adds a "
                          "track after it, sorvan close-session closes the session" },
        CancelSaysCase {
            "CdRw", "media=cd-rw&wspeed=1764", false, " of an unfinished track; the CD-RW can be used again once blanked (sorvan blank)" },
        CancelSaysCase { "DvdPlusR", "media=dvd%2Br&wspeed=1385", false,
            " of an unfinished track; the DVD+R's track stays open and takes no further burn: sorvan close-session closes the disc with "
            "what it holds" },
        CancelSaysCase { "TestWrite", "media=cd-r&wspeed=1764", true,
            "sorvan: the test write was cancelled; the laser was off, so the disc is as it was" }),
    [](const ::testing::TestParamInfo<CancelSaysCase>& info) { return std::string(info.param.name); });

// --- session-at-once -----------------------------------------------------

using sorvantest::WaveFile;

// sorvan burn --sao *.wav: an audio CD whose tracks are the samples, the
// progress naming each track of the session.
TEST_F(BurnCommand, SessionAtOnceMakesAnAudioCd)
{
    std::vector<Bytes> samples;
    std::vector<std::string> args { "burn", "-d", Device(), "--sao" };
    for (int i = 0; i < 3; ++i) {
        samples.push_back(Pattern(2352 * size_t(100 + i), 10 + uint32_t(i)));
        args.push_back(Write("track" + std::to_string(i + 1) + ".wav", WaveFile(samples.back())));
    }
    const ToolRun run = Sorvan(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Burned 3 tracks (3 audio) session-at-once, 303 sectors, session closed.\n");
    EXPECT_NE(run.err.find("session: 3 tracks, 712656 bytes, 303 sectors\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("track 3 of 3\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("session finished\n"), std::string::npos) << run.err;

    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(disc, &error)) << error;
    const sorvanvr::DiscLayout layout = drive.Layout();
    ASSERT_EQ(layout.tracks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.tracks[i].mode, sorvanvr::TrackMode::Audio);
        Bytes got;
        for (int32_t lba = layout.tracks[i].start; lba < layout.tracks[i].start + int32_t(100 + i); ++lba) {
            Bytes block;
            ASSERT_TRUE(drive.ReadUserBlock(lba, &block)) << lba;
            got.insert(got.end(), block.begin(), block.end());
        }
        EXPECT_EQ(got, samples[i]) << "track " << i + 1;
    }
    EXPECT_EQ(layout.tracks[1].start, 100 + 150);
    EXPECT_EQ(layout.tracks[2].start, 100 + 150 + 101 + 150);
}

// Gaps follow the TRACK they are given after (--pregap is the whole
// pre-gap); --xa makes the data track
// Mode 2 Form 1; --test leaves the disc blank.
TEST_F(BurnCommand, SessionAtOnceGapsBelongToTheTrackBefore)
{
    const std::string data = Write("data.iso", Pattern(2048 * 300, 20));
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 300, 21)));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--xa", data, "--postgap", "10", song, "--pregap", "225" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Burned 2 tracks (1 audio) session-at-once, 600 sectors, session closed.\n");
    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(disc, &error)) << error;
    const sorvanvr::DiscLayout layout = drive.Layout();
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].mode, sorvanvr::TrackMode::Mode2);
    EXPECT_EQ(layout.tracks[1].pregapStart, 300 + 10);
    EXPECT_EQ(layout.tracks[1].start, 300 + 10 + 150 + 75);
    // No post-gap after the last track but what was asked.
    EXPECT_EQ(layout.sessions.at(0).leadOut, 300 + 10 + 150 + 75 + 300);
    EXPECT_EQ(layout.sessions.at(0).format, 0x20);
}

// A wave file without samples is refused before the drive is opened; one
// whose header announces more than it holds is burned with what it holds,
// and the user is told; a chunk after the samples is not burned as sound.
TEST_F(BurnCommand, SessionAtOnceWaveDataSizeIsHonoured)
{
    const std::string empty = Write("empty.wav", WaveFile({}));
    const ToolRun refused = Sorvan({ "burn", "-d", Device(), "--sao", empty });
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("holds no audio samples"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(disc));

    Bytes listed = WaveFile(Pattern(2352 * 300, 26));
    const std::string tail = std::string("LIST") + std::string("\x0A\0\0\0", 4) + "INFOISFT\x02\0";
    listed.insert(listed.end(), tail.begin(), tail.end());
    Bytes cut = WaveFile(Pattern(2352 * 400, 27));
    cut.resize(cut.size() - 2352 * 100);
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", Write("listed.wav", listed), Write("cut.wav", cut) });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("ends 235200 bytes before the samples its header announces"), std::string::npos) << run.err;
    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(disc, &error)) << error;
    const sorvanvr::DiscLayout layout = drive.Layout();
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].fixedEnd - layout.tracks[0].start, 300);
    EXPECT_EQ(layout.tracks[1].start - layout.tracks[1].pregapStart, 150);
}

TEST_F(BurnCommand, SessionAtOnceTestWriteLeavesTheDiscBlank)
{
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 50, 22)));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--test", song });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Test-wrote 1 track (1 audio) session-at-once, 50 sectors.\n");
    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(disc, &error)) << error;
    EXPECT_TRUE(drive.Layout().tracks.empty() || drive.Layout().tracks[0].end == drive.Layout().tracks[0].start);
}

// More tracks than a CD numbers are refused before the drive is opened.
TEST_F(BurnCommand, SessionAtOnceOfMoreThan99TracksIsRefused)
{
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 2, 23)));
    std::vector<std::string> args { "burn", "-d", Device(), "--sao" };
    for (int i = 0; i < 100; ++i)
        args.push_back(song);
    const ToolRun run = Sorvan(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("at most 99 tracks, 100 were given"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(disc));
}

// A DVD, or a CD that already holds a track, is refused with a plain
// sentence before anything is written.
TEST_F(BurnCommand, SessionAtOnceNeedsABlankCd)
{
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 50, 24)));
    const ToolRun dvd = Sorvan({ "burn", "-d", Device("media=dvd-r"), "--sao", song });
    EXPECT_EQ(dvd.exitCode, 1) << dvd.err;
    EXPECT_NE(dvd.err.find("session-at-once writes CDs only, and the disc is a DVD-R"), std::string::npos) << dvd.err;

    std::filesystem::remove(disc);
    const std::string data = Write("data.iso", Pattern(2048 * 40, 25));
    ASSERT_EQ(Sorvan({ "burn", "-d", Device(), "--image", data, "--multisession" }).exitCode, 0);
    const ToolRun second = Sorvan({ "burn", "-d", Device(), "--sao", song });
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("session-at-once needs a blank CD"), std::string::npos) << second.err;
}

// What the checks before a burn let through, beside the nearest they
// refuse: an image of one sector, a session written at once on a CD-RW, and
// a session that fills the disc to the last block. The free blocks start at
// block 0, after the first track's pre-gap: two 100-sector tracks need
// 100 + 150 + 100 + 600 = 950 blocks.
struct PreflightCase {
    const char* name;
    const char* query;
    bool sessionAtOnce;
    std::vector<size_t> sectors; // data tracks of 2048-byte sectors
    int exitCode;
};
void PrintTo(const PreflightCase& c, std::ostream* os) { *os << c.name; }

class BurnPreflight : public BurnCommand, public ::testing::WithParamInterface<PreflightCase> { };

TEST_P(BurnPreflight, LetsThroughWhatFits)
{
    const PreflightCase& c = GetParam();
    std::vector<std::string> args { "burn", "-d", Device(c.query) };
    if (c.sessionAtOnce)
        args.push_back("--sao");
    for (size_t i = 0; i < c.sectors.size(); ++i) {
        const std::string file = Write("track" + std::to_string(i) + ".iso", Pattern(2048 * c.sectors[i], 40 + uint32_t(i)));
        if (!c.sessionAtOnce)
            args.push_back("--image");
        args.push_back(file);
    }
    const ToolRun run = Sorvan(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
        EXPECT_NE(run.err.find("it does not fit"), std::string::npos) << run.err;
        return;
    }
    EXPECT_EQ(ReadDisc(int32_t(c.sectors[0])), Pattern(2048 * c.sectors[0], 40));
}

INSTANTIATE_TEST_SUITE_P(Burn, BurnPreflight,
    ::testing::Values(PreflightCase { "OneSectorImage", "media=cd-r", false, { 1 }, 0 },
        PreflightCase { "SessionAtOnceOnACdRw", "media=cd-rw", true, { 20 }, 0 },
        // No post-gap but what is asked: 100 + 150 + 100 sectors after block 0.
        PreflightCase { "SessionThatFillsTheDisc", "media=cd-r&capacity=350", true, { 100, 100 }, 0 },
        PreflightCase { "SessionOneBlockTooLarge", "media=cd-r&capacity=349", true, { 100, 100 }, 1 }),
    [](const ::testing::TestParamInfo<PreflightCase>& info) { return std::string(info.param.name); });

TEST_F(BurnCommand, SessionAtOnceMultisessionLeavesTheDiscAppendable)
{
    const std::string song = Write("song.wav", WaveFile(Pattern(2352 * 50, 26)));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--multisession", song });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Burned 1 track (1 audio) session-at-once, 50 sectors, session closed, disc appendable.\n");
    sorvanvr::VirtualDrive drive;
    std::string error;
    ASSERT_TRUE(drive.InsertDisc(disc, &error)) << error;
    EXPECT_TRUE(drive.Layout().appendable);
    EXPECT_EQ(drive.Layout().sessions.size(), 2u) << "the next session is open";
}

} // namespace
