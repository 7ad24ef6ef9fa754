// sorvan version: the tool's and the library's version.

#include <cstdio>
#include <iostream>

#include "CommandRegistry.h"
#include "sorvan.h"

namespace {

int RunVersion()
{
    char library[16];
    snprintf(library, sizeof(library), "0x%08X", static_cast<unsigned>(Sorvan_GetVersion()));
    if (sorvancli::JsonRequested()) {
        std::cout << "{\"tool\": \"" << SORVAN_TOOL_VERSION << "\", \"library\": \"" << library << "\"}\n";
        return sorvancli::ExitSuccess;
    }
    std::cout << "sorvan " << SORVAN_TOOL_VERSION << "\n"
              << "libsorvan " << library << "\n";
    return sorvancli::ExitSuccess;
}

const sorvancli::CommandRegistrar registrar("version", [](CLI::App& app) {
    CLI::App* version = app.add_subcommand("version", "Print the versions of the tool and of libsorvan");
    static bool json = false;
    sorvancli::AddJsonFlag(version, &json);
    sorvancli::OnRun(version, RunVersion);
});

} // namespace
