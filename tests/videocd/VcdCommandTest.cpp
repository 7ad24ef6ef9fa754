// sorvan vcd run as a user runs it, onto virtual disc files in a scratch
// directory: each case is a command line whose exit code, standard output
// and standard error must match golden/<case>.txt byte for byte ("@DIR@"
// standing for the scratch directory on both sides).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "ToolRun.h"

namespace {

using sorvantest::ToolRun;

std::string Golden(const std::string& name)
{
    std::ifstream file(std::string(SORVAN_VCD_GOLDEN_DIR) + "/" + name + ".txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Case {
    const char* golden;
    std::vector<std::string> args;
    // A directory named VCD.ISO in the current directory, where the
    // template is looked for first.
    bool templateDirectory = false;
};

class VcdCommand : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        unsetenv("SORVAN_DEVICES");
        scratch = std::make_unique<sorvantest::ScratchDir>("sorvan-vcd-cli");
        dir = scratch->Root();
        // 100 pieces of 2324 bytes opening with a pack header: what the
        // MPEG track cuts, without a real movie in it.
        std::string movie(100 * 2324, '\x80');
        const char lead[] = { 0x00, 0x00, 0x01, char(0xBA) };
        movie.replace(0, 4, lead, 4);
        std::ofstream(dir + "/movie.mpg", std::ios::binary) << movie;
        std::ofstream(dir + "/notes.txt") << "not a movie\n";
        std::ofstream(dir + "/tiny.mpg", std::ios::binary) << std::string(lead, 4) << std::string(100, '\0');
        // The same with the pack header of MPEG-2 ('01...') and of MPEG-1 ('0010...').
        std::ofstream(dir + "/mpeg2.mpg", std::ios::binary) << std::string(movie).replace(4, 1, 1, char(0x44));
        std::ofstream(dir + "/mpeg1.mpg", std::ios::binary) << std::string(movie).replace(4, 1, 1, char(0x21));
    }
    // The tool run in the scratch directory, where the template is looked
    // for first.
    ToolRun RunTool(const std::vector<std::string>& args) const
    {
        sorvantest::ToolInput input;
        input.workingDirectory = dir;
        return sorvantest::RunTool(SORVAN_CLI, args, input);
    }
    std::vector<std::string> Expand(std::vector<std::string> args) const
    {
        for (std::string& a : args)
            for (size_t at; (at = a.find("@DIR@")) != std::string::npos;)
                a.replace(at, 5, dir);
        return args;
    }
    std::string Render(const ToolRun& run) const
    {
        std::string text = "exit: " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
        for (size_t at; (at = text.find(dir)) != std::string::npos;)
            text.replace(at, dir.size(), "@DIR@");
        return text;
    }
    std::unique_ptr<sorvantest::ScratchDir> scratch;
    std::string dir;
};

TEST_P(VcdCommand, MatchesItsGoldenFile)
{
    const Case& c = GetParam();
    if (c.templateDirectory)
        std::filesystem::create_directory(dir + "/VCD.ISO");
    const std::string rendered = Render(RunTool(Expand(c.args)));
    // SORVAN_UPDATE_GOLDEN=1 writes what the tool printed as the new golden file.
    if (const char* update = getenv("SORVAN_UPDATE_GOLDEN"); update && std::string(update) == "1")
        std::ofstream(std::string(SORVAN_VCD_GOLDEN_DIR) + "/" + c.golden + ".txt", std::ios::binary) << rendered;
    const std::string expected = Golden(c.golden);
    ASSERT_FALSE(expected.empty()) << "no golden file for " << c.golden;
    EXPECT_EQ(rendered, expected);
}

const Case kCases[] = {
    { "vcd-track-at-once",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "movie.mpg", "--label", "MOVIE",
            "--progress-interval", "0" } },
    { "svcd-session-at-once-json",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-rw&wspeed=unlimited", "--mpeg", "@DIR@/movie.mpg", "--label", "HOLIDAY 2026",
            "--svcd", "--sao", "--volumes", "2", "--volume", "2", "--json", "--progress-interval", "0" } },
    { "vcd-test-write",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "movie.mpg", "--label",
            "A LABEL LONGER THAN SIXTEEN", "--test", "--progress-interval", "0" } },
    { "vcd-not-mpeg", { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "notes.txt", "--label", "MOVIE" } },
    { "vcd-too-short", { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "tiny.mpg", "--label", "MOVIE" } },
    { "vcd-missing-mpeg",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "absent.mpg", "--label", "MOVIE" } },
    { "vcd-volume-beyond-count",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "movie.mpg", "--label", "MOVIE", "--volumes", "2",
            "--volume", "3" } },
    { "vcd-on-dvd", { "vcd", "-d", "virtual:@DIR@/disc.svd?media=dvd-r&wspeed=unlimited", "--mpeg", "movie.mpg", "--label", "MOVIE" } },
    { "vcd-of-mpeg2", { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "mpeg2.mpg", "--label", "MOVIE" } },
    { "svcd-of-mpeg1",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "mpeg1.mpg", "--label", "MOVIE", "--svcd" } },
    { "vcd-of-mpeg2-forced",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "mpeg2.mpg", "--label", "MOVIE", "--force", "--test",
            "--progress-interval", "0" } },
    { "vcd-label-longer-than-its-fields",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "mpeg1.mpg", "--label",
            "A LABEL OF FORTY CHARACTERS FOR A DISC!", "--test", "--progress-interval", "0", "-q" } },
    { "vcd-unusable-template",
        { "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "movie.mpg", "--label", "MOVIE", "--sao", "--json" },
        true },
};

INSTANTIATE_TEST_SUITE_P(Cases, VcdCommand, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.golden;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

// A disc that already holds a Video CD takes no second one.
TEST_F(VcdCommand, SecondBurnOnTheSameDiscIsRefused)
{
    const std::vector<std::string> args = Expand({ "vcd", "-d", "virtual:@DIR@/disc.svd?media=cd-r&wspeed=unlimited", "--mpeg", "movie.mpg",
        "--label", "MOVIE", "--progress-interval", "0" });
    ASSERT_EQ(RunTool(args).exitCode, 0);
    const ToolRun again = RunTool(args);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("sorvan: a Video CD needs a blank CD, and this one already holds data"), std::string::npos) << again.err;
}

} // namespace
