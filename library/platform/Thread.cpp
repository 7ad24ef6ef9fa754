#include "platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/Event.h"
#include "platform/LastError.h"

namespace {

std::atomic<LONG> g__LONG__CreateThreadFailures { 0 };
std::atomic<DWORD> g__DWORD__CreateThreadError { 0 };
std::atomic<DWORD> g__DWORD__NextThreadId { 1 };

// What the running thread and its handle share: the handle may be closed
// before the thread ends, and the thread may end before anyone waits.
struct ThreadState {
    CSorvan_SignalState Done { TRUE, FALSE };
    std::atomic<DWORD> ExitCode { STILL_ACTIVE };
};

class CSorvan_Thread : public CSorvan_WaitableHandle {
public:
    explicit CSorvan_Thread(std::shared_ptr<ThreadState> p__State)
        : m__State(std::move(p__State))
    {
    }
    ~CSorvan_Thread() override
    {
        if (!m__Thread.joinable())
            return;
        // A finished thread is joined; a running one goes on without its handle.
        if (m__State->ExitCode.load() != STILL_ACTIVE && m__Thread.get_id() != std::this_thread::get_id())
            m__Thread.join();
        else
            m__Thread.detach();
    }
    DWORD Wait(DWORD p__DWORD__Milliseconds) override { return m__State->Done.Wait(p__DWORD__Milliseconds); }

    std::shared_ptr<ThreadState> m__State;
    std::thread m__Thread;
};

bool TakeInjectedFailure()
{
    LONG l__LONG__Count = g__LONG__CreateThreadFailures.load();
    while (l__LONG__Count > 0) {
        if (g__LONG__CreateThreadFailures.compare_exchange_weak(l__LONG__Count, l__LONG__Count - 1)) {
            SetLastError(g__DWORD__CreateThreadError.load());
            return true;
        }
    }
    return false;
}

} // namespace

HANDLE CreateThread(PVOID, size_t, LPTHREAD_START_ROUTINE p__StartRoutine, PVOID p__PVOID__Parameter, DWORD, PDWORD p__PDWORD__ThreadId)
{
    if (TakeInjectedFailure())
        return nullptr;
    if (!p__StartRoutine) {
        SetLastError(EINVAL);
        return nullptr;
    }
    std::shared_ptr<ThreadState> l__State;
    CSorvan_Thread* l__Thread = nullptr;
    try {
        l__State = std::make_shared<ThreadState>();
        l__Thread = new CSorvan_Thread(l__State);
        l__Thread->m__Thread = std::thread([l__State, p__StartRoutine, p__PVOID__Parameter] {
            DWORD l__DWORD__Exit = p__StartRoutine(p__PVOID__Parameter);
            l__State->ExitCode = l__DWORD__Exit;
            l__State->Done.Signal();
        });
    } catch (const std::system_error& l__Error) {
        delete l__Thread;
        SetLastError(static_cast<DWORD>(l__Error.code().value()));
        return nullptr;
    } catch (const std::bad_alloc&) {
        delete l__Thread;
        SetLastError(ENOMEM);
        return nullptr;
    }
    if (p__PDWORD__ThreadId)
        *p__PDWORD__ThreadId = g__DWORD__NextThreadId++;
    return ToHANDLE(l__Thread);
}

BOOL GetExitCodeThread(HANDLE p__HANDLE__Thread, PDWORD p__PDWORD__ExitCode)
{
    auto* l__Thread = dynamic_cast<CSorvan_Thread*>(FromHANDLE(p__HANDLE__Thread));
    if (!l__Thread || !p__PDWORD__ExitCode) {
        SetLastError(l__Thread ? EINVAL : EBADF);
        return FALSE;
    }
    *p__PDWORD__ExitCode = l__Thread->m__State->ExitCode.load();
    return TRUE;
}

void InjectCreateThreadFailures(LONG p__LONG__Count, DWORD p__DWORD__Error)
{
    g__DWORD__CreateThreadError = p__DWORD__Error;
    g__LONG__CreateThreadFailures = p__LONG__Count;
}
