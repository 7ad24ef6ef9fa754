#include "ElapsedTicker.h"

#include <unistd.h>

#include <cstdio>

namespace sorvancli {

ElapsedTicker::ElapsedTicker(std::string what)
    : m_what(std::move(what))
    , m_tty(isatty(STDERR_FILENO) != 0)
    , m_start(std::chrono::steady_clock::now())
{
    if (!m_tty) {
        std::fprintf(stderr, "%s...\n", m_what.c_str());
        std::fflush(stderr);
        return;
    }
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (long seconds = 0; !m_stopped; ++seconds) {
            std::fprintf(stderr, "\r%s... %ld:%02ld", m_what.c_str(), seconds / 60, seconds % 60);
            std::fflush(stderr);
            m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopped; });
        }
        std::fputc('\n', stderr);
    });
}

ElapsedTicker::~ElapsedTicker() { Stop(); }

double ElapsedTicker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

} // namespace sorvancli
