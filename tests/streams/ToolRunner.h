#pragma once
// Runs an independent tool (sox, ffmpeg) with an argument vector, no shell.

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace streamtest {

inline bool ToolExists(const std::string& p__Name)
{
    for (const char* l__Dir : { "/usr/bin/", "/usr/local/bin/", "/bin/" })
        if (access((std::string(l__Dir) + p__Name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// True when the tool ran and exited with 0; its output is discarded.
inline bool RunTool(const std::vector<std::string>& p__Arguments)
{
    std::vector<char*> l__Argv;
    for (const std::string& a : p__Arguments)
        l__Argv.push_back(const_cast<char*>(a.c_str()));
    l__Argv.push_back(nullptr);
    posix_spawn_file_actions_t l__Actions;
    posix_spawn_file_actions_init(&l__Actions);
    posix_spawn_file_actions_addopen(&l__Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&l__Actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&l__Actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t l__Pid = 0;
    const int l__Spawned = posix_spawnp(&l__Pid, l__Argv[0], &l__Actions, nullptr, l__Argv.data(), environ);
    posix_spawn_file_actions_destroy(&l__Actions);
    if (l__Spawned != 0)
        return false;
    int l__Status = 0;
    while (waitpid(l__Pid, &l__Status, 0) < 0) { }
    return WIFEXITED(l__Status) && WEXITSTATUS(l__Status) == 0;
}

} // namespace streamtest
