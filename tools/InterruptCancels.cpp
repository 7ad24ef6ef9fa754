#include "InterruptCancels.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "CommandRegistry.h"
#include "sorvan.h"

namespace sorvancli {
namespace {

    std::atomic<void*> g_handle { nullptr };
    // Further handles of a burn to several drives.
    constexpr size_t MaxMoreHandles = 64;
    std::atomic<void*> g_more[MaxMoreHandles];
    std::atomic<const char*> g_note { nullptr };
    struct sigaction g_previousInt { };
    struct sigaction g_previousTerm { };

    extern "C" void OnInterrupt(int signal)
    {
        NoteInterruptSignal(signal);
        if (void* handle = g_handle.load())
            Sorvan_CdvdBurnerGrabber_Cancel(handle);
        for (std::atomic<void*>& more : g_more)
            if (void* handle = more.load())
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        if (const char* note = g_note.load()) {
            ssize_t ignored = write(STDERR_FILENO, note, strlen(note));
            (void)ignored;
        }
    }

} // namespace

InterruptCancels::InterruptCancels(void* handle, const char* note)
{
    g_handle = handle;
    g_note = note;
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

InterruptCancels::InterruptCancels(const std::vector<void*>& handles, const char* note)
    : InterruptCancels(handles.empty() ? nullptr : handles.front(), note)
{
    for (size_t i = 1; i < handles.size() && i - 1 < MaxMoreHandles; ++i)
        g_more[i - 1] = handles[i];
}

InterruptCancels::~InterruptCancels()
{
    for (std::atomic<void*>& more : g_more)
        more = nullptr;
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    g_handle = nullptr;
    g_note = nullptr;
}

} // namespace sorvancli
