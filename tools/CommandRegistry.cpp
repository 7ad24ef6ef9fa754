#include "CommandRegistry.h"

#include <cstdlib>

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "JsonText.h"

namespace sorvancli {
namespace {

struct Registration {
    std::string name;
    CommandInstaller installer;
};

// Function-local so that registrars in any translation unit find it built.
std::vector<Registration>& Registrations()
{
    static std::vector<Registration> registrations;
    return registrations;
}

int g_exitCode = ExitSuccess;
bool g_json = false;
bool g_verbose = false;

} // namespace

CommandRegistrar::CommandRegistrar(const char* name, CommandInstaller installer)
{
    Registrations().push_back({ name, std::move(installer) });
}

void InstallCommands(CLI::App& app)
{
    std::vector<Registration> sorted = Registrations();
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const Registration& a, const Registration& b) { return a.name < b.name; });
    for (const Registration& registration : sorted)
        registration.installer(app);
}

void OnRun(CLI::App* command, std::function<int()> handler)
{
    command->callback([command, handler = std::move(handler)] {
        const CLI::Option* json = command->get_option_no_throw("--json");
        g_json = json && json->count() > 0;
        for (const CLI::App* app = command; app; app = app->get_parent()) {
            const CLI::Option* verbose = app->get_option_no_throw("--verbose");
            if (verbose && verbose->count() > 0)
                g_verbose = true;
        }
        // The library reports every command it sends (CDB, status, sense)
        // on its debug output.
        if (g_verbose)
            setenv("SORVAN_DEBUG", "1", 1);
        g_exitCode = handler();
    });
}

int CommandExitCode() { return g_exitCode; }

CLI::Option* AddJsonFlag(CLI::App* command, bool* value)
{
    return command->add_flag("--json", *value, "Print the result, or the failure, as JSON on standard output");
}

bool JsonRequested() { return g_json; }
bool VerboseRequested() { return g_verbose; }
void SetJsonRequested(bool json) { g_json = json; }
void SetVerboseRequested(bool verbose) { g_verbose = verbose; }

void ReportFailure(const CommandFailure& failure)
{
    std::cout.flush();
    std::cerr << "sorvan: " << failure.what() << "\n";
    for (const std::string& line : failure.Details())
        std::cerr << "  " << line << "\n";
    if (!g_json)
        return;
    std::string details = "[";
    for (size_t i = 0; i < failure.Details().size(); ++i)
        details += (i ? ", " : "") + JsonQuoted(failure.Details()[i]);
    details += "]";
    std::cout << "{\"error\": {\"message\": " << JsonQuoted(failure.what()) << ", \"exitCode\": " << failure.ExitCode()
              << (failure.JsonMembers().empty() ? "" : ", ") << failure.JsonMembers() << ", \"details\": " << details << "}}\n";
    std::cout.flush();
}

} // namespace sorvancli
