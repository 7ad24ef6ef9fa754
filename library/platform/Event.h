#pragma once
// Win32 events and the wait on any waitable handle (events and threads).
//
// A manual-reset event stays signalled until ResetEvent; an auto-reset event
// releases one waiter and clears itself. WaitForSingleObject takes a time-out
// in milliseconds or INFINITE and answers WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED (last error set). Time-outs run on the real clock.

#include <condition_variable>
#include <mutex>

#include "platform/Handle.h"
#include "platform/WinTypes.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// A signalled/non-signalled state with manual or automatic reset: the
// inside of events, and of thread handles (signalled when the thread ends).
class CSorvan_SignalState {
public:
    explicit CSorvan_SignalState(BOOL p__BOOL__ManualReset, BOOL p__BOOL__InitialState)
        : m__BOOL__ManualReset(p__BOOL__ManualReset)
        , m__BOOL__Signalled(p__BOOL__InitialState)
    {
    }

    void Signal();
    void Unsignal();
    DWORD Wait(DWORD p__DWORD__Milliseconds);

private:
    std::mutex m__Mutex;
    std::condition_variable m__Condition;
    const BOOL m__BOOL__ManualReset;
    BOOL m__BOOL__Signalled;
};

// A kernel object WaitForSingleObject can wait on.
class CSorvan_WaitableHandle : public CSorvan_PlatformHandle {
public:
    virtual DWORD Wait(DWORD p__DWORD__Milliseconds) = 0;
};

// The name and the security attributes are accepted and ignored: events
// here are always private to the process. Null (last error set) on failure.
HANDLE CreateEventA(PVOID p__PVOID__EventAttributes, BOOL p__BOOL__ManualReset, BOOL p__BOOL__InitialState, PCSTR p__PCSTR__Name);
BOOL SetEvent(HANDLE p__HANDLE__Event);
BOOL ResetEvent(HANDLE p__HANDLE__Event);
DWORD WaitForSingleObject(HANDLE p__HANDLE__Object, DWORD p__DWORD__Milliseconds);

// Test hooks: the next N calls of CreateEventA, ResetEvent or
// WaitForSingleObject fail with the given OS error (count 0 disarms).
void InjectCreateEventFailures(LONG p__LONG__Count, DWORD p__DWORD__Error);
// The same after the next p__LONG__Successes calls of CreateEventA succeed.
void InjectCreateEventFailuresAfter(LONG p__LONG__Successes, LONG p__LONG__Count, DWORD p__DWORD__Error);
void InjectResetEventFailures(LONG p__LONG__Count, DWORD p__DWORD__Error);
void InjectWaitFailures(LONG p__LONG__Count, DWORD p__DWORD__Error);
// How many of the injected wait failures are still to come.
LONG InjectedWaitFailuresLeft();
