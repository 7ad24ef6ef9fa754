// sorvan: the command-line face of libsorvan. The commands themselves live
// in the tools/*Commands.cpp files (see CommandRegistry.h).

#include <cstring>
#include <iostream>

#include "CommandRegistry.h"
#include "JsonText.h"
#include "sorvan.h"

namespace {

bool ArgumentsHold(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("sorvan: CD/DVD recording, grabbing and mastering", "sorvan");
    // At most one command; none is reported after parsing, so that an
    // unknown word is named as such.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", SORVAN_TOOL_VERSION);
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show every drive command sent (CDB, status, sense) and the bytes of a failed one");
    // --verbose may also follow the command's name.
    app.fallthrough();
    sorvancli::InstallCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        if (ArgumentsHold(argc, argv, "--json"))
            std::cout << "{\"error\": {\"message\": " << JsonQuoted(e.what()) << ", \"exitCode\": " << sorvancli::ExitUsage
                      << ", \"usage\": true, \"details\": []}}\n";
        return sorvancli::ExitUsage;
    } catch (const sorvancli::CommandFailure& e) {
        sorvancli::ReportFailure(e);
        return e.ExitCode();
    }
    if (app.get_subcommands().empty()) {
        std::cerr << "A command is required\nRun with --help for more information.\n";
        return sorvancli::ExitUsage;
    }
    return sorvancli::CommandExitCode();
}
