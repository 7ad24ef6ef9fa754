#pragma once
// The subcommands of the sorvan tool register themselves: no shared file
// lists them. To add commands, write a tools/XxxCommands.cpp (the build
// takes every tools/*.cpp) with one static registrar:
//
//     #include "CommandRegistry.h"
//
//     namespace {
//     int RunToc(const ...&) { ...; return 0; }
//
//     const sorvancli::CommandRegistrar registrar("toc", [](CLI::App& app) {
//         CLI::App* toc = app.add_subcommand("toc", "Print the table of contents");
//         auto* device = std::make_shared<std::string>() ...;   // options
//         sorvancli::AddDeviceOption(toc, ...);                   // DeviceArgument.h
//         sorvancli::OnRun(toc, [=] { return RunToc(...); });
//     });
//     }
//
// main() installs the registered commands in the order of their names, so
// --help lists them alphabetically, and runs the one chosen. A command's
// handler returns the exit code: 0 success, 1 failure; 2 is usage; 130 and
// 143 when Ctrl-C or SIGTERM cancelled it (InterruptCancels.h). It can
// also throw CommandFailure: main() prints its message, one plain sentence,
// as "sorvan: <message>" on stderr with its details indented below, and,
// when the command was given --json, the same as one JSON object on stdout
// ({"error": {...}}) before exiting with its code. Failures of library
// calls are described by ErrorDescription.h; a device handle for one
// command is a DeviceHandle (DeviceHandle.h), an image tree a TreeHandle
// (TreeHandle.h). Options bound to variables must outlive parsing: capture
// shared_ptrs or use statics.

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvancli {

enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(const std::string& message, int exitCode = ExitFailure)
        : std::runtime_error(message)
        , m_exitCode(exitCode)
    {
    }
    // details: lines printed below the message (the library's text, the
    // decoded sense...); jsonMembers: members of the JSON error object
    // besides "message", "exitCode" and "details" ("\"status\": 8, ...").
    CommandFailure(const std::string& message, std::vector<std::string> details, std::string jsonMembers, int exitCode = ExitFailure)
        : std::runtime_error(message)
        , m_exitCode(exitCode)
        , m_details(std::move(details))
        , m_jsonMembers(std::move(jsonMembers))
    {
    }
    int ExitCode() const { return m_exitCode; }
    const std::vector<std::string>& Details() const { return m_details; }
    const std::string& JsonMembers() const { return m_jsonMembers; }

private:
    int m_exitCode;
    std::vector<std::string> m_details;
    std::string m_jsonMembers;
};

using CommandInstaller = std::function<void(CLI::App& app)>;

// Registers the installer of one or more subcommands; name orders them.
class CommandRegistrar {
public:
    CommandRegistrar(const char* name, CommandInstaller installer);
};

// Adds every registered command to the application.
void InstallCommands(CLI::App& app);

// Makes handler the action of command; its result becomes the exit code.
void OnRun(CLI::App* command, std::function<int()> handler);

// The exit code of the command that ran (0 when none did).
int CommandExitCode();

// Adds "--json" to a command that prints its result as JSON. A command
// without one gets it all the same when installed: what it prints on
// standard output is then given as one JSON document, {"exitCode": 0,
// "output": [lines]}. "sorvan --json CMD" is the same as "sorvan CMD
// --json": value is set either way.
CLI::Option* AddJsonFlag(CLI::App* command, bool* value);

// The options every command has, on the application: --json, -q/--quiet,
// -v/--verbose (which may also follow the command's name).
void AddGlobalOptions(CLI::App& app);

// Whether the running command was given --json / the global --verbose /
// -q (--quiet: nothing on standard error but failures and warnings).
bool JsonRequested();
bool VerboseRequested();
bool QuietRequested();
void SetJsonRequested(bool json);
void SetVerboseRequested(bool verbose);

// The drive as the user named it (-d), for advice such as "sorvan load -d
// DEV"; empty when the default drive was taken. DeviceArgumentWords()
// gives " -d DEV" or "".
void SetDeviceArgument(const std::string& device);
std::string DeviceArgumentWords();

// A line the user must see even with --quiet: "sorvan: warning: <text>".
void Warn(const std::string& text);

// Prints a failure the way main() does: on stderr, and on stdout as JSON
// when JsonRequested().
void ReportFailure(const CommandFailure& failure);

// The signal that cancelled the command's work (SIGINT, SIGTERM), 0 when
// none did; may be called from a signal handler.
void NoteInterruptSignal(int signal);
int InterruptSignal();

// The exit status of a command that returned or failed with code: 128 +
// the signal that cancelled it (130 for Ctrl-C, 143 for SIGTERM), else code.
int FinalExitCode(int code);

} // namespace sorvancli
