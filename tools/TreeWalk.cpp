/*
 * Walks a directory tree depth first and hands each entry to a visitor until it returns true.
 * WalkTree reports the root itself, then WalkDirectory lists a level, visits its entries and calls
 * itself for each directory it can open. One path string is shared by all levels and edited in
 * place, so a visitor that keeps an entry's path must copy it. A true result is passed straight up
 * through every level.
 */
#include "TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace sorvancli {
namespace {

    TreeEntry::Kind KindOfMode(mode_t mode)
    {
        if (S_ISDIR(mode))
            return TreeEntry::Kind::Directory;
        if (S_ISREG(mode))
            return TreeEntry::Kind::File;
        if (S_ISLNK(mode))
            return TreeEntry::Kind::Link;
        return TreeEntry::Kind::Other;
    }

    struct Listed {
        std::string name;
        TreeEntry::Kind kind;
        ino_t inode;
    };

    // The entries of the directory, "." and ".." left out.
    std::vector<Listed> ReadEntries(DIR* directory)
    {
        std::vector<Listed> entries;
        while (const dirent* entry = readdir(directory)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // Sockets, pipes and devices keep this value through the default case.
            TreeEntry::Kind kind = TreeEntry::Kind::Other;
            ino_t inode = entry->d_ino;
            switch (entry->d_type) {
            case DT_DIR:
                kind = TreeEntry::Kind::Directory;
                break;
            case DT_REG:
                kind = TreeEntry::Kind::File;
                break;
            case DT_LNK:
                kind = TreeEntry::Kind::Link;
                break;
            case DT_UNKNOWN: {
                struct stat status;
                // The lookup is relative to the open directory and does not follow links. An entry
                // that vanished since it was listed is still reported, as Unknown with inode 0.
                if (fstatat(dirfd(directory), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    kind = KindOfMode(status.st_mode);
                    inode = status.st_ino;
                } else {
                    kind = TreeEntry::Kind::Unknown;
                    inode = 0;
                }
                break;
            }
            default:
                break;
            }
            entries.push_back({ name, kind, inode });
        }
        return entries;
    }

    // Visits the entries of the directory open as fd (closed here), whose
    // path is *path; the next level is opened relative to it, so no path is
    // looked up from the root again.
    bool WalkDirectory(int fd, std::string* path, const std::function<bool(const TreeEntry&)>& visit)
    {
        // On success the stream owns fd and closedir closes it, so it is closed by hand only when
        // this call fails. fd stays usable for openat while the stream is open.
        DIR* directory = fdopendir(fd);
        if (!directory) {
            close(fd);
            return false;
        }
        // Closes the stream on every way out, including an exception thrown by visit.
        struct Closer {
            DIR* directory;
            ~Closer() { closedir(directory); }
        } closer { directory };
        // Read whole before going deeper: the walk holds one directory stream
        // per level, and a level's entries are as they were when it was read.
        const std::vector<Listed> entries = ReadEntries(directory);
        const size_t length = path->size();
        // Only a root of "/" ends in a slash here; adding another would give "//etc".
        const bool slashed = !path->empty() && path->back() == '/';
        for (const Listed& entry : entries) {
            // Drops the previous entry's name and whatever deeper levels appended: "src/a" goes
            // back to "src" before "/b" is added.
            path->resize(length);
            if (!slashed)
                *path += '/';
            const size_t nameAt = path->size();
            *path += entry.name;
            if (visit(TreeEntry { *path, nameAt, entry.kind, entry.inode }))
                return true;
            if (entry.kind != TreeEntry::Kind::Directory)
                continue;
            // O_NOFOLLOW and O_DIRECTORY refuse an entry that was replaced by a link or a file
            // after the listing was read. The child descriptor belongs to the nested call, which
            // closes it.
            const int child = openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0 && WalkDirectory(child, path, visit))
                return true;
        }
        path->resize(length);
        return false;
    }

} // namespace

bool WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit)
{
    // As nftw names them: trailing slashes go, "/" stays.
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat status;
    if (path.empty() || lstat(path.c_str(), &status) != 0)
        return false;
    const size_t slash = path.rfind('/');
    // "src/a" gives 4 and "src" gives 0. For "/" the offset is 1, the end of the path, so the name
    // is empty.
    const size_t nameAt = slash == std::string::npos ? 0 : (path == "/" ? 1 : slash + 1);
    const TreeEntry::Kind kind = KindOfMode(status.st_mode);
    if (visit(TreeEntry { path, nameAt, kind, status.st_ino }))
        return true;
    // A root that is itself a symbolic link was read with lstat, so it is visited but not entered.
    if (kind != TreeEntry::Kind::Directory)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && WalkDirectory(fd, &path, visit);
}

} // namespace sorvancli
