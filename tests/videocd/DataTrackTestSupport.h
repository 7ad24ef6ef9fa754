#pragma once
// Helpers of the Video CD data track tests: a scratch directory, the
// generated templates, MPEG stand-ins of a given size and failure capture.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CaughtFailure.h"
#include "ScratchDir.h"
#include "core/CSorvan_Exception.h"
#include "streams/CSorvan_FileChain.h"

namespace vcdtest {

using Bytes = std::vector<unsigned char>;

constexpr size_t ImageSize = 1224704;
constexpr long VcdRecord = 43104;
constexpr long SvcdRecord = 41056;

inline Bytes Pattern(size_t p__Count, unsigned p__Seed = 1)
{
    Bytes l__Bytes(p__Count);
    unsigned l__State = p__Seed * 2654435761u + 1;
    for (auto& b : l__Bytes) {
        l__State = l__State * 1103515245u + 12345u;
        b = static_cast<unsigned char>(l__State >> 16);
    }
    return l__Bytes;
}

// The shared scratch directory, with MPEG stand-ins.
class ScratchDir : public sorvantest::ScratchDir {
public:
    ScratchDir()
        : sorvantest::ScratchDir("sorvan-videocd")
    {
    }
    // An MPEG stand-in: size bytes, with a sequence header at the picture
    // rate given (0: none).
    std::string WriteMpeg(const std::string& p__Name, size_t p__Size, unsigned p__Rate = 0) const
    {
        Bytes l__Bytes(std::min<size_t>(p__Size, 4096), 0);
        static const unsigned char s__Header[] = { 0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91 };
        if (!l__Bytes.empty())
            memcpy(l__Bytes.data(), s__Header, std::min(sizeof(s__Header), l__Bytes.size()));
        if (p__Rate && p__Size >= 64) {
            const unsigned char l__Sequence[] = { 0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, static_cast<unsigned char>(0xC0 | p__Rate) };
            memcpy(l__Bytes.data() + 40, l__Sequence, sizeof(l__Sequence));
        }
        // The rest of a large file is a hole.
        const std::string l__Path = Write(p__Name, l__Bytes);
        std::filesystem::resize_file(l__Path, p__Size);
        return l__Path;
    }
};

inline Bytes ReadWholeFile(const std::string& p__Path) { return sorvantest::ScratchDir::ReadFileBytes(p__Path); }

// The templates the build wrote.
inline std::string GeneratedTemplate(const char* p__Name) { return std::string(SORVAN_TEMPLATE_BUILD_DIR) + "/" + p__Name; }

using sorvantest::Catch;
using sorvantest::CaughtFailure;

// The whole stream of a track, read as the recorder does: from its start, in
// reads of count bytes.
inline Bytes ReadStream(CSorvan_FileChain& p__Track, size_t p__Count)
{
    ULONGLONG l__Size = 0;
    p__Track.GetSizeInUCHARs(&l__Size);
    Bytes l__All(l__Size, 0xEE);
    for (size_t l__At = 0; l__At < l__Size; l__At += p__Count)
        p__Track.Read(std::min<ULONGLONG>(p__Count, l__Size - l__At), l__All.data() + l__At);
    return l__All;
}

// Runs in another working directory while in scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& p__Path)
        : m__Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(p__Path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m__Old); }

private:
    std::filesystem::path m__Old;
};

inline unsigned long Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
inline unsigned long Be32(const unsigned char* p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
inline Bytes Slice(const unsigned char* p, size_t n) { return Bytes(p, p + n); }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace vcdtest
