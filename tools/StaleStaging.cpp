/*
 * Marks this process's staging directories with flock locks and deletes those whose lock nobody
 * holds. The kernel drops such a lock when its descriptor is closed, even by a kill, so being able
 * to take it shows that the owner has gone. HoldStagingLock and ReleaseStagingLock share the
 * descriptors in g_locks under g_mutex; RemoveStaleStaging relies on the file locks alone. On
 * Windows all three do nothing.
 */
#include "StaleStaging.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorvancli {
namespace {

    constexpr const char* kPrefix = ".sorvan-";
    constexpr const char* kLockName = ".lock";
    // A directory younger than this may be one whose owner has not taken its
    // lock yet.
    constexpr std::chrono::seconds kQuietAge { 60 };
    // Without a lock file (an older version's) a directory is stale after this.
    constexpr std::chrono::hours kUnlockedAge { 1 };

    std::mutex g_mutex;
    std::map<std::string, int> g_locks; // directory, descriptor holding its lock

    // ".sorvan-" NAME "-" and six characters of mkdtemp.
    bool IsStagingName(const std::string& name)
    {
        const size_t prefix = std::char_traits<char>::length(kPrefix);
        // The prefix has 8 characters, so the shortest match has 16: one for NAME, the dash and
        // six more. Those six are not checked.
        return name.size() > prefix + 7 && name.compare(0, prefix, kPrefix) == 0 && name[name.size() - 7] == '-';
    }

} // namespace

void HoldStagingLock(const std::string& directory)
{
#if !defined(_WIN32)
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which could otherwise hold
    // the lock after this process has ended.
    const int fd = ::open((directory + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    g_locks[directory] = fd;
#else
    (void)directory;
#endif
}

void ReleaseStagingLock(const std::string& directory)
{
#if !defined(_WIN32)
    std::lock_guard<std::mutex> guard(g_mutex);
    auto held = g_locks.find(directory);
    // A directory whose lock could not be taken was never recorded, so releasing it is harmless.
    if (held == g_locks.end())
        return;
    ::close(held->second);
    g_locks.erase(held);
#else
    (void)directory;
#endif
}

std::vector<std::string> RemoveStaleStaging(const std::string& folder)
{
    std::vector<std::string> removed;
#if !defined(_WIN32)
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return removed;
    const auto now = std::chrono::system_clock::now();
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!IsStagingName(name))
            continue;
        const std::string path = entry.path().string();
        struct stat status;
        // lstat does not follow links, so a symbolic link with a matching name is skipped as no
        // directory.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
            continue;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        if (now - changed < kQuietAge)
            continue;
        const std::string lock = path + "/" + kLockName;
        // Opened without O_CREAT, because a missing lock file must show up as ENOENT for the
        // branch below.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            // Its owner holds the lock while it lives.
            const bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            // Separate opens conflict under flock even within one process, so this process's own
            // locked directories are kept as well. The descriptor is closed only after the
            // removal, which therefore runs under the lock.
            if (gone) {
                std::filesystem::remove_all(path, ec);
                if (!ec)
                    removed.push_back(name);
            }
            ::close(fd);
        } else if (errno == ENOENT && now - changed >= kUnlockedAge) {
            // Reached only when the lock file is absent; an open that fails for another reason
            // leaves the directory alone.
            std::filesystem::remove_all(path, ec);
            if (!ec)
                removed.push_back(name);
        }
    }
#else
    (void)folder;
#endif
    return removed;
}

} // namespace sorvancli
