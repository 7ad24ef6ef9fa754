#pragma once
// A walk of a source tree that does not follow symbolic links and asks the
// file system only for the directory entries: the kind and inode number of
// an entry come from readdir (d_type, d_ino), and an entry is stat'ed only
// when its file system leaves d_type unknown. The entries, their paths and
// their order are those nftw(FTW_PHYS) gives: the root first, each
// directory before its entries, the entries in directory order.
//
//     sorvancli::WalkTree("src", [](const sorvancli::TreeEntry& e) {
//         return e.kind == sorvancli::TreeEntry::Kind::File && ...; // true stops
//     });

#include <cstdint>
#include <functional>
#include <string>

namespace sorvancli {

struct TreeEntry {
    enum class Kind { Directory, File, Link, Other, Unknown };
    const std::string& path; // the root as given (without trailing '/'), then root/name/...
    size_t nameAt;           // where the entry's own name starts in path
    Kind kind;               // Unknown: the entry could not be stat'ed
    uint64_t inode;          // as the directory lists it; 0 when Unknown (always on Windows)
};

// Visits the root and everything below it until visit returns true; a
// directory that cannot be opened is visited but not entered. Returns
// whether visit stopped the walk; false also when the root does not exist.
bool WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit);

} // namespace sorvancli
