#pragma once
// What a file tree's event callback collects while sources are added: the
// entries created (a progress line every 1,000 on standard error) and the
// paths left out, which the command lists when it is done. The callback's
// context is only 32 bits, so the one collection being filled is found
// through a scope:
//
//     sorvancli::TreeEvents events;
//     {
//         sorvancli::TreeEventsScope collecting(&events);
//         ... Sorvan_ISO9660JolietFileTree_Add(...) with OnTreeEvent ...
//     }
//     sorvancli::PrintSkipped(events);

#include <cstdint>
#include <string>
#include <vector>

namespace sorvancli {

struct TreeEvents {
    uint64_t created = 0;
    std::vector<std::string> skipped;
    bool tty = false; // standard error is a terminal: progress lines overwrite each other
    TreeEvents();
};

// Makes events the collection OnTreeEvent fills until the scope ends.
class TreeEventsScope {
public:
    explicit TreeEventsScope(TreeEvents* events);
    ~TreeEventsScope();
    TreeEventsScope(const TreeEventsScope&) = delete;
    TreeEventsScope& operator=(const TreeEventsScope&) = delete;

private:
    TreeEvents* m_previous;
};

// The tree's EventCallback: event 0 counts a created entry, event 2 keeps
// the path of one left out; outside a scope it does nothing.
void OnTreeEvent(int32_t code, uint32_t context, void* first, void* second);

// "skipped N entries:" and each path on standard error; nothing when none.
void PrintSkipped(const TreeEvents& events);
// The skipped paths as a JSON array.
std::string SkippedJson(const TreeEvents& events);

} // namespace sorvancli
