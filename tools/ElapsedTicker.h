#pragma once
// Progress for work the library does in one call without reporting any
// (blanking, formatting): on a terminal a line counting the seconds, off
// one a line when it starts; the caller says when it ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sorvancli {

class ElapsedTicker {
public:
    // what: "blanking the CD-RW".
    explicit ElapsedTicker(std::string what);
    ~ElapsedTicker();
    ElapsedTicker(const ElapsedTicker&) = delete;
    ElapsedTicker& operator=(const ElapsedTicker&) = delete;

    // Stops the ticking; the seconds it ran.
    double Stop();

private:
    std::string m_what;
    bool m_tty;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace sorvancli
