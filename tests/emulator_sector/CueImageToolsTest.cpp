// A two-track raw image (bin + cue) made with the sector encoder and the cue
// writer, read by independent tools: cd-info (libcdio) and cdrdao.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "sorvanvr/CdSector.h"
#include "sorvanvr/CueSheet.h"

using namespace sorvanvr;

namespace {

constexpr int kDataSectors = 300;  // 4 s
constexpr int kAudioPregap = 150;  // INDEX 00 .. INDEX 01, kept in the file
constexpr int kAudioSectors = 375; // 5 s after INDEX 01

bool HaveTool(const char* name) { return sorvantest::HaveProgram(name); }

// Runs a shell command and returns its standard output and exit status.
std::string RunCommand(const std::string& command, int* status) { return sorvantest::RunShell(command, status); }

class CueImageTools : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "sorvan_cue_XXXXXX";
        std::vector<char> dir(pattern.begin(), pattern.end());
        dir.push_back('\0');
        ASSERT_NE(nullptr, mkdtemp(dir.data()));
        m_dir = dir.data();
        // cd-info opens "<cue name>.bin" whatever the FILE line says, so the
        // two carry the same base name.
        m_bin = m_dir + "/image.bin";
        m_cue = m_dir + "/image.cue";
        WriteImage();
    }

    void TearDown() override
    {
        std::remove(m_bin.c_str());
        std::remove(m_cue.c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }

    void WriteImage()
    {
        std::ofstream bin(m_bin, std::ios::binary);
        uint8_t user[cd::kUserSize];
        uint8_t raw[cd::kRawSectorSize];
        for (int lba = 0; lba < kDataSectors; ++lba) {
            for (int i = 0; i < cd::kUserSize; ++i)
                user[i] = static_cast<uint8_t>(lba * 31 + i);
            cd::EncodeMode1(lba, user, raw);
            ASSERT_TRUE(cd::CheckMode1(raw)) << lba;
            bin.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        // Audio: silence in the pregap, then a 441 Hz tone, 16-bit stereo
        // little-endian samples.
        std::vector<uint8_t> silence(cd::kRawSectorSize, 0);
        for (int i = 0; i < kAudioPregap; ++i)
            bin.write(reinterpret_cast<const char*>(silence.data()), silence.size());
        long sample = 0;
        for (int s = 0; s < kAudioSectors; ++s) {
            for (int frame = 0; frame < cd::kRawSectorSize / 4; ++frame, ++sample) {
                auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441 * sample / 44100.0));
                for (int channel = 0; channel < 2; ++channel) {
                    raw[frame * 4 + channel * 2] = static_cast<uint8_t>(v);
                    raw[frame * 4 + channel * 2 + 1] = static_cast<uint8_t>(v >> 8);
                }
            }
            bin.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        ASSERT_TRUE(bin.good());

        cue::Sheet sheet;
        cue::File file;
        file.name = "image.bin";
        cue::Track data;
        data.number = 1;
        data.mode = cue::TrackMode::Mode1_2352;
        data.indices = { { 1, 0 } };
        cue::Track audio;
        audio.number = 2;
        audio.mode = cue::TrackMode::Audio;
        audio.flags.dcp = true;
        audio.flags.preEmphasis = true;
        audio.indices = { { 0, kDataSectors }, { 1, kDataSectors + kAudioPregap } };
        file.tracks = { data, audio };
        sheet.files = { file };
        std::ofstream(m_cue) << cue::Write(sheet);
    }

    std::string m_dir, m_bin, m_cue;
};

TEST_F(CueImageTools, CdInfoListsBothTracks)
{
    if (!HaveTool("cd-info"))
        GTEST_SKIP() << "cd-info (libcdio-utils) is not installed";
    int status;
    std::string out = RunCommand("cd-info --no-header --no-device-info --no-analyze --cue-file='" + m_cue + "' 2>&1", &status);
    ASSERT_EQ(0, status) << out;

    // "  1: 00:02:00  000000 data   false  no"
    std::regex row(R"(^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (\w+)\s*(.*)$)");
    struct Row {
        int number;
        std::string msf;
        long lsn;
        std::string type, rest;
    };
    std::vector<Row> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            rows.push_back({ std::stoi(m[1]), m[2], std::stol(m[3]), m[4], m[5] });
    }
    ASSERT_EQ(3u, rows.size()) << out;
    EXPECT_EQ(1, rows[0].number);
    EXPECT_EQ("data", rows[0].type);
    EXPECT_EQ(0, rows[0].lsn);
    EXPECT_EQ("00:02:00", rows[0].msf);
    EXPECT_EQ(2, rows[1].number);
    EXPECT_EQ("audio", rows[1].type);
    EXPECT_EQ(kDataSectors + kAudioPregap, rows[1].lsn);
    EXPECT_EQ("00:08:00", rows[1].msf);
    // Copy permitted and pre-emphasis, from FLAGS DCP PRE.
    EXPECT_NE(std::string::npos, rows[1].rest.find("yes")) << rows[1].rest;
    EXPECT_EQ("leadout", rows[2].type);
    EXPECT_EQ(kDataSectors + kAudioPregap + kAudioSectors, rows[2].lsn);
    EXPECT_NE(std::string::npos, out.find("CD-ROM Track List (1 - 2)")) << out;
}

TEST_F(CueImageTools, CdrdaoAcceptsTheSheet)
{
    if (!HaveTool("cdrdao"))
        GTEST_SKIP() << "cdrdao is not installed";
    int status;
    // cdrdao looks for the FILE of the sheet relative to its working directory.
    std::string cd = "cd '" + m_dir + "' && ";
    std::string info = RunCommand(cd + "cdrdao toc-info image.cue 2>&1", &status);
    ASSERT_EQ(0, status) << info;
    EXPECT_NE(std::string::npos, info.find("2 tracks")) << info;
    EXPECT_NE(std::string::npos, info.find("825 blocks")) << info;

    std::string toc = RunCommand(cd + "cdrdao show-toc image.cue 2>/dev/null", &status);
    ASSERT_EQ(0, status) << toc;
    EXPECT_NE(std::string::npos, toc.find("TRACK  1  Mode MODE1_RAW:")) << toc;
    EXPECT_NE(std::string::npos, toc.find("TRACK  2  Mode AUDIO:")) << toc;
    EXPECT_NE(std::string::npos, toc.find("START  00:00:00(     0)")) << toc;
    EXPECT_NE(std::string::npos, toc.find("PREGAP 00:02:00(   150)")) << toc;
    EXPECT_NE(std::string::npos, toc.find("START  00:06:00(   450)")) << toc;
    EXPECT_NE(std::string::npos, toc.find("END    00:11:00(   825)")) << toc;
    EXPECT_NE(std::string::npos, toc.find("COPY PERMITTED")) << toc;
    EXPECT_NE(std::string::npos, toc.find("PRE-EMPHASIS")) << toc;
}

} // namespace
