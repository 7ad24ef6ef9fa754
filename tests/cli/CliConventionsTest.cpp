// The conventions every command of the tool shares, run as a user runs it:
// global options before or after the command, the default drive, a
// mistyped command, one JSON document with --json, -q, exit statuses.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

using sorvantest::RunTool;
using sorvantest::ToolRun;

// The environment of one run; "@DIR@" stands for the scratch directory.
struct Environment {
    const char* devices = nullptr; // SORVAN_DEVICES, unset when null
    const char* device = nullptr;  // SORVAN_DEVICE, unset when null
    const char* config = nullptr;  // the text of $XDG_CONFIG_HOME/sorvan/config when set
};

struct ConventionCase {
    const char* name;
    std::vector<std::string> args;
    Environment environment;
    int exitCode;
    const char* errSays; // found in standard error ("" when it must be empty)
    // Compared as a prefix of standard output, so "" accepts whatever was printed.
    const char* outStarts;
};

void PrintTo(const ConventionCase& c, std::ostream* os) { *os << c.name; }

class Conventions : public sorvantest::ToolTest, public ::testing::WithParamInterface<ConventionCase> {
protected:
    Conventions()
        : ToolTest("sorvan-cli-conventions")
    {
    }
    // Run sets these for the whole test process, so they are cleared here lest a later test
    // inherit them.
    ~Conventions() override
    {
        unsetenv("SORVAN_DEVICE");
        unsetenv("XDG_CONFIG_HOME");
    }
    // Replaces one marker per pass until none is left, so both paths in kTwo are filled in. Each
    // search restarts at the beginning, which means the scratch path must not itself contain the
    // marker, or the loop would not end.
    std::string Expand(std::string text) const
    {
        for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
            text.replace(at, 5, scratch.Root());
        return text;
    }
    // Sets the variables in the test's own process for the tool to inherit, and expands the marker
    // in the arguments as well as in the environment.
    ToolRun Run(const std::vector<std::string>& args, const Environment& environment)
    {
        // A null leaves SORVAN_DEVICES as it stands, and Quiet relies on that: it sets the
        // variable itself and then passes an empty Environment. An empty string is not null and
        // does set it, as in NoDriveAtAll.
        if (environment.devices)
            setenv("SORVAN_DEVICES", Expand(environment.devices).c_str(), 1);
        if (environment.device)
            setenv("SORVAN_DEVICE", Expand(environment.device).c_str(), 1);
        else
            unsetenv("SORVAN_DEVICE");
        // Never the configuration of the user running the tests.
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        // The file lies below the XDG_CONFIG_HOME set above, so the tool finds it as a user's own.
        // A null writes nothing, and leaves a file from an earlier run of the same test in place.
        if (environment.config)
            scratch.WriteText("config/sorvan/config", Expand(environment.config));
        std::vector<std::string> expanded;
        for (const std::string& a : args)
            expanded.push_back(Expand(a));
        return RunTool(SORVAN_CLI_PATH, expanded, { "/dev/null", nullptr, {}, {} });
    }
};

TEST_P(Conventions, SayWhatTheyShould)
{
    const ConventionCase& c = GetParam();
    const ToolRun run = Run(c.args, c.environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.errSays)
        EXPECT_NE(run.err.find(c.errSays), std::string::npos) << run.err;
    else
        EXPECT_EQ(run.err, "");
    // substr stops at the end of the output, so output shorter than the expected start fails the
    // comparison instead of throwing.
    EXPECT_EQ(run.out.substr(0, std::string(c.outStarts).size()), c.outStarts) << run.out;
}

constexpr const char* kOne = "virtual:@DIR@/a.vdisc?media=cd-r";
// The semicolon separates two drives, which the tool numbers 0:0 and 1:0 in the messages expected
// below.
constexpr const char* kTwo = "virtual:@DIR@/a.vdisc?media=cd-r;virtual:@DIR@/b.vdisc?media=dvd-r";

// Environment members left out are null, so { kOne } gives only the drive list and { nullptr, kOne
// } only the default drive. Status 2 goes with a command line or configuration that cannot be
// acted on, 1 with a command that failed. In DashDBeforeTheDefault, 7:0 is neither of the two
// drives, so success shows that -d won.
const ConventionCase kCases[] = {
    { "MistypedCommand", { "bur", "-d", "0:0" }, {}, 2, "sorvan: there is no command \"bur\"; did you mean `burn`?\n", "" },
    { "MistypedSubcommand", { "grab", "trak", "1" }, {}, 2, "sorvan: there is no command \"grab trak\"; did you mean `grab track`?\n", "" },
    { "UnknownCommandAsJson", { "--json", "frobnicate" }, {}, 2, "there is no command \"frobnicate\"",
        "{\"error\": {\"message\": \"there is no command \\\"frobnicate\\\" (sorvan --help lists the commands)\", \"exitCode\": 2" },
    { "JsonBeforeTheCommand", { "--json", "devices" }, { kOne }, 0, "", "[\n  {\"address\": \"0:0\"" },
    // A command that prints no JSON of its own: its output as one document.
    { "JsonOfACommandWithoutItsOwn", { "--json", "vdisc", "new", "--media", "cd-r", "@DIR@/n.vdisc" }, {}, 0, "",
        "{\"exitCode\": 0, \"output\": [" },
    { "JsonBeforeAndAfterTheCommand", { "--json", "version", "--json" }, {}, 0, "", "{\"tool\": \"" },
    { "JsonAfterTheCommand", { "version", "--json" }, {}, 0, "", "{\"tool\": \"" },
    { "JsonOfAFailureBeforeTheCommand", { "--json", "toc" }, { kOne }, 1, "sorvan: ", "{\"error\": {\"message\": " },
    { "TheOnlyDriveIsTheDefault", { "disc-info" }, { kOne }, 0, "", "Disc " },
    { "TwoDrivesNeedDashD", { "disc-info" }, { kTwo }, 2,
        "sorvan: no drive was given and 2 were found (0:0, 1:0): name one with -d, or set SORVAN_DEVICE", "" },
    { "NoDriveAtAll", { "disc-info" }, { "" }, 2, "sorvan: no drive was given and none was found: name one with -d DEV", "" },
    { "DefaultFromTheEnvironment", { "disc-info" }, { nullptr, kOne }, 0, "", "Disc " },
    { "DefaultFromTheEnvironmentBeforeTheOnlyDrive", { "disc-info" }, { kTwo, "1:0" }, 0, "", "Disc " },
    { "DefaultFromTheConfigFile", { "disc-info" }, { kTwo, nullptr, "# the DVD writer\ndevice = 1:0\n" }, 0, "", "Disc " },
    { "DashDBeforeTheDefault", { "disc-info", "-d", "0:0" }, { kTwo, "7:0" }, 0, "", "Disc " },
    { "ABadConfigFile", { "disc-info" }, { kTwo, nullptr, "drive = 1:0\n" }, 2,
        "/config/sorvan/config cannot be used: line 1 \"drive = 1:0\" is not a setting this version knows", "" },
    { "APortWithoutADrive", { "toc", "-d", "5:0" }, { kTwo }, 1,
        "sorvan: there is no drive at 5:0: the drives found are at 0:0, 1:0 (sorvan devices lists them)\n", "" },
    { "APortWithoutADriveBesideTheOnlyOne", { "toc", "-d", "1:0" }, { kOne }, 1,
        "sorvan: there is no drive at 1:0: the one drive found is at 0:0 (sorvan devices lists it)\n", "" },
};

// gtest builds each test's name from this string, so the case names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, Conventions, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// Borrows Run and Expand for a plain TEST_F. No parameter is supplied to such a test, so GetParam
// must not be called in it.
class Quiet : public Conventions { };

// -q leaves standard error to failures and warnings, before or after the
// command's name; the same burn says what it does without it.
TEST_F(Quiet, KeepsProgressAndNotesOffStandardErrorButNotFailures)
{
    setenv("SORVAN_DEVICES", Expand("virtual:@DIR@/a.vdisc?media=cd-r&wspeed=unlimited").c_str(), 1);
    const std::string image = Write("a.iso", Pattern(300 * 2048, 1));
    // The control run: unless the same burn writes something to standard error here, the empty
    // standard error of the quiet runs would prove nothing.
    const ToolRun loud = Run({ "burn", "--image", image, "--test" }, {});
    EXPECT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_NE(loud.err, "");
    for (const auto& args : { std::vector<std::string> { "-q", "burn", "--image", image, "--test" },
             std::vector<std::string> { "burn", "--image", image, "--test", "--quiet" } }) {
        const ToolRun quiet = Run(args, {});
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }
    // This image was never written, so the burn must fail, and the message must survive -q.
    const ToolRun failed = Run({ "-q", "burn", "--image", Path("missing.iso") }, {});
    EXPECT_EQ(failed.exitCode, 1);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix.
    EXPECT_EQ(failed.err.rfind("sorvan: ", 0), 0u) << failed.err;
}

} // namespace

namespace {

// A JSON text's syntax, strictly: one value and nothing after it but
// white space.
class JsonSyntax {
public:
    explicit JsonSyntax(const std::string& text)
        : m_text(text)
    {
    }
    // All the readers share the cursor m_at and leave it just past what they accepted. It is not
    // rewound, so an object can check its text only once; after a false its position means
    // nothing.
    bool Valid()
    {
        Space();
        if (!Value())
            return false;
        Space();
        return m_at == m_text.size();
    }

private:
    // Chooses the reader by the first character. Value and Members call each other for nested
    // values, so the depth of the text becomes the depth of the call stack.
    bool Value()
    {
        Space();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
            return Members('}', true);
        if (c == '[')
            return Members(']', false);
        if (c == '"')
            return String();
        // Only the word's own letters are consumed: in "truex" the x remains, and the caller
        // rejects it for being neither a comma, a closing bracket nor the end.
        for (const char* word : { "true", "false", "null" })
            if (m_text.compare(m_at, strlen(word), word) == 0) {
                m_at += strlen(word);
                return true;
            }
        const size_t start = m_at;
        if (m_text[m_at] == '-')
            ++m_at;
        while (m_at < m_text.size()
            && (isdigit(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'
                || m_text[m_at] == '+' || m_text[m_at] == '-'))
            ++m_at;
        // The run must end in a digit: "-12" passes, while "-" and "1e" fail. A character that
        // starts no value moves nothing, so m_at equals start and the first test fails before m_at
        // - 1 is read.
        return m_at > start && isdigit(static_cast<unsigned char>(m_text[m_at - 1]));
    }
    // Entered with the cursor on the opening bracket. An object and an array differ only in the
    // closing character and in whether a quoted name and a colon come before each value.
    bool Members(char close, bool named)
    {
        ++m_at;
        Space();
        // The empty list is accepted here because the loop below demands a value on each pass,
        // which is also what rejects the trailing comma in "[1,]".
        if (m_at < m_text.size() && m_text[m_at] == close) {
            ++m_at;
            return true;
        }
        for (;;) {
            Space();
            if (named) {
                if (m_at >= m_text.size() || m_text[m_at] != '"' || !String())
                    return false;
                Space();
                if (m_at >= m_text.size() || m_text[m_at++] != ':')
                    return false;
            }
            if (!Value())
                return false;
            Space();
            if (m_at >= m_text.size())
                return false;
            const char c = m_text[m_at++];
            if (c == close)
                return true;
            if (c != ',')
                return false;
        }
    }
    // Entered with the cursor on the opening quote; succeeds with it just past the closing one.
    bool String()
    {
        for (++m_at; m_at < m_text.size(); ++m_at) {
            // As a signed char, a UTF-8 byte of 0x80 or more would be negative and fail the
            // control character test below.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            // Steps over the escaped character, so the quote in \" does not end the string. A
            // backslash at the very end takes the cursor beyond the text, which ends the loop and
            // returns false.
            if (c == '\\')
                ++m_at;
        }
        return false;
    }
    void Space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\t' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // A reference, not a copy: the text must outlive the object, as run.out does in the tests.
    const std::string& m_text;
    size_t m_at = 0;
};

// The command paths "sorvan --help" and each command's --help list.
std::vector<std::vector<std::string>> CommandPaths()
{
    std::vector<std::vector<std::string>> paths;
    // A std::function captured by reference, because a lambda has no name of its own to call
    // itself by.
    std::function<void(const std::vector<std::string>&)> walk = [&](const std::vector<std::string>& path) {
        std::vector<std::string> args = path;
        args.push_back("--help");
        const ToolRun help = RunTool(SORVAN_CLI_PATH, args);
        const size_t at = help.out.find("\nSubcommands:\n");
        // No such heading means the path is a command to run, not a group. If even the top-level
        // help lacked it, the list would hold one empty path.
        if (at == std::string::npos) {
            paths.push_back(path);
            return;
        }
        // 14 is the length of the heading with both its newlines, so reading starts at the first
        // entry.
        std::istringstream lines(help.out.substr(at + 14));
        // The list ends at the first line not indented by two spaces, a blank one included.
        for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            std::vector<std::string> next = path;
            next.push_back(name);
            walk(next);
        }
    };
    walk({});
    return paths;
}

// Every command, given --json before or after its name and nothing else
// (no drive, no files), prints one JSON document on standard output:
// its result or its failure.
TEST(Json, EveryCommandPrintsOneJsonDocument)
{
    sorvantest::ScratchDir scratch("sorvan-cli-json");
    setenv("SORVAN_DEVICES", "", 1);
    setenv("XDG_CONFIG_HOME", scratch.Path("config").c_str(), 1);
    unsetenv("SORVAN_DEVICE");
    const std::vector<std::vector<std::string>> paths = CommandPaths();
    // Catches a change in the help's layout that would cut the walk short and leave the loop below
    // with little to check.
    ASSERT_GT(paths.size(), 20u);
    for (const auto& path : paths) {
        for (bool before : { true, false }) {
            std::vector<std::string> args = path;
            if (before)
                args.insert(args.begin(), "--json");
            else
                args.push_back("--json");
            sorvantest::ToolInput input;
            // Gives end of file at once, so a command that reads its input cannot wait on a
            // terminal.
            input.stdinFile = "/dev/null";
            // Anything a command writes under a relative name lands in the scratch directory.
            input.workingDirectory = scratch.Root();
            const ToolRun run = RunTool(SORVAN_CLI_PATH, args, input);
            std::string line;
            for (const std::string& a : args)
                line += " " + a;
            // The exit status is left unchecked, since a failure reported as JSON is as good here
            // as a result.
            EXPECT_TRUE(JsonSyntax(run.out).Valid()) << "sorvan" << line << ":\n" << run.out << run.err;
        }
    }
    unsetenv("XDG_CONFIG_HOME");
}

// master --list --json gives the tree as JSON, not the table.
TEST(Json, MasterListIsJson)
{
    sorvantest::ScratchDir scratch("sorvan-cli-json");
    scratch.WriteText("tree/a.txt", "a");
    scratch.WriteText("tree/sub/b.txt", "bb");
    const ToolRun run = RunTool(SORVAN_CLI_PATH, { "master", "--list", "--json", scratch.Path("tree") });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(JsonSyntax(run.out).Valid()) << run.out;
    // The size is that of the single letter written to a.txt above.
    EXPECT_NE(run.out.find("\"joliet\": \"a.txt;1\", \"bytes\": 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"entries\": [{\"iso9660\": \"B.TXT;1\""), std::string::npos) << run.out;
}

} // namespace

namespace {

// The speed the drive took is read back and said beside the one asked: a
// virtual CD-R writes at 40x at most. A grab's progress gives the x-factor
// and the time left.
TEST(Speeds, TheDriveTookIsSaidBesideTheAsked)
{
    sorvantest::ScratchDir scratch("sorvan-cli-speeds");
    scratch.Write("d.iso", std::vector<uint8_t>(600 * 2048, 0x33));
    setenv("SORVAN_DEVICES", ("virtual:" + scratch.Path("disc.vdisc") + "?media=cd-r&wspeed=unlimited").c_str(), 1);
    const ToolRun burn = RunTool(SORVAN_CLI_PATH, { "burn", "--image", scratch.Path("d.iso"), "--speed", "48x" });
    EXPECT_EQ(burn.exitCode, 0) << burn.err;
    // 1x is 75 sectors of 2352 bytes a second, or 176.4 kB/s: 40 times that is 7056, and 48 times
    // is 8467.2, shown as 8467.
    EXPECT_NE(burn.err.find("write speed: 40x (7056 kB/s), what the drive took for the 48x (8467 kB/s) asked\n"), std::string::npos)
        << burn.err;
    // 1411 kB/s is 8x (8 * 176.4 = 1411.2). No read speed is asked for, and the answer has to say
    // so.
    const ToolRun speed = RunTool(SORVAN_CLI_PATH, { "speed", "--write", "1411" });
    EXPECT_EQ(speed.out, "Speeds set: read 7056 kB/s (asked maximum), write 1411 kB/s.\n");

    // 300 kB/s: 146 sectors of 2048 bytes a second, 1.9 times the 75 of 1x.
    setenv("SORVAN_DEVICES", ("virtual:" + scratch.Path("disc.vdisc") + "?rspeed=300").c_str(), 1);
    // Reads back the disc burnt above, so the burn must come first. Its 600 sectors are 1,228,800
    // bytes, about four seconds' worth at 300 kB/s, which is why the time left is expected to
    // begin with 0:0.
    const ToolRun grab = RunTool(SORVAN_CLI_PATH, { "grab", "track", "1", "-o", scratch.Path("t1.iso") });
    EXPECT_EQ(grab.exitCode, 0) << grab.err;
    EXPECT_NE(grab.err.find(" sectors ("), std::string::npos) << grab.err;
    EXPECT_NE(grab.err.find("x, 0:0"), std::string::npos) << grab.err;
    EXPECT_NE(grab.err.find(" left\n"), std::string::npos) << grab.err;
    unsetenv("SORVAN_DEVICES");
}

} // namespace

namespace {

// A port nothing listens on: the first sentence says so, libiscsi's own
// text follows; a build without iSCSI says that instead.
TEST(Iscsi, ARefusedConnectionIsNamed)
{
    // The drive comes from the URL alone, whatever list an earlier test left behind.
    unsetenv("SORVAN_DEVICES");
    const ToolRun run = RunTool(SORVAN_CLI_PATH, { "toc", "-d", "iscsi://127.0.0.1:1/iqn.2026-12.org.sorvan.test:none/0" });
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Without a newline find returns npos, and substr then takes the whole text.
    const std::string first = run.err.substr(0, run.err.find('\n'));
    // Which message is right depends on how the tool was built, so either is accepted, but each
    // must match in full. The early return skips the check for libiscsi's text, which such a build
    // cannot give.
    if (first.find("built without libiscsi") != std::string::npos) {
        EXPECT_EQ(first, "sorvan: this build of sorvan cannot use iSCSI drives: it was built without libiscsi (libiscsi-dev)");
        return;
    }
    EXPECT_EQ(first,
        "sorvan: nothing accepts iSCSI connections at 127.0.0.1:1 (connection refused): check the address and the port "
        "(3260 unless the URL says otherwise)");
    EXPECT_NE(run.err.find("\n  libiscsi: "), std::string::npos) << run.err;
}

} // namespace
