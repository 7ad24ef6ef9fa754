// The shell completions the build writes from the commands' definitions:
// bash's driven through its completion function as bash calls it (the
// words so far, the cursor's word), zsh's read by zsh.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

// Feeds the parameterized bash test: Complete turns the words into a script that sources the built
// completion and prints its answers, and the test looks for each expected or unwanted word among
// the printed lines. zsh's own completion file gets a separate test, which is skipped where zsh is
// not installed.
struct CompletionCase {
    const char* name;
    std::vector<std::string> words;   // the command line; the last is the word being completed
    std::vector<std::string> offered; // each among the answers
    std::vector<std::string> notOffered;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

// Single quotes stop bash from expanding anything in the word. A word holding a single quote would
// end the quoting early, so no case may use one.
std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// The words must not be empty, since the cursor's index below is size() - 1 and would wrap around.
std::vector<std::string> Complete(const std::vector<std::string>& words)
{
    std::string script = "source " + Quoted(std::string(SORVAN_MANUAL_DIR) + "/sorvan.bash") + "; COMP_WORDS=(";
    for (const std::string& w : words)
        script += " " + Quoted(w);
    // COMP_CWORD counts from zero: "sorvan", "grab", "" gives 2, the empty word, which its quotes
    // keep in the array. With no answers printf still writes one newline, so the result is then a
    // single empty string.
    script += " ); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _sorvan; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const sorvantest::ToolRun run = sorvantest::RunTool("/bin/bash", { "--norc", "-c", script });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> answers;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        answers.push_back(line);
    return answers;
}

class BashCompletion : public ::testing::TestWithParam<CompletionCase> { };

TEST_P(BashCompletion, OffersWhatTheCommandTakes)
{
    const CompletionCase& c = GetParam();
    const std::vector<std::string> answers = Complete(c.words);
    for (const std::string& word : c.offered)
        EXPECT_NE(std::find(answers.begin(), answers.end(), word), answers.end()) << word;
    for (const std::string& word : c.notOffered)
        EXPECT_EQ(std::find(answers.begin(), answers.end(), word), answers.end()) << word;
}

INSTANTIATE_TEST_SUITE_P(Cli, BashCompletion,
    ::testing::Values(CompletionCase { "Commands", { "sorvan", "b" }, { "burn", "blank", "bup" }, { "toc", "--image" } },
        CompletionCase { "GlobalOptions", { "sorvan", "--" }, { "--json", "--quiet", "--verbose", "--version" }, { "--image" } },
        CompletionCase { "OptionsOfTheCommand", { "sorvan", "burn", "--im" }, { "--image" }, { "--ignore-errors" } },
        CompletionCase { "OptionsAfterOthers", { "sorvan", "-v", "burn", "-d", "0:0", "--sp" }, { "--speed" }, {} },
        CompletionCase { "Subcommands", { "sorvan", "grab", "" }, { "track", "cd", "dvd" }, { "burn" } },
        CompletionCase { "OptionsOfASubcommand", { "sorvan", "grab", "track", "--ig" }, { "--ignore-errors" }, { "--image" } },
        CompletionCase { "AnOptionsValueIsAFile", { "sorvan", "burn", "--image", "/et" }, { "/etc" }, { "--image" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZshCompletion, IsReadByZsh)
{
    if (access("/usr/bin/zsh", X_OK) != 0 && access("/bin/zsh", X_OK) != 0)
        GTEST_SKIP() << "zsh is not installed";
    // With -n zsh parses the file without executing it, so this finds syntax errors but says
    // nothing of what is offered.
    const sorvantest::ToolRun run = sorvantest::RunTool(
        access("/usr/bin/zsh", X_OK) == 0 ? "/usr/bin/zsh" : "/bin/zsh", { "-n", std::string(SORVAN_MANUAL_DIR) + "/_sorvan" });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

} // namespace
