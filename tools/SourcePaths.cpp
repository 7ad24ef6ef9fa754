#include "SourcePaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "CommandRegistry.h"

namespace sorvancli {

std::string ResolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        throw CommandFailure("cannot find '" + path + "': " + strerror(errno));
    return resolved;
}

std::string AbsoluteSourcePath(const std::string& path)
{
#if defined(_WIN32)
    // Drive letters, UNC names and both separators: the system folds the
    // path ("." and ".." too) without following anything.
    char absolute[PATH_MAX];
    if (!_fullpath(absolute, path.c_str(), sizeof absolute))
        throw CommandFailure("cannot find '" + path + "': the path is too long");
    // With '/' as the separator, as the tool joins paths (Windows takes both).
    std::string folded = absolute;
    for (char& c : folded)
        if (c == '\\')
            c = '/';
    while (folded.size() > 3 && folded.back() == '/')
        folded.pop_back();
    struct stat status;
    if (stat(folded.c_str(), &status) != 0)
        throw CommandFailure("cannot find '" + path + "': " + strerror(errno));
    return folded;
#else
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return ResolvedPath(trimmed);
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    const std::string parent = ResolvedPath(directory);
    const std::string absolute = (parent == "/" ? "" : parent) + "/" + name;
    struct stat status;
    if (stat(absolute.c_str(), &status) != 0)
        throw CommandFailure("cannot find '" + path + "': " + strerror(errno));
    return absolute;
#endif
}

} // namespace sorvancli

namespace sorvancli {

std::string AbsoluteOutputPath(const std::string& path)
{
#if defined(_WIN32)
    const bool absolute = (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        || (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'));
    if (absolute)
        return path;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return ResolvedPath(".").substr(0, 2) + path; // the current drive's root
#else
    if (!path.empty() && path[0] == '/')
        return path;
#endif
    return ResolvedPath(".") + "/" + path;
}

} // namespace sorvancli
