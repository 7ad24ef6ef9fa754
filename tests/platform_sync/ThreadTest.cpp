#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "platform/Event.h"
#include "platform/LastError.h"
#include "platform/Thread.h"

namespace {

struct Gate {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> runs { 0 };
    ~Gate() { CloseHandle(release); }
};

DWORD WaitAtGate(PVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->release, INFINITE);
    ++gate->runs;
    return 42;
}

TEST(Thread, WaitableAndWithItsExitCode)
{
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.runs.load(), 1);
    // Still signalled: a thread handle is manual-reset.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, ClosingTheHandleLeavesTheThreadRunning)
{
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    HANDLE second = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    SetEvent(gate.release);
    WaitForSingleObject(second, INFINITE);
    CloseHandle(second);
    while (gate.runs.load() < 2) { }
    EXPECT_EQ(gate.runs.load(), 2);
}

TEST(Thread, Failures)
{
    InjectCreateThreadFailures(1, EAGAIN);
    Gate gate;
    EXPECT_EQ(CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(EAGAIN));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));

    DWORD code = 7;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_EQ(code, 7u);
    CloseHandle(event);
}

} // namespace
