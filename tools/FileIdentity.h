#pragma once
// What makes two paths one file: its device and inode number on POSIX, its
// volume serial number and file index on Windows (where st_ino is always 0).

#include <cstdint>
#include <string>

namespace sorvancli {

struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// The identity of what the path names (a link followed when follow, else
// the link itself); false when it cannot be had.
bool IdentityOf(const std::string& path, FileIdentity* identity, bool follow = true);

} // namespace sorvancli
