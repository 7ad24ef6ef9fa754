#pragma once
// The manual and the shell completions, made from the commands' own CLI11
// definitions: whatever option a command is given appears in its page and
// its completion without anything else to edit. The prose around the
// options (environment, files, exit status, examples, device specs) is
// here once, also shown at the end of "sorvan --help".
//
//   sorvan --write-manual DIR   writes DIR/sorvan.1, DIR/sorvan-<command>.1
//                               for every command, DIR/sorvan-devices.7,
//                               DIR/sorvan.bash and DIR/_sorvan (zsh)

#include <string>

#include <CLI/CLI.hpp>

namespace sorvancli {

// The text at the end of "sorvan --help": environment and exit status.
std::string HelpFooter();

// Writes the pages and completions into directory (which must exist);
// false with *error set when a file cannot be written.
bool WriteManual(const CLI::App& app, const std::string& directory, const std::string& version, std::string* error);

// The pages and scripts themselves.
std::string MainPage(const CLI::App& app, const std::string& version);
std::string CommandPage(const CLI::App& command, const std::string& version);
std::string DevicesPage(const std::string& version);
std::string BashCompletion(const CLI::App& app);
std::string ZshCompletion(const CLI::App& app);

} // namespace sorvancli
