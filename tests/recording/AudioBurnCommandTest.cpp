// sorvan burn --sao of audio files as music users have them, judged by
// sox, ffmpeg and cd-info: FLAC, MP3, a 48 kHz mono WAV and a WAV whose
// chunks come in another order, decoded (and with --resample converted)
// into CD audio; the kind of a track chosen by what the file is or by what
// the user says, never by its name; a gapless album with CD-TEXT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "ToolRun.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvantest::ToolRun;
using Bytes = std::vector<uint8_t>;

ToolRun Sorvan(const std::vector<std::string>& args) { return sorvantest::RunTool(SORVAN_CLI, args, {}); }

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class AudioBurn : public sorvantest::ToolTest {
protected:
    AudioBurn()
        : ToolTest("sorvan-audio-burn")
    {
    }

    void SetUp() override
    {
        if (!HaveTool("sox"))
            GTEST_SKIP() << "sox is not installed";
    }

    std::string Device() const { return "virtual:" + disc + "?media=cd-r"; }

    // Runs a shell command that must succeed.
    void Shell(const std::string& command)
    {
        int status = 0;
        const std::string output = sorvantest::RunShell(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << "\n" << output;
    }

    // The raw 16-bit stereo samples sox (or ffmpeg) decodes from a file.
    Bytes Samples(const std::string& file, bool ffmpeg = false)
    {
        const std::string raw = Path("decoded.raw");
        if (ffmpeg)
            Shell("ffmpeg -v error -y -i " + sorvantest::ShellQuoted(file) + " -f s16le -ac 2 -ar 44100 " + sorvantest::ShellQuoted(raw));
        else
            Shell("sox " + sorvantest::ShellQuoted(file) + " -t raw -e signed -b 16 -c 2 -r 44100 -L " + sorvantest::ShellQuoted(raw));
        return ReadFile(raw);
    }

    sorvanvr::DiscLayout Layout()
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(disc, &error)) << error;
        return drive.Layout();
    }

    // The samples of the disc from lba, count bytes.
    Bytes DiscSamples(int32_t lba, size_t count)
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        EXPECT_TRUE(drive.InsertDisc(disc, &error)) << error;
        Bytes all;
        for (int32_t a = lba; all.size() < count; ++a) {
            Bytes block;
            if (!drive.ReadUserBlock(a, &block)) {
                ADD_FAILURE() << "block " << a;
                break;
            }
            all.insert(all.end(), block.begin(), block.end());
        }
        all.resize(count);
        return all;
    }

    const std::string disc { Path("disc.vdisc") };
};

// A FLAC, an MP3, a 48 kHz mono WAV and a WAV with LIST and fact chunks
// before its format: each track is as long as the decoded audio, and the
// samples of the 44.1 kHz 16-bit sources are theirs.
TEST_F(AudioBurn, FilesOfEveryKindAreDecodedAndConverted)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = Path("source.wav");
    Shell("sox -n -r 44100 -c 2 -b 16 " + sorvantest::ShellQuoted(source) + " synth 4 sine 440 sine 660");
    const std::string flac = Path("one.flac"), mp3 = Path("two.mp3"), mono = Path("three.wav"), chunks = Path("four.wav");
    Shell("sox " + sorvantest::ShellQuoted(source) + " " + sorvantest::ShellQuoted(flac));
    Shell("ffmpeg -v error -y -i " + sorvantest::ShellQuoted(source) + " -b:a 192k " + sorvantest::ShellQuoted(mp3));
    Shell("sox -n -r 48000 -c 1 -b 16 " + sorvantest::ShellQuoted(mono) + " synth 2 sine 330");
    // LIST, then fmt, then fact, then data.
    const Bytes sourceFile = ReadFile(source);
    const Bytes samples(sourceFile.begin() + 44, sourceFile.end());
    Bytes wave = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 14, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F',
        'T', 2, 0, 0, 0, 'x', 0 };
    wave.insert(wave.end(), sourceFile.begin() + 12, sourceFile.begin() + 36);
    const Bytes fact = { 'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0 };
    wave.insert(wave.end(), fact.begin(), fact.end());
    wave.insert(wave.end(), sourceFile.begin() + 36, sourceFile.end());
    const uint32_t riff = uint32_t(wave.size() - 8);
    for (int i = 0; i < 4; ++i)
        wave[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    Write("four.wav", wave);

    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--resample", flac, mp3, mono, chunks });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("track 1: '" + flac + "' is FLAC, 44100 Hz, 2 channels, 16-bit, decoded into CD audio"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("is WAV, 48000 Hz, 1 channel, 16-bit"), std::string::npos) << run.err;
    EXPECT_EQ(run.out,
        "Burned 4 tracks (4 audio) session-at-once, " + std::to_string(300 + (Samples(mp3, true).size() + 2351) / 2352 + 150 + 300)
            + " sectors, session closed.\n");

    const sorvanvr::DiscLayout layout = Layout();
    ASSERT_EQ(layout.tracks.size(), 4u);
    auto length = [&](size_t i) {
        return (i + 1 < layout.tracks.size() ? layout.tracks[i + 1].pregapStart : layout.sessions.at(0).leadOut) - layout.tracks[i].start;
    };
    for (const auto& t : layout.tracks)
        EXPECT_EQ(t.mode, sorvanvr::TrackMode::Audio);
    EXPECT_EQ(length(0), 300);
    EXPECT_EQ(DiscSamples(layout.tracks[0].start, samples.size()), samples);
    EXPECT_EQ(Samples(flac), samples);
    EXPECT_EQ(length(1), int32_t((Samples(mp3, true).size() + 2351) / 2352)) << "the MP3 as ffmpeg decodes it";
    EXPECT_EQ(length(2), 150) << "2 s at 48 kHz become 88200 frames";
    EXPECT_EQ(length(3), 300);
    EXPECT_EQ(DiscSamples(layout.tracks[3].start, samples.size()), samples);
}

// Without --resample a 48 kHz file is refused before the blank is touched,
// naming what it is, what a CD holds and the sox command.
TEST_F(AudioBurn, AudioACdCannotHoldIsRefusedWithoutResample)
{
    const std::string mono = Path("song.wav");
    Shell("sox -n -r 48000 -c 1 -b 24 " + sorvantest::ShellQuoted(mono) + " synth 1 sine 330");
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", mono });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("'" + mono
                  + "' is WAV, 48000 Hz, 1 channel, 24-bit: a CD holds 44.1 kHz 16-bit stereo; --resample converts it, "
                    "or: sox '"
                  + mono + "' -r 44100 -c 2 -b 16 '" + Path("song-cd.wav") + "'"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(disc));
}

// What a track is comes from the file or from the user, not from its
// name: a name of an audio file over other bytes is refused, unless
// --data says it is data; --audio takes a wave file of any name.
TEST_F(AudioBurn, NamesDoNotChooseTheKind)
{
    const Bytes junk = Pattern(2048 * 300, 41);
    const std::string song = Write("song.mp3", junk);
    const ToolRun refused = Sorvan({ "burn", "-d", Device(), "--sao", song });
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(
        refused.err.find("'" + song + "' is named as an audio file but holds no WAV, FLAC, Ogg or MP3 header: --data"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(disc));
    const ToolRun notAudio = Sorvan({ "burn", "-d", Device(), "--sao", "--audio", song });
    EXPECT_EQ(notAudio.exitCode, 1) << notAudio.err;
    EXPECT_NE(notAudio.err.find("is not an audio file this tool reads"), std::string::npos) << notAudio.err;

    const std::string tune = Path("tune.bin");
    Shell("sox -n -r 44100 -c 2 -b 16 -t wav " + sorvantest::ShellQuoted(tune) + " synth 4 sine 440");
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--data", song, "--audio", tune });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const sorvanvr::DiscLayout layout = Layout();
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].mode, sorvanvr::TrackMode::Mode1);
    EXPECT_EQ(layout.tracks[1].mode, sorvanvr::TrackMode::Audio);
}

// An album of three tracks, a 2-second gap before the second and none
// before the third, CD-TEXT for the album and each track: the tool says
// which gaps it uses, the disc holds them and the texts, and cd-info reads
// both from the exported cue sheet.
TEST_F(AudioBurn, GaplessAlbumWithCdText)
{
    std::vector<std::string> files;
    std::vector<Bytes> samples;
    for (int i = 0; i < 3; ++i) {
        files.push_back(Path("t" + std::to_string(i + 1) + ".wav"));
        Shell("sox -n -r 44100 -c 2 -b 16 " + sorvantest::ShellQuoted(files.back()) + " synth " + std::to_string(4 + i) + " sine "
            + std::to_string(300 + 100 * i));
        const Bytes f = ReadFile(files.back());
        samples.emplace_back(f.begin() + 44, f.end());
    }
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--sao", "--title", "Caf\xC3\xA9 Nights", "--performer", "The Trio", "--upc",
        "0123456789012", files[0], "--title", "Opening", files[1], "--title", "Blue", "--performer", "Guest", "--isrc", "GBAAA2700001",
        files[2], "--pregap", "0", "--title", "Segue" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("gaps (sectors of 1/75 s): 150 before track 1 (the CD's first pre-gap), 150 before track 2, 0 before track 3 "
                           "(gapless); no post-gap"),
        std::string::npos)
        << run.err;
    const sorvanvr::DiscLayout layout = Layout();
    ASSERT_EQ(layout.tracks.size(), 3u);
    EXPECT_EQ(layout.tracks[1].start - layout.tracks[1].pregapStart, 150);
    EXPECT_EQ(layout.tracks[2].start, layout.tracks[2].pregapStart);
    EXPECT_EQ(layout.sessions.at(0).leadOut, layout.tracks[2].start + 450) << "no post-gap after the last track";
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(DiscSamples(layout.tracks[i].start, samples[i].size()), samples[i]) << "track " << i + 1;
    EXPECT_FALSE(layout.cdText.empty());
    // sorvan toc shows the CD-TEXT back.
    const ToolRun toc = Sorvan({ "toc", "-d", "virtual:" + disc });
    ASSERT_EQ(toc.exitCode, 0) << toc.err;
    EXPECT_NE(toc.out.find("CD-TEXT:\n  album title: Caf\xC3\xA9 Nights\n  album performer: The Trio\n  album upc: 0123456789012\n"
                           "  track 1 title: Opening\n  track 2 title: Blue\n  track 2 performer: Guest\n  track 2 isrc: GBAAA2700001\n"
                           "  track 3 title: Segue\n"),
        std::string::npos)
        << toc.out;

    std::string error;
    ASSERT_TRUE(sorvanvr::ExportCue(disc, Path("album.cue"), &error)) << error;
    if (!HaveTool("cd-info"))
        return;
    int status = 0;
    const std::string info = sorvantest::RunShell(
        "cd-info --no-header --no-device-info --cue-file=" + sorvantest::ShellQuoted(Path("album.cue")) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:08:00  000450 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("  3: 00:13:00  000825 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("TITLE: Caf\xC3\xA9 Nights"), std::string::npos) << info;
    EXPECT_NE(info.find("PERFORMER: The Trio"), std::string::npos) << info;
    EXPECT_NE(info.find("TITLE: Segue"), std::string::npos) << info;
    EXPECT_NE(info.find("PERFORMER: Guest"), std::string::npos) << info;
}

// A cue sheet's CD-TEXT lines (TITLE, PERFORMER, SONGWRITER of the album
// and of its tracks) go into the lead-in of the burn it lays out.
TEST_F(AudioBurn, CueSheetCdTextGoesIntoTheLeadIn)
{
    const std::string song = Path("song.wav");
    Shell("sox -n -r 44100 -c 2 -b 16 " + sorvantest::ShellQuoted(song) + " synth 8 sine 440");
    const std::string sheet = "TITLE \"Sheet Album\"\nPERFORMER \"Sheet Band\"\nFILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n"
                              "    TITLE \"Part One\"\n    SONGWRITER \"Writer\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                              "    TITLE \"Part Two\"\n    INDEX 01 00:04:00\n";
    const std::string cue = Write("album.cue", Bytes(sheet.begin(), sheet.end()));
    const ToolRun run = Sorvan({ "burn", "-d", Device(), "--cue", cue });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ToolRun toc = Sorvan({ "toc", "-d", "virtual:" + disc });
    ASSERT_EQ(toc.exitCode, 0) << toc.err;
    EXPECT_NE(toc.out.find("CD-TEXT:\n  album title: Sheet Album\n  album performer: Sheet Band\n  track 1 title: Part One\n"
                           "  track 1 songwriter: Writer\n  track 2 title: Part Two\n"),
        std::string::npos)
        << toc.out;
}

} // namespace
