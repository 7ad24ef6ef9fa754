#pragma once
// What the benchmarks that run whole programs share: running one with its
// wall and CPU time, the median of a few rounds, the smoke switch and the
// tool under test.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace sorvanbench {

// SORVAN_BENCH_SMOKE=1: the shortest run that still goes through every step.
inline bool Smoke()
{
    const char* smoke = std::getenv("SORVAN_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1";
}

// A number from the environment, or fallback when the variable is unset.
inline long EnvNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

#ifdef SORVAN_CLI
// The tool under test: $SORVAN, or the one this tree built.
inline std::string Tool()
{
    const char* tool = std::getenv("SORVAN");
    return tool && *tool ? tool : SORVAN_CLI;
}
#endif

struct Run {
    bool ok = false;   // ran and exited with 0
    int exitCode = -1; // -1: could not be run, or ended by a signal
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the child
    long peakKiB = 0;      // its largest resident size
};

// Runs argv to its end with its standard output thrown away and its
// standard error into errors (a file it replaces; thrown away by default).
inline Run Spawn(const std::vector<std::string>& argv, const std::string& errors = "/dev/null")
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage {};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.cpuSeconds
                = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            r.peakKiB = usage.ru_maxrss;
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            r.ok = r.exitCode == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace sorvanbench
