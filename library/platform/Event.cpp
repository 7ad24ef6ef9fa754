#include "platform/Event.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>

#include "platform/LastError.h"

namespace {

struct InjectedFailure {
    std::atomic<LONG> Count { 0 };
    std::atomic<DWORD> Error { 0 };
    std::atomic<LONG> Skip { 0 }; // calls that still succeed before the failures

    // True (last error set) when this call is one of the injected failures.
    bool Take()
    {
        LONG l__LONG__Skip = Skip.load();
        while (l__LONG__Skip > 0) {
            if (Skip.compare_exchange_weak(l__LONG__Skip, l__LONG__Skip - 1))
                return false;
        }
        LONG l__LONG__Count = Count.load();
        while (l__LONG__Count > 0) {
            if (Count.compare_exchange_weak(l__LONG__Count, l__LONG__Count - 1)) {
                SetLastError(Error.load());
                return true;
            }
        }
        return false;
    }
    void Arm(LONG p__LONG__Count, DWORD p__DWORD__Error, LONG p__LONG__Skip = 0)
    {
        Error = p__DWORD__Error;
        Skip = p__LONG__Skip;
        Count = p__LONG__Count;
    }
};

InjectedFailure g__CreateEventFailure;
InjectedFailure g__ResetEventFailure;
InjectedFailure g__WaitFailure;

class CSorvan_Event : public CSorvan_WaitableHandle {
public:
    CSorvan_Event(BOOL p__BOOL__ManualReset, BOOL p__BOOL__InitialState)
        : m__State(p__BOOL__ManualReset, p__BOOL__InitialState)
    {
    }
    DWORD Wait(DWORD p__DWORD__Milliseconds) override { return m__State.Wait(p__DWORD__Milliseconds); }

    CSorvan_SignalState m__State;
};

CSorvan_Event* EventFromHANDLE(HANDLE p__HANDLE__Event)
{
    auto* l__Event = dynamic_cast<CSorvan_Event*>(FromHANDLE(p__HANDLE__Event));
    if (!l__Event)
        SetLastError(EBADF);
    return l__Event;
}

} // namespace

void CSorvan_SignalState::Signal()
{
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    m__BOOL__Signalled = TRUE;
    if (m__BOOL__ManualReset)
        m__Condition.notify_all();
    else
        m__Condition.notify_one();
}

void CSorvan_SignalState::Unsignal()
{
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    m__BOOL__Signalled = FALSE;
}

DWORD CSorvan_SignalState::Wait(DWORD p__DWORD__Milliseconds)
{
    std::unique_lock<std::mutex> l__Lock(m__Mutex);
    auto l__IsSignalled = [this] { return m__BOOL__Signalled != FALSE; };
    if (p__DWORD__Milliseconds == INFINITE)
        m__Condition.wait(l__Lock, l__IsSignalled);
    else if (!m__Condition.wait_for(l__Lock, std::chrono::milliseconds(p__DWORD__Milliseconds), l__IsSignalled))
        return WAIT_TIMEOUT;
    if (!m__BOOL__ManualReset)
        m__BOOL__Signalled = FALSE;
    return WAIT_OBJECT_0;
}

HANDLE CreateEventA(PVOID, BOOL p__BOOL__ManualReset, BOOL p__BOOL__InitialState, PCSTR)
{
    if (g__CreateEventFailure.Take())
        return nullptr;
    auto* l__Event = new (std::nothrow) CSorvan_Event(p__BOOL__ManualReset, p__BOOL__InitialState);
    if (!l__Event) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    return ToHANDLE(l__Event);
}

BOOL SetEvent(HANDLE p__HANDLE__Event)
{
    CSorvan_Event* l__Event = EventFromHANDLE(p__HANDLE__Event);
    if (!l__Event)
        return FALSE;
    l__Event->m__State.Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE p__HANDLE__Event)
{
    if (g__ResetEventFailure.Take())
        return FALSE;
    CSorvan_Event* l__Event = EventFromHANDLE(p__HANDLE__Event);
    if (!l__Event)
        return FALSE;
    l__Event->m__State.Unsignal();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE p__HANDLE__Object, DWORD p__DWORD__Milliseconds)
{
    if (g__WaitFailure.Take())
        return WAIT_FAILED;
    auto* l__Object = dynamic_cast<CSorvan_WaitableHandle*>(FromHANDLE(p__HANDLE__Object));
    if (!l__Object) {
        SetLastError(EBADF);
        return WAIT_FAILED;
    }
    return l__Object->Wait(p__DWORD__Milliseconds);
}

void InjectCreateEventFailures(LONG p__LONG__Count, DWORD p__DWORD__Error) { g__CreateEventFailure.Arm(p__LONG__Count, p__DWORD__Error); }
void InjectCreateEventFailuresAfter(LONG p__LONG__Successes, LONG p__LONG__Count, DWORD p__DWORD__Error)
{
    g__CreateEventFailure.Arm(p__LONG__Count, p__DWORD__Error, p__LONG__Successes);
}
void InjectResetEventFailures(LONG p__LONG__Count, DWORD p__DWORD__Error) { g__ResetEventFailure.Arm(p__LONG__Count, p__DWORD__Error); }
void InjectWaitFailures(LONG p__LONG__Count, DWORD p__DWORD__Error) { g__WaitFailure.Arm(p__LONG__Count, p__DWORD__Error); }
LONG InjectedWaitFailuresLeft() { return g__WaitFailure.Count.load(); }
