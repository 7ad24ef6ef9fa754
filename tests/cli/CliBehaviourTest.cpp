// The sorvan tool as people meet it, one case per row: the first line it
// says, its exit code and, under --json, the shape of its answer; and what
// it leaves on disk (outputs that are inputs refused, no partial files, a
// FIFO refused instead of waited on, a burn cancelled by a signal).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
    std::string FirstErrorLine() const
    {
        const size_t at = err.find("sorvan: ");
        return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
    }
};

struct Options {
    std::string cwd;
    rlim_t openFileLimit = 0; // 0: unchanged
    std::string signalAfter;  // text on stderr that sends the signals
    int signalNumber = SIGINT;
    int signalCount = 1;
};

Options InDir(const std::string& cwd)
{
    Options options;
    options.cwd = cwd;
    return options;
}

// Runs the tool in cwd with SORVAN_DEVICES unset.
ToolRun Sorvan(const std::vector<std::string>& args, const Options& options = {})
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        unsetenv("SORVAN_DEVICES");
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (options.openFileLimit) {
            struct rlimit limit {
                options.openFileLimit, options.openFileLimit
            };
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv { const_cast<char*>(SORVAN_CLI_PATH) };
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SORVAN_CLI_PATH, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ToolRun run;
    int signalsSent = options.signalAfter.empty() ? options.signalCount : 0;
    char buffer[4096];
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
        run.err.append(buffer, size_t(n));
        if (signalsSent == 0 && run.err.find(options.signalAfter) != std::string::npos) {
            kill(pid, options.signalNumber);
            ++signalsSent;
        }
        // The next signal once the first was taken as a cancel.
        if (signalsSent > 0 && signalsSent < options.signalCount && run.err.find("cancelling") != std::string::npos) {
            kill(pid, options.signalNumber);
            ++signalsSent;
        }
    }
    for (ssize_t n; (n = read(outPipe[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, size_t(n));
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/sorvan-cli-behaviour-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    ~Scratch() { EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& Dir() const { return m_dir; }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            EXPECT_EQ(system(("mkdir -p '" + Path(name.substr(0, slash)) + "'").c_str()), 0);
        }
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream file(Path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Device(const std::string& query) const { return "virtual:" + Path("disc.vdisc") + "?" + query; }
    // Names in the directory that start with a dot: staged outputs left behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_dir.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

private:
    std::string m_dir;
};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = uint32_t(size);
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 16);
    }
    return bytes;
}

// --- failures: the first line, the exit code, the JSON error -------------

struct FailureCase {
    const char* name;
    std::function<std::vector<std::string>(const Scratch&)> arrange; // the arguments, after preparing the scratch
    int exitCode;
    const char* firstLine; // the start of the first "sorvan: " line
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(Failures, SayWhatFailedFirst)
{
    const FailureCase& c = GetParam();
    Scratch scratch;
    const std::vector<std::string> args = c.arrange(scratch);
    const ToolRun run = Sorvan(args, InDir(scratch.Dir()));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.FirstErrorLine().substr(0, std::strlen(c.firstLine)), c.firstLine) << run.err;
    EXPECT_TRUE(scratch.Leftovers().empty()) << scratch.Leftovers().front();
}

std::vector<std::string> Burn(const Scratch& s, const std::string& query, std::vector<std::string> more)
{
    std::vector<std::string> args { "burn", "-d", s.Device(query) };
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const FailureCase kFailures[] = {
    { "BurnFifo",
        [](const Scratch& s) {
            EXPECT_EQ(mkfifo(s.Path("pipe").c_str(), 0600), 0);
            return Burn(s, "media=cd-r", { "--image", s.Path("pipe") });
        },
        1, "sorvan: '" },
    { "BurnCueSheet",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r", { "--image", s.Write("disc.txt", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n") });
        },
        1, "sorvan: '" },
    { "BurnUnderOneSector",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r", { "--image", s.Write("tiny.iso", Pattern(100)) });
        },
        1, "sorvan: '" },
    { "BurnEmpty",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r", { "--image", s.Write("empty.iso", "") });
        },
        1, "sorvan: '" },
    { "BurnMediaDescriptor",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r", { "--image", s.Write("disc.bin", "MEDIA DESCRIPTOR" + Pattern(3000)) });
        },
        1, "sorvan: '" },
    { "BurnTooBig",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r&capacity=300", { "--image", s.Write("big.iso", Pattern(2048 * 400)) });
        },
        1, "sorvan: the image is 0.8 MB, the disc has 0.6 MB free (400 sectors for 300): it does not fit (--overburn tries anyway)" },
    { "BurnTestOnDvdPlusR",
        [](const Scratch& s) {
            return Burn(s, "media=dvd+r", { "--image", s.Write("a.iso", Pattern(2048 * 4)), "--test" });
        },
        1, "sorvan: a DVD+R cannot be test-written: leave out --test to burn for real" },
    { "BurnBadSpeed",
        [](const Scratch& s) {
            return Burn(s, "media=cd-r", { "--image", s.Write("a.iso", Pattern(4096)), "--speed", "fast" });
        },
        2, "sorvan: invalid speed \"fast\"" },
    { "BurnPressedDisc",
        [](const Scratch& s) {
            s.Write("src.iso", Pattern(2048 * 20));
            EXPECT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-rom", "--from", s.Path("src.iso"), s.Path("disc.vdisc") }).exitCode, 0);
            return Burn(s, "media=cd-r", { "--image", s.Path("src.iso") });
        },
        1, "sorvan: the disc is a pressed CD-ROM: it cannot be written" },
    { "BurnNoDisc",
        [](const Scratch& s) {
            return Burn(s, "media=none", { "--image", s.Write("a.iso", Pattern(4096)) });
        },
        1, "sorvan: could not read the disc information: " },
    { "MasterLabelTooLong",
        [](const Scratch& s) {
            s.Write("src/a.txt", "a");
            return std::vector<std::string> { "master", "-o", "out.iso", "--label", std::string(40, 'L'), "src" };
        },
        2, "sorvan: the volume label is 40 characters; at most 32 fit in the image (--label)" },
    { "MasterYearAloneIsNoDate",
        [](const Scratch& s) {
            s.Write("src/a.txt", "a");
            return std::vector<std::string> { "master", "-o", "out.iso", "--creation-date", "2020", "src" };
        },
        2, "sorvan: invalid date \"2020\" for --creation-date" },
    { "MasterOutputIsASource",
        [](const Scratch& s) {
            s.Write("src/x.bin", "keep me");
            return std::vector<std::string> { "master", "-o", "src/x.bin", "src" };
        },
        1, "sorvan: the output '" },
    { "MasterOutputIsWriteProtected",
        [](const Scratch& s) {
            s.Write("src/a.txt", "a");
            EXPECT_EQ(chmod(s.Write("out.iso", "keep me").c_str(), 0444), 0);
            return std::vector<std::string> { "master", "-o", "out.iso", "src" };
        },
        1, "sorvan: '" },
    { "GrabTrackOutputIsWriteProtected",
        [](const Scratch& s) {
            s.Write("src.iso", Pattern(2048 * 20));
            EXPECT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-rom", "--from", s.Path("src.iso"), s.Path("disc.vdisc") }).exitCode, 0);
            EXPECT_EQ(chmod(s.Write("t.iso", "keep me").c_str(), 0444), 0);
            return std::vector<std::string> { "grab", "track", "-d", s.Device("media=cd-rom"), "1", "-o", "t.iso" };
        },
        1, "sorvan: 't.iso' exists and is write-protected, so it is not replaced" },
    { "MasterGraftOutOfTheImage",
        [](const Scratch& s) {
            return std::vector<std::string> { "master", "--list", "../up=" + s.Write("a.txt", "a") };
        },
        2, "sorvan: graft point \"../up=" },
    { "MasterJolietNameNotUtf8",
        [](const Scratch& s) {
            s.Write("src/caf\xE9.txt", "latin-1 name");
            return std::vector<std::string> { "master", "-o", "out.iso", "--joliet", "src" };
        },
        1, "sorvan: the name of '" },
    { "VdiscExportOntoItself",
        [](const Scratch& s) {
            EXPECT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-r", "--capacity", "1000", s.Path("d.vdisc") }).exitCode, 0);
            return std::vector<std::string> { "vdisc", "export", s.Path("d.vdisc"), "--iso", s.Path("d.vdisc") };
        },
        1, "sorvan: the output '" },
    { "VdiscExportCueOntoTheDisc",
        [](const Scratch& s) {
            EXPECT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-r", "--capacity", "1000", s.Path("d.vdisc") }).exitCode, 0);
            EXPECT_EQ(symlink("d.vdisc", s.Path("d.bin").c_str()), 0);
            return std::vector<std::string> { "vdisc", "export", s.Path("d.vdisc"), "--cue", s.Path("d.cue") };
        },
        1, "sorvan: the output '" },
    { "VdiscExportOfABlankDiscLeavesNothing",
        [](const Scratch& s) {
            EXPECT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-r", "--capacity", "1000", s.Path("d.vdisc") }).exitCode, 0);
            return std::vector<std::string> { "vdisc", "export", s.Path("d.vdisc"), "--iso", s.Path("out.iso") };
        },
        1, "sorvan: " },
    { "VdiscNewFromFifo",
        [](const Scratch& s) {
            EXPECT_EQ(mkfifo(s.Path("pipe").c_str(), 0600), 0);
            return std::vector<std::string> { "vdisc", "new", "--media", "cd-rom", "--from", s.Path("pipe"), s.Path("d.vdisc") };
        },
        1, "sorvan: '" },
};

INSTANTIATE_TEST_SUITE_P(Cli, Failures, ::testing::ValuesIn(kFailures), [](const auto& info) { return std::string(info.param.name); });

TEST(CliOutputs, AnOutputThatIsAnInputIsLeftWhole)
{
    Scratch s;
    s.Write("src/x.bin", "keep me");
    EXPECT_EQ(Sorvan({ "master", "-o", "src/x.bin", "src" }, InDir(s.Dir())).exitCode, 1);
    EXPECT_EQ(s.Read("src/x.bin"), "keep me");
    ASSERT_EQ(Sorvan({ "vdisc", "new", "--media", "cd-r", "--capacity", "1000", s.Path("d.vdisc") }).exitCode, 0);
    const std::string disc = s.Read("d.vdisc");
    EXPECT_EQ(Sorvan({ "vdisc", "export", s.Path("d.vdisc"), "--iso", s.Path("d.vdisc") }).exitCode, 1);
    EXPECT_EQ(s.Read("d.vdisc"), disc);
}

// A write-protected image is neither replaced nor written into; once
// writable it is replaced.
TEST(CliOutputs, AWriteProtectedOutputIsLeftWhole)
{
    Scratch s;
    s.Write("src/a.txt", "a");
    ASSERT_EQ(chmod(s.Write("out.iso", "keep me").c_str(), 0444), 0);
    const ToolRun refused = Sorvan({ "master", "-o", "out.iso", "src" }, InDir(s.Dir()));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.FirstErrorLine(),
        "sorvan: '" + s.Path("out.iso") + "' exists and is write-protected, so it is not replaced: make it writable or name another file")
        << refused.err;
    EXPECT_EQ(s.Read("out.iso"), "keep me");
    EXPECT_TRUE(s.Leftovers().empty());
    ASSERT_EQ(chmod(s.Path("out.iso").c_str(), 0644), 0);
    const ToolRun run = Sorvan({ "master", "-o", "out.iso", "src" }, InDir(s.Dir()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(s.Read("out.iso").size(), 16u * 2048);
}

TEST(CliOutputs, AFailedMasterKeepsTheOldImageAndLeavesNoPartialOne)
{
    Scratch s;
    s.Write("old.iso", "the old image");
    s.Write("src/caf\xE9.txt", "x");
    const ToolRun run = Sorvan({ "master", "-o", "old.iso", "--joliet", "src" }, InDir(s.Dir()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(s.Read("old.iso"), "the old image");
    EXPECT_TRUE(s.Leftovers().empty());
    // Without Joliet the name is bytes, and the image replaces the old one.
    const ToolRun plain = Sorvan({ "master", "-o", "old.iso", "src" }, InDir(s.Dir()));
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_GT(s.Read("old.iso").size(), 16u * 2048);
    EXPECT_TRUE(s.Leftovers().empty());
}

// A run killed before it moved its outputs into place leaves its staging
// directory: the next run writing beside it removes it when it is stale
// (its owner's lock free, or an hour old without one) and keeps a live
// one, a young one and anything not named as ours.
TEST(CliOutputs, StagingLeftByAKilledRunIsRemovedAndALiveOneKept)
{
    Scratch s;
    s.Write("src/a.txt", "a");
    auto stage = [&](const std::string& name, bool lockFile, int ageSeconds) {
        const std::string dir = s.Path(name);
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
        s.Write(name + "/out.iso", std::string(100000, 'x'));
        if (lockFile)
            s.Write(name + "/.lock", "");
        const struct timeval old[2] = { { time(nullptr) - ageSeconds, 0 }, { time(nullptr) - ageSeconds, 0 } };
        EXPECT_EQ(utimes(dir.c_str(), old), 0);
        return dir;
    };
    stage(".sorvan-out.iso-Ab12Cd", true, 120);     // killed: its lock is free
    stage(".sorvan-other.iso-Zz99Yy", false, 7200); // an older version's, two hours old
    stage(".sorvan-out.iso-Young1", false, 120);    // no lock and young: perhaps being made
    const std::string live = stage(".sorvan-out.iso-Live42", true, 7200);
    stage(".sorvan-keep", false, 7200); // not a staging name
    s.Write(".sorvan-file.iso-Qq11Ww", "a file, not a directory");
    const int held = open((live + "/.lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "the live run's lock";

    const ToolRun run = Sorvan({ "master", "-o", "out.iso", "src" }, InDir(s.Dir()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    close(held);
    auto exists = [&](const std::string& name) { return access(s.Path(name).c_str(), F_OK) == 0; };
    EXPECT_FALSE(exists(".sorvan-out.iso-Ab12Cd"));
    EXPECT_FALSE(exists(".sorvan-other.iso-Zz99Yy"));
    EXPECT_TRUE(exists(".sorvan-out.iso-Young1"));
    EXPECT_TRUE(exists(".sorvan-out.iso-Live42/out.iso"));
    EXPECT_TRUE(exists(".sorvan-keep/out.iso"));
    EXPECT_TRUE(exists(".sorvan-file.iso-Qq11Ww"));
    EXPECT_GT(s.Read("out.iso").size(), 16u * 2048);
}

TEST(CliJson, ErrorsAreOneJsonObjectOnStandardOutput)
{
    Scratch s;
    const ToolRun run = Sorvan({ "toc", "--json", "-d", s.Device("media=cd-r") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("{\"error\": {\"message\": \"the disc is blank: it has no table of contents yet\", \"exitCode\": 1, "
                            "\"status\": 8, \"statusName\": \"EN_SCSI_COMMAND_FAILED\", \"libraryText\": ",
                  0),
        0u)
        << run.out;
    EXPECT_NE(run.out.find("\"sense\": {\"key\": 5, "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.FirstErrorLine(), "sorvan: the disc is blank: it has no table of contents yet");
    // A usage error under --json is one too.
    const ToolRun usage = Sorvan({ "burn", "--json", "-d", s.Device("media=cd-r") });
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.out.rfind("{\"error\": {\"message\": ", 0), 0u) << usage.out;
    // --verbose adds the bytes of the failed command.
    const ToolRun verbose = Sorvan({ "--verbose", "toc", "-d", s.Device("media=cd-r") });
    EXPECT_NE(verbose.err.find("\n  CDB: 43 "), std::string::npos) << verbose.err;
}

// --verbose shows every command sent, with its status and sense by name;
// without it the library says nothing of them.
TEST(CliVerbose, EveryCommandSentIsShown)
{
    Scratch s;
    const ToolRun verbose = Sorvan({ "--verbose", "toc", "-d", s.Device("media=cd-r") });
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_NE(verbose.err.find("command 0:0: 12 00 00 00 60 00 -> GOOD (00)\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("command 0:0: 43 02 02 00 00 00 00 40 00 00 -> CHECK CONDITION, sense 5/24/00 (ILLEGAL REQUEST)\n"),
        std::string::npos)
        << verbose.err;
    // The sentence for people still comes first among the failure's lines.
    EXPECT_EQ(verbose.FirstErrorLine(), "sorvan: the disc is blank: it has no table of contents yet");
    const ToolRun plain = Sorvan({ "toc", "-d", s.Device("media=cd-r") });
    EXPECT_EQ(plain.err.find("command 0:0:"), std::string::npos) << plain.err;
}

TEST(CliMaster, ADirectoryGivesItsContentsAndGraftPointsPlaceSources)
{
    Scratch s;
    s.Write("src/a.txt", "aa");
    s.Write("src/sub/b.txt", "bbb");
    s.Write("notes.txt", "nnnn");
    const ToolRun run
        = Sorvan({ "master", "--list", "src", "docs/readme.txt=notes.txt", "more/=notes.txt", "tree/=src/sub" }, InDir(s.Dir()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
        "A.TXT;1          a.txt;1                                             2\n"
        "SUB              sub                                                 3 (dir)\n"
        "  B.TXT;1          b.txt;1                                             3\n"
        "DOCS             docs                                                4 (dir)\n"
        "  README.TXT;1     readme.txt;1                                        4\n"
        "MORE             more                                                4 (dir)\n"
        "  NOTES.TXT;1      notes.txt;1                                         4\n"
        "TREE             tree                                                3 (dir)\n"
        "  B.TXT;1          b.txt;1                                             3\n");
}

TEST(CliMaster, LinksStandingInTheDirectoryAreLeftOutUnlessFollowed)
{
    Scratch s;
    s.Write("src/a.txt", "aa");
    s.Write("elsewhere/far.txt", "fff");
    s.Write("notes.txt", "nnnn");
    ASSERT_EQ(symlink("../elsewhere", s.Path("src/dir-link").c_str()), 0);
    ASSERT_EQ(symlink("../notes.txt", s.Path("src/file-link").c_str()), 0);
    ASSERT_EQ(symlink(".", s.Path("src/self").c_str()), 0);

    const ToolRun plain = Sorvan({ "master", "--list", "src" }, InDir(s.Dir()));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "A.TXT;1          a.txt;1                                             2\n");
    EXPECT_NE(plain.err.find("skipped 3 entries:\n  src/dir-link\n  src/file-link\n  src/self\n"), std::string::npos) << plain.err;

    const ToolRun json = Sorvan({ "master", "--json", "-o", "out.iso", "src" }, InDir(s.Dir()));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"skipped\": [\"src/dir-link\", \"src/file-link\", \"src/self\"]}"), std::string::npos) << json.out;

    // Followed, each is taken as what it leads to; the link back to the
    // directory given is one to a directory being walked, left out (its
    // files would be in the image twice), at the top and deeper down.
    s.Write("src/sub/b.txt", "b");
    ASSERT_EQ(symlink("..", s.Path("src/sub/up").c_str()), 0);
    const ToolRun followed = Sorvan({ "master", "--list", "--follow-links", "src" }, InDir(s.Dir()));
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_NE(followed.out.find("FAR.TXT;1"), std::string::npos) << followed.out;
    EXPECT_NE(followed.out.find(" file-link;1 "), std::string::npos) << followed.out;
    EXPECT_EQ(followed.out.find("SELF "), std::string::npos) << followed.out;
    EXPECT_EQ(followed.out.find("UP "), std::string::npos) << followed.out;
    size_t copies = 0;
    for (size_t at = followed.out.find("A.TXT;1"); at != std::string::npos; at = followed.out.find("A.TXT;1", at + 1))
        ++copies;
    EXPECT_EQ(copies, 1u) << followed.out;
    EXPECT_NE(followed.err.find("skipped 2 entries:\n  src/self\n  src/sub/up\n"), std::string::npos) << followed.err;
}

TEST(CliMaster, ControlCharactersInNamesAreEscaped)
{
    Scratch s;
    s.Write("src/bad\x1B[31mname", "x");
    const ToolRun run = Sorvan({ "master", "--list", "src" }, InDir(s.Dir()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("bad\\x1B[31mname"), std::string::npos) << run.out;
}

TEST(CliMaster, LockFilesBeyondTheDescriptorLimitSaysWhichLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own (it checks
    // memory through a pipe): at the limit it reports errors of its own.
    GTEST_SKIP() << "not under the sanitizers: they need descriptors at the limit";
#endif
    Scratch s;
    for (int i = 0; i < 80; ++i)
        s.Write("src/f" + std::to_string(i), "x");
    Options options = InDir(s.Dir());
    options.openFileLimit = 40;
    const ToolRun run = Sorvan({ "master", "-o", "out.iso", "--lock-files", "src" }, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.FirstErrorLine().substr(0, 43), "sorvan: too many files open at once: --lock") << run.err;
    EXPECT_NE(run.FirstErrorLine().find("may open 40 files"), std::string::npos) << run.err;
    EXPECT_TRUE(s.Leftovers().empty());
}

// --- burns -------------------------------------------------------------------

TEST(CliBurn, NotesBeforeTheBurnAndJsonAfterIt)
{
    Scratch s;
    const std::string image = s.Write("odd.iso", Pattern(2048 * 30 + 100));
    const ToolRun run = Sorvan({ "burn", "--json", "-d", s.Device("media=cd-r"), "--image", image, "--speed", "8x", "--eject" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("note: the track is 61540 bytes, not a whole number of 2048-byte sectors: the last sector is padded "
                           "with 1948 zero bytes\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("write speed: 8x (1411 kB/s)\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind("{\"status\": \"ok\", \"testWrite\": false, \"sectors\": ", 0), 0u) << run.out;
    EXPECT_NE(
        run.out.find("\"sessionClosed\": true, \"appendable\": false, \"ejected\": true, \"discType\": \"CD-R\"}\n"), std::string::npos)
        << run.out;
}

TEST(CliBurn, ShortAudioIsWarnedAbout)
{
    Scratch s;
    std::string wave = "RIFF" + std::string("\x24\x10\x00\x00", 4) + "WAVEfmt "
        + std::string("\x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 20) + "data" + std::string("\x00\x10\x00\x00", 4)
        + std::string(4096, '\0');
    const ToolRun run = Sorvan({ "burn", "-d", s.Device("media=cd-r"), "--image", s.Write("short.wav", wave) });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: the audio track is shorter than 4 seconds"), std::string::npos) << run.err;
}

TEST(CliBurn, MultisessionFindsTheNextWritableAddressAndSingleSessionCloses)
{
    Scratch s;
    s.Write("one/a.txt", Pattern(5000));
    s.Write("two/b.txt", Pattern(7000));
    const std::string device = s.Device("media=cd-r");
    const ToolRun first = Sorvan({ "burn", "-d", device, "--tree", s.Path("one"), "--multisession" });
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("session closed, disc appendable."), std::string::npos) << first.out;
    const ToolRun second = Sorvan({ "burn", "-d", device, "--tree", s.Path("two") });
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The second image starts where the second session does: never asked for.
    EXPECT_NE(second.err.find("mastering the image to start at block 11"), std::string::npos) << second.err;
    const ToolRun toc = Sorvan({ "toc", "--json", "-d", device });
    EXPECT_NE(toc.out.find("\"sessions\": 2, \"tracks\": 2"), std::string::npos) << toc.out;
    const ToolRun closed = Sorvan({ "burn", "-d", device, "--tree", s.Path("two") });
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.FirstErrorLine(), "sorvan: the disc is closed: nothing more can be written");
}

// A tree burnt is mastered as master does it: links met inside a
// directory are left out and listed unless followed, and entries skipped
// with --continue-on-error are listed too, never dropped in silence.
TEST(CliBurn, TreeLeavesOutLinksAndListsWhatItSkipped)
{
    Scratch s;
    s.Write("src/a.txt", "aa");
    s.Write("src/sub/" + std::string(140, 'n'), "x");
    s.Write("elsewhere/far.txt", Pattern(20000));
    ASSERT_EQ(symlink("../elsewhere", s.Path("src/dir-link").c_str()), 0);

    const ToolRun plain
        = Sorvan({ "burn", "-d", s.Device("media=cd-r"), "--tree", s.Path("src"), "--joliet", "--continue-on-error", "--json" });
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string listed
        = "skipped 2 entries:\n  " + s.Path("src/dir-link") + "\n  " + s.Path("src/sub/" + std::string(140, 'n')) + "\n";
    EXPECT_NE(plain.err.find(listed), std::string::npos) << plain.err;
    EXPECT_NE(plain.out.find("\"skipped\": [\"" + s.Path("src/dir-link") + "\", \""), std::string::npos) << plain.out;

    // Followed, the link's directory is burnt too: its file adds sectors.
    ASSERT_EQ(unlink(s.Path("disc.vdisc").c_str()), 0);
    const ToolRun followed = Sorvan(
        { "burn", "-d", s.Device("media=cd-r"), "--tree", s.Path("src"), "--joliet", "--continue-on-error", "--follow-links", "--json" });
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_NE(followed.err.find("skipped 1 entries:\n  " + s.Path("src/sub/" + std::string(140, 'n')) + "\n"), std::string::npos)
        << followed.err;
    auto sectors = [](const std::string& json) {
        const std::string key = "\"sectors\": ";
        const size_t at = json.find(key);
        return at == std::string::npos ? -1 : std::stol(json.substr(at + key.size()));
    };
    EXPECT_GE(sectors(followed.out), sectors(plain.out) + 10) << plain.out << followed.out;
}

TEST(CliBurn, OverwritableMediaSayTheyCannotStayAppendable)
{
    Scratch s;
    // Said even when the burn is refused for another reason (here before
    // the drive would spend seconds formatting the disc).
    const ToolRun run = Sorvan({ "burn", "-d", s.Device("media=dvd+rw&capacity=2000"), "--image", s.Write("a.iso", Pattern(2048 * 16)),
        "--multisession", "--test" });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.FirstErrorLine(), "sorvan: a DVD+RW cannot be test-written: leave out --test to burn for real");
    EXPECT_NE(run.err.find("note: a DVD+RW has no sessions and cannot stay appendable"), std::string::npos) << run.err;
}

struct SignalCase {
    const char* name;
    int signalNumber;
    int count;
    int exitCode;
    const char* says;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> { };

// A signal while the track is written cancels the burn through the
// library and the tool exits as the signal would have ended it (128 + its
// number); a second one ends the process the way the signal does.
TEST_P(Signals, CancelTheBurn)
{
    const SignalCase& c = GetParam();
    Scratch s;
    const std::string image = s.Write("big.iso", Pattern(70u << 20));
    Options options = InDir(s.Dir());
    options.signalAfter = "\nwriting\n";
    options.signalNumber = c.signalNumber;
    options.signalCount = c.count;
    const ToolRun run = Sorvan({ "burn", "-d", s.Device("media=cd-r&wspeed=1200"), "--image", image }, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, Signals,
    ::testing::Values(SignalCase { "Terminate", SIGTERM, 1, 128 + SIGTERM, "sorvan: the burn was cancelled" },
        SignalCase { "Interrupt", SIGINT, 1, 128 + SIGINT, "sorvan: the burn was cancelled" },
        SignalCase { "SecondInterruptEndsTheProcess", SIGINT, 2, 128 + SIGINT, "cancelling" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
