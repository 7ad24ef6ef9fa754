// sorvan grab audio as a user runs it, after sorvan burn --sao: every
// track comes back as the file it was burned from, a jittery sector is
// read right after re-reads, an unreadable one is reported with its track
// and time, the checksums equal those a short script of its own computes
// over the same samples, and the CD-TEXT becomes the files' tags (ffprobe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "ToolRun.h"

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

// CRC32 and AccurateRip v1/v2 of a track's samples, as rippers define
// them, written apart from the tool.
const char* const ChecksumScript = R"(
import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
first, last = sys.argv[2] == '1', sys.argv[3] == '1'
# the samples of the data chunk
at = 12
while data[at:at + 4] != b'data':
    at += 8 + struct.unpack('<I', data[at + 4:at + 8])[0]
size = struct.unpack('<I', data[at + 4:at + 8])[0]
pcm = data[at + 8:at + 8 + size]
words = struct.unpack('<%dI' % (len(pcm) // 4), pcm)
v1 = v2 = 0
skip = 5 * 588
for i, w in enumerate(words, 1):
    if first and i < skip:
        continue
    if last and i > len(words) - skip:
        continue
    p = w * i
    v1 = (v1 + p) & 0xFFFFFFFF
    v2 = (v2 + (p & 0xFFFFFFFF) + (p >> 32)) & 0xFFFFFFFF
print('CRC32 %08X, AccurateRip v1 %08X, v2 %08X' % (zlib.crc32(pcm) & 0xFFFFFFFF, v1, v2))
)";

class GrabAudio : public sorvantest::ToolTest {
protected:
    GrabAudio()
        : ToolTest("sorvan-grab-audio")
    {
    }
    void SetUp() override
    {
        if (!HaveTool("sox"))
            GTEST_SKIP() << "sox is not installed";
    }
    std::string Shell(const std::string& command)
    {
        int status = 0;
        const std::string output = sorvantest::RunShell(command + " 2>&1", &status);
        EXPECT_EQ(status, 0) << command << "\n" << output;
        return output;
    }
    const std::string disc { Path("album.vdisc") };
};

TEST_F(GrabAudio, EveryTrackComesBackCheckedWithItsTags)
{
    std::vector<std::string> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(Path("s" + std::to_string(i + 1) + ".wav"));
        Shell("sox -n -r 44100 -c 2 -b 16 " + sorvantest::ShellQuoted(sources.back()) + " synth " + std::to_string(4 + i) + " sine "
            + std::to_string(250 + 150 * i) + " sine 1000");
    }
    const ToolRun burn = Sorvan({ "burn", "-d", "virtual:" + disc + "?media=cd-r", "--sao", "--title", "Grab Album", "--performer", "Band",
        sources[0], "--title", "First", sources[1], "--title", "Second", sources[2], "--pregap", "0", "--title", "Third" });
    ASSERT_EQ(burn.exitCode, 0) << burn.err;

    // Track 1 at 0 (300 sectors), track 2 at 450 (375), track 3 at 825
    // (450, no pre-gap): sector 100 of track 1 reads differently twice,
    // sector 500 (track 2, 0:00.50) never.
    Shell("mkdir -p " + sorvantest::ShellQuoted(Path("rip")));
    const ToolRun rip = Sorvan({ "grab", "audio", "-d", "virtual:" + disc + "?jitter=100&unreadable=500", Path("rip") });
    EXPECT_EQ(rip.exitCode, 1) << rip.err;
    EXPECT_NE(rip.err.find("sorvan: track 2 at 0:00.50 (sector 500): unreadable; silence put in its place"), std::string::npos) << rip.err;
    EXPECT_EQ(rip.err.find("sector 100"), std::string::npos) << rip.err;
    EXPECT_NE(rip.out.find("Ripped 3 audio tracks into " + Path("rip") + ": 1125 sectors, 1 of them never read alike"), std::string::npos)
        << rip.out;

    for (int i = 0; i < 3; ++i) {
        const std::string ripped = Path("rip/0" + std::to_string(i + 1) + ".wav");
        const Bytes source = ReadFile(sources[size_t(i)]);
        Bytes got = ReadFile(ripped);
        ASSERT_GE(got.size(), source.size()) << ripped;
        const Bytes samples(source.begin() + 44, source.end());
        Bytes back(got.begin() + 44, got.begin() + long(source.size()));
        if (i == 1) {
            // The unreadable sector is silence; the rest is the source's.
            EXPECT_EQ(Bytes(back.begin() + 50 * 2352, back.begin() + 51 * 2352), Bytes(2352, 0));
            std::copy(samples.begin() + 50 * 2352, samples.begin() + 51 * 2352, back.begin() + 50 * 2352);
        }
        EXPECT_EQ(back, samples) << ripped;
        if (HaveTool("python3")) {
            const std::string script = Write("checksums.py", Bytes(ChecksumScript, ChecksumScript + strlen(ChecksumScript)));
            std::string expected = Shell("python3 " + sorvantest::ShellQuoted(script) + " " + sorvantest::ShellQuoted(ripped) + " "
                + (i == 0 ? "1" : "0") + " " + (i == 2 ? "1" : "0"));
            expected.resize(expected.find_last_not_of('\n') + 1);
            EXPECT_NE(rip.out.find("track " + std::to_string(i + 1) + ": 0" + std::to_string(i + 1) + ".wav, 0:0" + std::to_string(4 + i)
                          + ".00, " + expected),
                std::string::npos)
                << rip.out << "\n"
                << expected;
        }
    }
    if (!HaveTool("ffprobe"))
        return;
    const std::string tags
        = Shell("ffprobe -v error -show_entries format_tags -of default=nw=1 " + sorvantest::ShellQuoted(Path("rip/03.wav")));
    EXPECT_NE(tags.find("TAG:title=Third"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:artist=Band"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:album=Grab Album"), std::string::npos) << tags;
}

} // namespace
