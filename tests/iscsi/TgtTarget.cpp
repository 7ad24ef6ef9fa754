#include "TgtTarget.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace iscsitest {
namespace {

    const char* const kTgtd = "/usr/sbin/tgtd";
    const char* const kTgtadm = "/usr/sbin/tgtadm";
    const char* const kPrlimit = "/usr/bin/prlimit";

    // Waits for the child up to about the given number of milliseconds; true
    // when it ended.
    bool Reap(pid_t pid, int milliseconds)
    {
        for (int waited = 0; waited <= milliseconds; waited += 20) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno == ECHILD))
                return true;
            usleep(20 * 1000);
        }
        return false;
    }

    pid_t Spawn(const std::vector<std::string>& argv, int outputFd)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outputFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
            posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
        }
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    char path[] = "/tmp/sorvan-iscsi-out-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    unlink(path);
    pid_t pid = Spawn(argv, fd);
    int status = -1;
    if (pid > 0) {
        // tgtadm answers at once or fails; a minute bounds a wedged one.
        bool ended = false;
        for (int waited = 0; waited < 60 * 1000 && !ended; waited += 5) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                usleep(5 * 1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            status = -1;
        } else {
            status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (output) {
        output->clear();
        lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0)
            output->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return status;
}

int FreeLocalPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        socklen_t length = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool TgtTarget::Installed() { return access(kTgtd, X_OK) == 0 && access(kTgtadm, X_OK) == 0; }

bool TgtTarget::CanLimitFileSize() { return access(kPrlimit, X_OK) == 0 && access("/bin/sh", X_OK) == 0; }

TgtTarget::TgtTarget()
{
    char pattern[] = "/tmp/sorvan-iscsi-XXXXXX";
    if (mkdtemp(pattern))
        m_dir = pattern;
}

TgtTarget::~TgtTarget()
{
    Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

std::string TgtTarget::Log() const
{
    std::ifstream in(m_dir + "/tgtd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TgtTarget::Start(unsigned long long fileSizeLimit)
{
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(getpid()));
    for (int attempt = 0; attempt < 10 && m_pid <= 0; ++attempt) {
        m_port = FreeLocalPort();
        // The control port names tgtd's management socket (socket.N): one of
        // our own, not the system daemon's 0; tgtd keeps it in a short, so
        // it stays below 32768.
        m_control = 1000 + static_cast<int>(random() % 31000);
        if (access(ControlSocketPath().c_str(), F_OK) == 0)
            continue;
        int log = open((m_dir + "/tgtd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        std::vector<std::string> argv { kTgtd, "-f", "-C", std::to_string(m_control), "--iscsi",
            "portal=127.0.0.1:" + std::to_string(m_port) };
        if (fileSizeLimit) {
            // The limit through prlimit, with SIGXFSZ ignored so that a
            // write past it fails instead of ending the daemon (the
            // shell's exec keeps the same process, whose PID we wait for).
            argv.insert(argv.begin(),
                { "/bin/sh", "-c", "trap '' XFSZ; exec \"$0\" \"$@\"", kPrlimit,
                    "--fsize=" + std::to_string(fileSizeLimit) + ":" + std::to_string(fileSizeLimit), "--" });
        }
        pid_t pid = Spawn(argv, log);
        close(log);
        if (pid <= 0)
            return false;
        // Up when its management socket answers; gone when it could not
        // take the ports.
        for (int tries = 0; tries < 250; ++tries) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            if (Admin({ "--op", "show", "--mode", "sys" }) == 0) {
                m_pid = pid;
                break;
            }
            usleep(20 * 1000);
        }
        if (pid > 0 && m_pid <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return m_pid > 0;
}

int TgtTarget::Admin(const std::vector<std::string>& args, std::string* output) const
{
    std::vector<std::string> argv { kTgtadm, "-C", std::to_string(m_control), "--lld", "iscsi" };
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, output);
}

std::string TgtTarget::AddCdTarget(int tid, const std::string& name, const std::string& backingFile)
{
    std::string t = std::to_string(tid);
    Admin({ "--op", "new", "--mode", "target", "--tid", t, "-T", name });
    std::vector<std::string> lun { "--op", "new", "--mode", "logicalunit", "--tid", t, "--lun", "1", "--device-type", "cd" };
    if (!backingFile.empty()) {
        lun.push_back("-b");
        lun.push_back(backingFile);
    }
    Admin(lun);
    Admin({ "--op", "bind", "--mode", "target", "--tid", t, "-I", "ALL" });
    m_tids.push_back(tid);
    return "iscsi://127.0.0.1:" + std::to_string(m_port) + "/" + name + "/1";
}

std::string TgtTarget::AddCdLun(int tid, const std::string& name, int lun, const std::string& backingFile)
{
    Admin({ "--op", "new", "--mode", "logicalunit", "--tid", std::to_string(tid), "--lun", std::to_string(lun), "--device-type", "cd", "-b",
        backingFile });
    return "iscsi://127.0.0.1:" + std::to_string(m_port) + "/" + name + "/" + std::to_string(lun);
}

void TgtTarget::RequireChap(int tid, const std::string& user, const std::string& password)
{
    Admin({ "--op", "new", "--mode", "account", "--user", user, "--password", password });
    Admin({ "--op", "bind", "--mode", "account", "--tid", std::to_string(tid), "--user", user });
}

void TgtTarget::RemoveLun(int tid, int lun)
{
    Admin({ "--op", "delete", "--mode", "logicalunit", "--tid", std::to_string(tid), "--lun", std::to_string(lun) });
}

void TgtTarget::Stop()
{
    if (m_pid <= 0)
        return;
    Admin({ "--op", "update", "--mode", "sys", "--name", "State", "-v", "offline" });
    for (int tid : m_tids)
        Admin({ "--op", "delete", "--mode", "target", "--force", "--tid", std::to_string(tid) });
    Admin({ "--op", "delete", "--mode", "system" });
    if (!Reap(m_pid, 10 * 1000)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // tgtd leaves its management socket and the socket's lock file behind.
    const std::string socket = ControlSocketPath();
    unlink(socket.c_str());
    unlink((socket + ".lock").c_str());
    m_pid = -1;
    m_tids.clear();
}

} // namespace iscsitest
