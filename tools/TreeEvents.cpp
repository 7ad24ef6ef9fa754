/*
 * Collects a file tree's events in the TreeEvents that g_current points to, then prints the
 * skipped paths or writes them as JSON. TreeEventsScope sets that pointer and puts the former one
 * back, so scopes can nest, and the collection must outlive its scope.
 */
#include "TreeEvents.h"

#include <unistd.h>

#include <cstdio>

#include "JsonText.h"
#include "TerminalText.h"

namespace sorvancli {

namespace {

    TreeEvents* g_current = nullptr;

} // namespace

TreeEvents::TreeEvents()
    : tty(isatty(STDERR_FILENO) != 0)
{
}

TreeEventsScope::TreeEventsScope(TreeEvents* events)
    : m_previous(g_current)
{
    g_current = events;
}

TreeEventsScope::~TreeEventsScope() { g_current = m_previous; }

void OnTreeEvent(int32_t code, uint32_t, void* first, void*)
{
    if (!g_current)
        return;
    if (code == 0) {
        ++g_current->created;
        if (g_current->created % 1000 == 0)
            fprintf(
                stderr, "reading tree: %llu entries%s", static_cast<unsigned long long>(g_current->created), g_current->tty ? "\r" : "\n");
    } else if (code == 2) {
        // The path is copied into a string, so the library's pointer is not needed after the
        // callback. A null path still counts, as an empty entry.
        g_current->skipped.push_back(first ? static_cast<const char*>(first) : "");
    }
}

void PrintSkipped(const TreeEvents& events)
{
    if (events.skipped.empty())
        return;
    fprintf(stderr, "skipped %zu entries:\n", events.skipped.size());
    for (const std::string& s : events.skipped)
        fprintf(stderr, "  %s\n", TerminalSafe(s).c_str());
}

std::string SkippedJson(const TreeEvents& events)
{
    std::string json = "[";
    for (size_t i = 0; i < events.skipped.size(); ++i)
        json += (i ? ", " : "") + JsonQuoted(events.skipped[i]);
    return json + "]";
}

} // namespace sorvancli
