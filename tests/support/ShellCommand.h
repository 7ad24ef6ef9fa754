#pragma once
// Runs a command line through /bin/sh, for the tests that check our output
// with independent tools (xorriso, isoinfo, cdrdao, sox ...).

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sorvantest {

// What the command wrote on its standard output (add 2>&1 for the rest);
// *status gets its exit code, -1 when it could not be started or did not
// end by exiting.
inline std::string RunShell(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

// Whether a program of that name is on the PATH.
inline bool HaveProgram(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// text as one shell word: in single quotes, a quote inside closed and
// escaped.
inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace sorvantest
