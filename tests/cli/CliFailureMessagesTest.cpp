// The failures users meet, one row each, run through the tool against the
// virtual recorder: the first sentence names what the user can act on, the
// details name the OS error and the sense; the library's own text (its
// classes, methods and "!!!") appears only with --verbose and always in the
// JSON. Each row's exit code, standard output and standard error match
// golden/failures/<row>.txt (SORVAN_UPDATE_GOLDEN=1 rewrites them).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "ToolRun.h"

namespace {

using sorvantest::ToolRun;

struct FailureRow {
    const char* golden;
    std::vector<std::string> args; // "@DIR@": the row's scratch directory
    // Commands run first (the same way), to bring the drive or the files
    // into the state the failure needs.
    std::vector<std::vector<std::string>> setup;
    bool bigFile = false;          // @DIR@/big/huge.bin, a sparse 4.5 GB file
    const char* devices = nullptr; // SORVAN_DEVICES, unset when null
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.golden; }

class FailureMessages : public ::testing::TestWithParam<FailureRow> {
protected:
    // One fresh scratch directory per run: every run meets the same state.
    ToolRun RunRow(const std::vector<std::string>& extra)
    {
        const FailureRow& row = GetParam();
        scratch = std::make_unique<sorvantest::ScratchDir>("sorvan-cli-failures");
        dir = scratch->Root();
        if (row.devices) {
            std::string devices = row.devices;
            for (size_t at; (at = devices.find("@DIR@")) != std::string::npos;)
                devices.replace(at, 5, dir);
            setenv("SORVAN_DEVICES", devices.c_str(), 1);
        } else {
            unsetenv("SORVAN_DEVICES");
        }
        unsetenv("SORVAN_DEVICE");
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        scratch->Write("d.iso", std::vector<uint8_t>(600 * 2048, 0x5A));
        if (row.bigFile) {
            std::filesystem::create_directory(dir + "/big");
            std::ofstream(dir + "/big/huge.bin").close();
            std::filesystem::resize_file(dir + "/big/huge.bin", 4718592000ULL);
        }
        for (const auto& command : row.setup) {
            const ToolRun done = Run(command);
            EXPECT_EQ(done.exitCode, 0) << done.err;
        }
        std::vector<std::string> args = row.args;
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
    ToolRun Run(std::vector<std::string> args) const
    {
        for (std::string& a : args)
            for (size_t at; (at = a.find("@DIR@")) != std::string::npos;)
                a.replace(at, 5, dir);
        sorvantest::ToolInput input;
        input.stdinFile = "/dev/null";
        input.workingDirectory = dir;
        return sorvantest::RunTool(SORVAN_CLI_PATH, args, input);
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

std::string Golden(const std::string& name)
{
    std::ifstream file(std::string(SORVAN_GOLDEN_DIR) + "/failures/" + name + ".txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_P(FailureMessages, SayTheRealCauseFirst)
{
    const FailureRow& row = GetParam();
    const ToolRun plain = RunRow({});
    const std::string rendered = Render(plain);
    if (const char* update = getenv("SORVAN_UPDATE_GOLDEN"); update && std::string(update) == "1")
        std::ofstream(std::string(SORVAN_GOLDEN_DIR) + "/failures/" + row.golden + ".txt", std::ios::binary) << rendered;
    const std::string expected = Golden(row.golden);
    ASSERT_FALSE(expected.empty()) << "no golden file for " << row.golden;
    EXPECT_EQ(rendered, expected);
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_EQ(plain.err.find("CSorvan_"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("!!!"), std::string::npos) << plain.err;

    // The JSON holds the library's text; --verbose shows it.
    const ToolRun json = RunRow({ "--json" });
    EXPECT_EQ(json.exitCode, plain.exitCode);
    EXPECT_EQ(json.out.rfind("{\"error\": {\"message\": ", 0), 0u) << json.out;
    if (json.out.find("\"libraryText\": \"CSorvan_") != std::string::npos) {
        const ToolRun verbose = RunRow({ "--verbose" });
        EXPECT_NE(verbose.err.find("CSorvan_"), std::string::npos) << verbose.err;
    }
}

const std::vector<std::string> kBurnDisc { "burn", "-d", "virtual:@DIR@/disc.vdisc?media=cd-r&wspeed=unlimited", "--image", "d.iso" };

const FailureRow kRows[] = {
    { "toc-at-a-port-without-a-drive", { "toc", "-d", "5:0" }, {}, false,
        "virtual:@DIR@/a.vdisc?media=cd-r;virtual:@DIR@/b.vdisc?media=dvd-r" },
    { "toc-at-the-port-of-a-bad-entry", { "toc", "-d", "1:0" }, {}, false, "virtual:@DIR@/a.vdisc?media=cd-r;cdrom0" },
    { "mistyped-command", { "bur", "--image", "d.iso" }, {} },
    { "grab-a-track-the-disc-has-not", { "grab", "track", "-d", "virtual:@DIR@/disc.vdisc", "9", "-o", "t9.bin" }, { kBurnDisc } },
    { "master-a-file-over-4-gb", { "master", "big", "-o", "big.iso" }, {}, true },
    { "burn-tree-a-file-over-4-gb", { "burn", "-d", "virtual:@DIR@/disc.vdisc?media=cd-r", "--tree", "big" }, {}, true },
    { "burn-on-a-device-that-cannot-be-opened", { "burn", "-d", "/dev/sorvan-no-such-drive", "--image", "d.iso" }, {} },
    { "blank-a-cd-r", { "blank", "-d", "virtual:@DIR@/disc.vdisc?media=cd-r" }, {} },
    { "toc-with-the-tray-open", { "toc", "-d", "virtual:@DIR@/disc.vdisc" }, { kBurnDisc, { "eject", "-d", "virtual:@DIR@/disc.vdisc" } } },
    { "burn-that-fails-while-writing",
        { "burn", "-d", "virtual:@DIR@/disc.vdisc?media=cd-r&wspeed=unlimited&failwrite=300", "--image", "d.iso" }, {} },
    { "grab-into-a-folder-that-does-not-exist", { "grab", "track", "-d", "virtual:@DIR@/disc.vdisc", "1", "-o", "no/such/folder/t1.iso" },
        { kBurnDisc } },
};

INSTANTIATE_TEST_SUITE_P(Cli, FailureMessages, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name = info.param.golden;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

} // namespace
