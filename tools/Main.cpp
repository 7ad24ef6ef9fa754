// sorvan: the command-line face of libsorvan. The commands themselves live
// in the tools/*Commands.cpp files (see CommandRegistry.h).

#include <cstring>
#include <iostream>

#include "CommandRegistry.h"
#include "CommandSuggestion.h"
#include "JsonText.h"
#include "ManualPages.h"
#include "sorvan.h"

namespace {

bool ArgumentsHold(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
}

void PrintUsageJson(const std::string& message)
{
    std::cout << "{\"error\": {\"message\": " << JsonQuoted(message) << ", \"exitCode\": " << sorvancli::ExitUsage
              << ", \"usage\": true, \"details\": []}}\n";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("sorvan: CD/DVD recording, grabbing and mastering", "sorvan");
    // At most one command; none is reported after parsing, so that an
    // unknown word is named as such.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", SORVAN_TOOL_VERSION);
    sorvancli::AddGlobalOptions(app);
    // The global options may also follow the command's name.
    app.fallthrough();
    sorvancli::InstallCommands(app);
    app.footer(sorvancli::HelpFooter());
    // The build makes the manual and the completions from the definitions.
    if (argc == 3 && std::strcmp(argv[1], "--write-manual") == 0) {
        std::string error;
        if (!sorvancli::WriteManual(app, argv[2], SORVAN_TOOL_VERSION, &error)) {
            std::cerr << "sorvan: " << error << "\n";
            return sorvancli::ExitFailure;
        }
        return sorvancli::ExitSuccess;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A command name mistyped is said as such, with the likely one.
        const std::string unknown = sorvancli::UnknownCommandMessage(app, argc, argv);
        if (!unknown.empty())
            std::cerr << "sorvan: " << unknown << "\n";
        else
            app.exit(e);
        if (ArgumentsHold(argc, argv, "--json"))
            PrintUsageJson(unknown.empty() ? e.what() : unknown);
        return sorvancli::ExitUsage;
    } catch (const sorvancli::CommandFailure& e) {
        sorvancli::ReportFailure(e);
        return sorvancli::FinalExitCode(e.ExitCode());
    }
    if (app.get_subcommands().empty()) {
        std::cerr << "A command is required\nRun with --help for more information.\n";
        if (ArgumentsHold(argc, argv, "--json"))
            PrintUsageJson("A command is required");
        return sorvancli::ExitUsage;
    }
    return sorvancli::FinalExitCode(sorvancli::CommandExitCode());
}
