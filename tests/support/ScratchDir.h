#pragma once
// A private directory for one test (or one test program), made with mkdtemp
// under the system's temporary directory and removed with everything in it
// when the object goes. Only the process that made it removes it, so a child
// that leaves through exit() does not pull it away from its parent.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace sorvantest {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "sorvan-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        m_root = pattern;
        m_owner = getpid();
    }
    ~ScratchDir()
    {
        if (getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Root() const { return m_root; }
    // Removes everything in the directory, which stays.
    void Clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_root))
            std::filesystem::remove_all(entry.path());
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

    // Writes the file (and the folders above it) and returns its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text) const
    {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> Read(const std::string& name) const { return ReadFileBytes(Path(name)); }

    static std::vector<uint8_t> ReadFileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_root;
    pid_t m_owner = 0;
};

// One scratch directory for the whole test program, for paths that test
// tables compute before any test runs; removed when the program ends.
inline const ScratchDir& ProgramScratchDir()
{
    static const ScratchDir dir("sorvan-program");
    return dir;
}

} // namespace sorvantest
