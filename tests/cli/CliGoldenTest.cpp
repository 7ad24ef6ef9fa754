// The sorvan tool run as a user runs it: each case is a command line and a
// device list, and its exit code, stdout and stderr must match the golden
// file golden/<case>.txt byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadAll(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(n));
    return text;
}

// Runs the tool with the device list (null: the variable unset).
CliRun RunCli(const std::vector<std::string>& args, const char* deviceList)
{
    char outName[] = "/tmp/sorvan-cli-out-XXXXXX";
    char errName[] = "/tmp/sorvan-cli-err-XXXXXX";
    int out = mkstemp(outName);
    int err = mkstemp(errName);
    unlink(outName);
    unlink(errName);
    CliRun run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        if (deviceList)
            setenv("SORVAN_DEVICES", deviceList, 1);
        else
            unsetenv("SORVAN_DEVICES");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SORVAN_CLI_PATH));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SORVAN_CLI_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    close(out);
    close(err);
    return run;
}

std::string Render(const CliRun& run)
{
    return "exit: " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

std::string Golden(const std::string& name)
{
    std::ifstream file(std::string(SORVAN_GOLDEN_DIR) + "/" + name + ".txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Case {
    const char* golden;
    std::vector<std::string> args;
    const char* deviceList;
};

// "@DIR@" in a device list stands for a fresh scratch directory, where the
// virtual recorders keep their disc files; in the output it stands for the
// same directory.
class CliGolden : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sorvan-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string Expand(const char* list)
    {
        std::string text = list;
        for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
            text.replace(at, 5, dir);
        return text;
    }
    std::string dir;
};

TEST_P(CliGolden, MatchesItsGoldenFile)
{
    const Case& c = GetParam();
    if (!c.deviceList && access("/dev/sg0", F_OK) == 0)
        GTEST_SKIP() << "this machine has SCSI generic devices of its own";
    std::string expected = Golden(c.golden);
    ASSERT_FALSE(expected.empty()) << "no golden file for " << c.golden;
    std::string list = c.deviceList ? Expand(c.deviceList) : std::string();
    std::string rendered = Render(RunCli(c.args, c.deviceList ? list.c_str() : nullptr));
    for (size_t at; (at = rendered.find(dir)) != std::string::npos;)
        rendered.replace(at, dir.size(), "@DIR@");
    EXPECT_EQ(rendered, expected);
}

const Case kCases[] = {
    { "devices-empty-list", { "devices" }, "" },
    { "devices-no-list", { "devices" }, nullptr },
    { "devices-empty-list-json", { "devices", "--json" }, "" },
    { "devices-blank-entries", { "devices" }, " ; ;" },
    { "devices-bad-entry", { "devices" }, "cdrom0" },
    { "devices-bad-second-entry", { "devices", "--json" }, "/dev/null;iscsi://target/lun0" },
    { "devices-missing-node", { "devices" }, "/dev/sorvan-no-such-node" },
    { "devices-node-without-drive", { "devices", "--type", "5" }, "/dev/null" },
    { "devices-bad-type", { "devices", "--type", "40" }, "" },
    { "devices-type-not-a-number", { "devices", "-t", "cd" }, "" },
    { "no-command", {}, "" },
    { "unknown-command", { "frobnicate" }, "" },
    { "version", { "version" }, "" },
    { "devices-virtual", { "devices" }, "virtual:@DIR@/a.vdisc?media=cd-r;virtual:@DIR@/b.vdisc?media=dvd-r&pending=1" },
    { "devices-virtual-json", { "devices", "--json", "--type", "5" }, "virtual:@DIR@/a.vdisc?media=dvd+rw" },
    { "devices-virtual-other-type", { "devices", "--type", "0" }, "virtual:@DIR@/a.vdisc" },
    { "devices-virtual-bad-setting", { "devices" }, "virtual:@DIR@/a.vdisc?colour=blue" },
    // Blank entries make no adapter: the second drive is port 1 and shows its own disc file.
    { "devices-virtual-entries-after-blank", { "devices", "--json" },
        "virtual:@DIR@/a.vdisc?media=cd-r; ;virtual:@DIR@/b.vdisc?media=dvd-r" },
    // A bad entry is a port without a drive: the drives after it keep their ports, and the reason is given.
    { "devices-bad-entry-between", { "devices" }, "virtual:@DIR@/a.vdisc?media=cd-r;cdrom0;virtual:@DIR@/b.vdisc?media=dvd-r" },
    { "devices-bad-entry-between-json", { "devices", "--json" },
        "virtual:@DIR@/a.vdisc?media=cd-r;cdrom0;virtual:@DIR@/b.vdisc?media=dvd-r" },
    { "info-at-a-bad-entry", { "info", "-d", "1:0" }, "virtual:@DIR@/a.vdisc?media=cd-r;cdrom0" },
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.golden; }

INSTANTIATE_TEST_SUITE_P(Cases, CliGolden, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.golden;
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

TEST(Cli, HelpListsTheCommandsAndSucceeds)
{
    for (auto args : { std::vector<std::string> { "--help" }, { "devices", "--help" }, { "version", "-h" } }) {
        CliRun run = RunCli(args, "");
        EXPECT_EQ(run.exitCode, 0) << args[0];
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    CliRun run = RunCli({ "--help" }, "");
    EXPECT_NE(run.out.find("devices"), std::string::npos);
    EXPECT_NE(run.out.find("version"), std::string::npos);
}

} // namespace
