#pragma once
// A disc file under construction: removed when the scope ends unless it was
// marked done, so a failed transfer or import leaves no half-written disc.

#include <filesystem>
#include <string>
#include <system_error>

namespace sorvanvr {

class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {}
    ~PartialFile()
    {
        if (!done_)
            std::filesystem::remove(path_, ec_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void done() { done_ = true; }

private:
    std::string path_;
    bool done_ = false;
    std::error_code ec_;
};

} // namespace sorvanvr
