// The tree walk on Windows (the form of tools/TreeWalk.cpp there): the
// directory listing of the file system, links (reparse points) visited but
// not entered, the root first and each directory before its entries. The
// listing gives no file index: inode is 0 (FileIdentity.h tells files apart).
#include "TreeWalk.h"

#include <windows.h>

#include <vector>

namespace sorvancli {
namespace {

    TreeEntry::Kind KindOf(DWORD attributes)
    {
        // Tested before the directory bit because a junction or directory link carries both; the
        // other order would have the walk enter links, and one pointing at its own parent would
        // loop.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return TreeEntry::Kind::Link;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return TreeEntry::Kind::Directory;
        if (attributes & FILE_ATTRIBUTE_DEVICE)
            return TreeEntry::Kind::Other;
        return TreeEntry::Kind::File;
    }

    struct Listed {
        std::string name;
        TreeEntry::Kind kind;
    };

    // Depth-first over one shared path buffer, extended for each entry and cut back afterwards.
    // True means a visit asked to stop and is passed straight up; a directory that can't be listed
    // gives false, so the walk goes on with its siblings.
    bool WalkDirectory(std::string* path, const std::function<bool(const TreeEntry&)>& visit)
    {
        std::vector<Listed> entries;
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileExA((*path + "\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        do {
            const char* name = data.cFileName;
            // Skips only "." and "..", which would make the recursion endless; ".git" or "..a"
            // still passes.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entries.push_back({ name, KindOf(data.dwFileAttributes) });
        } while (FindNextFileA(search, &data));
        // The listing is complete and its handle closed before the first visit, so nested levels
        // hold no search handles open.
        FindClose(search);
        const size_t length = path->size();
        const bool slashed = !path->empty() && (path->back() == '/' || path->back() == '\\');
        for (const Listed& entry : entries) {
            path->resize(length);
            if (!slashed)
                *path += '/';
            const size_t nameAt = path->size();
            *path += entry.name;
            if (visit(TreeEntry { *path, nameAt, entry.kind, 0 }))
                return true;
            if (entry.kind == TreeEntry::Kind::Directory && WalkDirectory(path, visit))
                return true;
        }
        path->resize(length);
        return false;
    }

} // namespace

bool WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit)
{
    std::string path = root;
    // "dir//" becomes "dir", while "/" and "C:/" keep their slash, since "C:" alone would mean the
    // drive's current directory.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const size_t slash = path.find_last_of("/\\");
    // Offset of the last component: 2 for "a/b", 0 for "a". A root ending in its slash has nothing
    // after it, so "C:/" gives 2, the slash itself.
    const size_t nameAt = slash == std::string::npos ? 0 : (slash + 1 == path.size() ? slash : slash + 1);
    const TreeEntry::Kind kind = KindOf(attributes);
    if (visit(TreeEntry { path, nameAt, kind, 0 }))
        return true;
    if (kind != TreeEntry::Kind::Directory)
        return false;
    return WalkDirectory(&path, visit);
}

} // namespace sorvancli
