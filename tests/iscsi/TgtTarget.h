#pragma once
// A tgtd of the test's own on 127.0.0.1, on a free port and a control port of
// its own, with CD/DVD logical units backed by files in a scratch directory.
// Stop() takes it down the way tgtd allows (offline, targets deleted, system
// deleted; it ignores SIGTERM) and waits for its PID, killing it if it will
// not go, then removes the management socket and its lock file that tgtd
// leaves behind; the destructor stops it too.

#include <string>
#include <sys/types.h>
#include <vector>

namespace iscsitest {

class TgtTarget {
public:
    // Whether tgtd and tgtadm are installed (tests skip without them).
    static bool Installed();
    // Whether Start can limit the daemon's file size (prlimit is installed).
    static bool CanLimitFileSize();

    TgtTarget();
    ~TgtTarget();
    TgtTarget(const TgtTarget&) = delete;
    TgtTarget& operator=(const TgtTarget&) = delete;

    // Starts tgtd; false (with Log() saying why) when it does not come up.
    // With a file size limit, no file of the daemon grows past that many
    // bytes: a write beyond it fails (a logical unit whose store is full).
    bool Start(unsigned long long fileSizeLimit = 0);
    void Stop();
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // A target with one CD/DVD logical unit (LUN 1) backed by the file, or
    // by nothing when the path is empty; bound to every initiator. Returns
    // the target's URL (without credentials).
    std::string AddCdTarget(int tid, const std::string& name, const std::string& backingFile);
    // A further CD/DVD logical unit of a target AddCdTarget made; its URL.
    std::string AddCdLun(int tid, const std::string& name, int lun, const std::string& backingFile);
    // CHAP: only this account may log in to the target.
    void RequireChap(int tid, const std::string& user, const std::string& password);
    void RemoveLun(int tid, int lun);

    // Runs tgtadm with this daemon's control port; its exit status.
    int Admin(const std::vector<std::string>& args, std::string* output = nullptr) const;

    const std::string& Directory() const { return m_dir; }
    int Port() const { return m_port; }
    // The management socket of this daemon (gone once it is stopped).
    std::string ControlSocketPath() const { return "/var/run/tgtd/socket." + std::to_string(m_control); }
    std::string Log() const;

private:
    std::string m_dir;
    int m_port = 0;
    int m_control = 0;
    pid_t m_pid = -1;
    std::vector<int> m_tids;
};

// Runs a program with arguments; its exit status, its output in *output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A port on 127.0.0.1 nobody listens on right now.
int FreeLocalPort();

} // namespace iscsitest
