#include "CommandRegistry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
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
    bool g_quiet = false;
    volatile std::sig_atomic_t g_signal = 0;
    // Standard error as it was before --quiet sent it to /dev/null.
    FILE* g_errors = nullptr;

    const char* const kJsonHelp = "Print the result, or the failure, as JSON on standard output";

    // The commands whose own output is JSON with --json.
    std::set<const CLI::App*>& JsonCommands()
    {
        static std::set<const CLI::App*> commands;
        return commands;
    }

    FILE* Errors() { return g_errors ? g_errors : stderr; }

    bool Given(const CLI::App* app, const char* name)
    {
        const CLI::Option* option = app->get_option_no_throw(name);
        return option && option->count() > 0;
    }

    bool GivenHereOrAbove(const CLI::App* command, const char* name)
    {
        for (const CLI::App* app = command; app; app = app->get_parent())
            if (Given(app, name))
                return true;
        return false;
    }

    void AddJsonWhereMissing(CLI::App* app)
    {
        for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) {
            // A command with a --json of its own prints JSON itself.
            if (sub->get_option_no_throw("--json"))
                JsonCommands().insert(sub);
            else
                sub->add_flag("--json")->description(kJsonHelp);
            AddJsonWhereMissing(sub);
        }
    }

    // Quiet: standard error goes to /dev/null for everything (the library's
    // notes too); failures and warnings go to the saved one.
    void BeQuiet()
    {
        if (g_errors)
            return;
        const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
#if defined(_WIN32)
        const int null = open("NUL", O_WRONLY);
#else
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
        if (saved < 0 || null < 0) {
            if (saved >= 0)
                close(saved);
            if (null >= 0)
                close(null);
            return;
        }
        std::fflush(stderr);
        std::cerr.flush();
        g_errors = fdopen(saved, "w");
        dup2(null, STDERR_FILENO);
        close(null);
    }

    std::string JsonLines(const std::string& text)
    {
        std::string json = "[";
        std::istringstream lines(text);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            json += (first ? "" : ", ") + JsonQuoted(line);
            first = false;
        }
        return json + "]";
    }

    // While it lives, standard output (std::cout and stdio alike) goes into a
    // file of its own, read back by Text().
    class CapturedOutput {
    public:
        CapturedOutput()
        {
            Flush();
            m_file = memfd_create("sorvan-output", MFD_CLOEXEC);
            m_saved = m_file < 0 ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
            if (m_saved >= 0)
                dup2(m_file, STDOUT_FILENO);
        }
        ~CapturedOutput()
        {
            Restore();
            if (m_file >= 0)
                close(m_file);
        }
        CapturedOutput(const CapturedOutput&) = delete;
        CapturedOutput& operator=(const CapturedOutput&) = delete;
        std::string Text()
        {
            Restore();
            std::string text;
            if (m_file < 0)
                return text;
            char buffer[4096];
            for (ssize_t n; (n = pread(m_file, buffer, sizeof buffer, off_t(text.size()))) > 0;)
                text.append(buffer, size_t(n));
            return text;
        }

    private:
        static void Flush()
        {
            std::cout.flush();
            std::fflush(stdout);
        }
        void Restore()
        {
            if (m_saved < 0)
                return;
            Flush();
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
            m_saved = -1;
        }

        int m_file = -1;
        int m_saved = -1;
    };

} // namespace

CommandRegistrar::CommandRegistrar(const char* name, CommandInstaller installer)
{
    Registrations().push_back({ name, std::move(installer) });
}

void InstallCommands(CLI::App& app)
{
    std::vector<Registration> sorted = Registrations();
    std::stable_sort(sorted.begin(), sorted.end(), [](const Registration& a, const Registration& b) { return a.name < b.name; });
    for (const Registration& registration : sorted)
        registration.installer(app);
    AddJsonWhereMissing(&app);
}

void OnRun(CLI::App* command, std::function<int()> handler)
{
    command->callback([command, handler = std::move(handler)] {
        g_json = GivenHereOrAbove(command, "--json");
        // "sorvan --json CMD": the command's own flag is set as if given.
        CLI::Option* own = command->get_option_no_throw("--json");
        if (g_json && own && own->count() == 0) {
            own->add_result("true");
            own->run_callback();
        }
        if (GivenHereOrAbove(command, "--verbose"))
            g_verbose = true;
        if (GivenHereOrAbove(command, "--quiet"))
            g_quiet = true;
        // The library reports every command it sends (CDB, status, sense)
        // on its debug output.
        if (g_verbose && !g_quiet)
            setenv("SORVAN_DEBUG", "1", 1);
        if (g_quiet)
            BeQuiet();
        if (!g_json || JsonCommands().count(command)) {
            g_exitCode = handler();
            return;
        }
        std::string text;
        {
            CapturedOutput captured;
            g_exitCode = handler();
            text = captured.Text();
        }
        std::cout << "{\"exitCode\": " << FinalExitCode(g_exitCode) << ", \"output\": " << JsonLines(text) << "}\n";
    });
}

int CommandExitCode() { return g_exitCode; }

CLI::Option* AddJsonFlag(CLI::App* command, bool* value)
{
    JsonCommands().insert(command);
    return command->add_flag("--json", *value, kJsonHelp);
}

void AddGlobalOptions(CLI::App& app)
{
    app.add_flag("--json")->description(kJsonHelp);
    app.add_flag("-q,--quiet")->description("Print nothing on standard error but failures and warnings (no progress, no notes)");
    app.add_flag("-v,--verbose")
        ->description("Show every drive command sent (CDB, status, sense), the library's steps and its own text "
                      "of a failure");
}

bool JsonRequested() { return g_json; }
bool VerboseRequested() { return g_verbose; }
bool QuietRequested() { return g_quiet; }
void SetJsonRequested(bool json) { g_json = json; }
void SetVerboseRequested(bool verbose) { g_verbose = verbose; }

namespace {
    std::string g_deviceArgument;
}

void SetDeviceArgument(const std::string& device) { g_deviceArgument = device; }

std::string DeviceArgumentWords()
{
    if (g_deviceArgument.empty())
        return std::string();
    const bool plain = g_deviceArgument.find_first_of(" '\"$&;|<>?*`\\") == std::string::npos;
    return " -d " + (plain ? g_deviceArgument : "'" + g_deviceArgument + "'");
}

void Warn(const std::string& text)
{
    std::cerr.flush();
    std::fprintf(Errors(), "sorvan: warning: %s\n", text.c_str());
    std::fflush(Errors());
}

void NoteInterruptSignal(int signal) { g_signal = signal; }
int InterruptSignal() { return g_signal; }
int FinalExitCode(int code) { return g_signal ? 128 + g_signal : code; }

void ReportFailure(const CommandFailure& failure)
{
    std::cout.flush();
    std::cerr.flush();
    std::string text = "sorvan: " + std::string(failure.what()) + "\n";
    for (const std::string& line : failure.Details())
        text += "  " + line + "\n";
    std::fputs(text.c_str(), Errors());
    std::fflush(Errors());
    if (!g_json)
        return;
    std::string details = "[";
    for (size_t i = 0; i < failure.Details().size(); ++i)
        details += (i ? ", " : "") + JsonQuoted(failure.Details()[i]);
    details += "]";
    std::cout << "{\"error\": {\"message\": " << JsonQuoted(failure.what()) << ", \"exitCode\": " << FinalExitCode(failure.ExitCode())
              << (failure.JsonMembers().empty() ? "" : ", ") << failure.JsonMembers() << ", \"details\": " << details << "}}\n";
    std::cout.flush();
}

} // namespace sorvancli
