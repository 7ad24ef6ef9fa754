#pragma once
// A mistyped command name: "there is no command "bur"; did you mean `burn`?"

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace sorvancli {

// The known name nearest to word (an edit distance of at most a third of
// its length, at least 1, or word a prefix of it); empty when none is near.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// When the first word of the command line that is not an option is no
// command of app, the message that says so; else empty.
std::string UnknownCommandMessage(const CLI::App& app, int argc, char** argv);

} // namespace sorvancli
