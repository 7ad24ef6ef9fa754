// Ctrl-C and Ctrl-Break on the Windows console cancel the burn through
// SetConsoleCtrlHandler (the Windows form of tools/InterruptCancels.cpp):
// the first one cancels and is reported, a second one ends the tool.
#include "InterruptCancels.h"

#include <windows.h>

#include <atomic>
#include <csignal>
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
    std::atomic<bool> g_seen { false };

    BOOL WINAPI OnControl(DWORD event)
    {
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
            return FALSE;
        // As SA_RESETHAND: a second interrupt takes the default way out.
        if (g_seen.exchange(true))
            return FALSE;
        NoteInterruptSignal(SIGINT);
        if (void* handle = g_handle.load())
            Sorvan_CdvdBurnerGrabber_Cancel(handle);
        for (std::atomic<void*>& more : g_more)
            if (void* handle = more.load())
                Sorvan_CdvdBurnerGrabber_Cancel(handle);
        if (const char* note = g_note.load()) {
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), note, static_cast<DWORD>(strlen(note)), &written, nullptr);
        }
        return TRUE;
    }

} // namespace

InterruptCancels::InterruptCancels(void* handle, const char* note)
{
    g_handle = handle;
    g_note = note;
    g_seen = false;
    SetConsoleCtrlHandler(OnControl, TRUE);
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
    SetConsoleCtrlHandler(OnControl, FALSE);
    g_handle = nullptr;
    g_note = nullptr;
}

} // namespace sorvancli
