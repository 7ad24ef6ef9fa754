#pragma once
// The clock of the burn tests: Sleep advances the tick count at once (the
// drive's not-ready and format waits take no time) and yields for a moment
// for real, so that the reader's polling stays polite. Leaping, every
// reading of the tick count jumps by more than a second, so every progress
// and buffer check finds its interval over. Installed for the object's life.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace sorvantest {

class TestClock : public CSorvan_ClockSource {
public:
    TestClock() { m_previous = SetClockSource(this); }
    ~TestClock() override { SetClockSource(m_previous); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Sleep(DWORD ms) override
    {
        m_tick += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(ms ? 500 : 0));
    }
    DWORD GetTickCount() override { return m_leaping ? m_tick.fetch_add(1001) + 1001 : m_tick.load(); }
    void SetLeaping(bool leaping) { m_leaping = leaping; }

private:
    std::atomic<DWORD> m_tick { 0 };
    std::atomic<bool> m_leaping { false };
    CSorvan_ClockSource* m_previous;
};

} // namespace sorvantest
