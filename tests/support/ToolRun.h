#pragma once
// Runs a command-line program as a user runs it and collects what it said:
// exit code (128 + signal when a signal ended it), standard output and
// standard error. Standard input comes from a file, from bytes fed through
// a pipe by another thread in uneven pieces, or is the test's own. With
// interruptAfter, SIGINT goes to the program once that text has appeared
// on its standard error (it carries the progress).
//
// ToolTest is the fixture of such tests: a scratch directory and helpers to
// put files in it and read them back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"

extern char** environ;

namespace sorvantest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ToolInput {
    std::string stdinFile;                            // opened as standard input when set
    const std::vector<uint8_t>* stdinBytes = nullptr; // else fed through a pipe when set
    std::string interruptAfter;
    std::string workingDirectory; // the program's current directory when set
};

inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const ToolInput& input = {})
{
    int outPipe[2], errPipe[2], inPipe[2] = { -1, -1 };
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    if (!input.stdinFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, input.stdinFile.c_str(), O_RDONLY, 0);
    } else if (input.stdinBytes) {
        EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    }
    if (!input.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, input.workingDirectory.c_str());
    std::vector<std::string> all { program };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    std::thread feeder;
    if (inPipe[0] >= 0) {
        close(inPipe[0]);
        feeder = std::thread([fd = inPipe[1], bytes = input.stdinBytes] {
            // Uneven pieces, as a producer would send them.
            size_t sent = 0, piece = 777;
            while (sent < bytes->size()) {
                const ssize_t n = write(fd, bytes->data() + sent, std::min(piece, bytes->size() - sent));
                if (n <= 0)
                    break;
                sent += size_t(n);
                piece = piece * 5 % 65521 + 1;
            }
            close(fd);
        });
    }

    ToolRun run;
    bool interrupted = input.interruptAfter.empty();
    // Standard error first (it carries the progress), then standard output.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, size_t(n));
        if (!interrupted && run.err.find(input.interruptAfter) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    for (;;) {
        const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.out.append(buffer, size_t(n));
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (feeder.joinable())
        feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class ToolTest : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    explicit ToolTest(const std::string& scratchPrefix)
        : scratch(scratchPrefix)
    {
        unsetenv("SORVAN_DEVICES");
    }

    std::string Path(const std::string& name) const { return scratch.Path(name); }
    std::string Write(const std::string& name, const Bytes& bytes) const { return scratch.Write(name, bytes); }
    Bytes Read(const std::string& name) const { return scratch.Read(name); }
    // Bytes that differ from position to position and from seed to seed.
    static Bytes Pattern(size_t size, uint32_t seed)
    {
        Bytes bytes(size);
        uint32_t x = seed;
        for (auto& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        return bytes;
    }

    ScratchDir scratch;
};

} // namespace sorvantest
