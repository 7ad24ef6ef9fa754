#pragma once
// A disc file under construction: made under a staging name beside its
// target (".NAME.partial", hidden) and given the target's name only when
// complete, so that a failed transfer or import leaves no half-written
// disc and one killed by a signal leaves no file under the target's name.
// A staging file a killed run left is removed by the next run for the same
// target, unless its owner still holds it: the disc file's lock tells a
// live import from a dead one.

#include <filesystem>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace sorvanvr {

class PartialFile {
public:
    explicit PartialFile(const std::string& target)
        : target_(target)
        , staging_(StagingPathOf(target))
    {
        RemoveStale();
    }
    ~PartialFile()
    {
        if (created_ && !done_)
            std::filesystem::remove(staging_, ec_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Where the file is made; the target's name before the file is made,
    // when that is taken already.
    const std::string& path() const { return staging_; }
    bool targetExists() const { return std::filesystem::exists(target_, ec_); }
    // The staging file is this object's own from now on.
    void created() { created_ = true; }
    // Gives the finished (and closed) file the target's name; false with
    // *error when the name was taken meanwhile or the OS refuses.
    bool done(std::string* error)
    {
        std::error_code ec;
        std::filesystem::create_hard_link(staging_, target_, ec);
        if (ec) {
            if (error)
                *error = "cannot create " + target_ + ": " + ec.message();
            return false;
        }
        done_ = true;
        std::filesystem::remove(staging_, ec);
        return true;
    }

    static std::string StagingPathOf(const std::string& target)
    {
        const std::filesystem::path p(target);
        return (p.parent_path() / ("." + p.filename().string() + ".partial")).string();
    }

private:
    void RemoveStale()
    {
#if !defined(_WIN32)
        const int fd = ::open(staging_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(staging_.c_str()); // its import is gone
        ::close(fd);
#endif
    }

    std::string target_;
    std::string staging_;
    bool created_ = false;
    bool done_ = false;
    mutable std::error_code ec_;
};

} // namespace sorvanvr
