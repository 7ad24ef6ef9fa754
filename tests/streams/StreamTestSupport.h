#pragma once
// Helpers of the stream tests: a scratch directory, failure capture, the
// count of open descriptors and a link that records how it is used.

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CaughtFailure.h"
#include "Pattern.h"
#include "ScratchDir.h"
#include "core/CSorvan_Exception.h"
#include "streams/CSorvan_File.h"

namespace streamtest {

using Bytes = std::vector<unsigned char>;

using sorvantest::Pattern;

using sorvantest::ScratchDir;

inline Bytes ReadWholeFile(const std::string& p__Path)
{
    std::ifstream l__In(p__Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(l__In), std::istreambuf_iterator<char>());
}

using sorvantest::Catch;
using sorvantest::CaughtFailure;

// Entries of /proc/self/fd: what the process holds open right now.
inline int OpenDescriptorCount()
{
    int l__Count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++l__Count;
        closedir(d);
    }
    return l__Count - 1; // the directory stream itself
}

// A memory-backed link that records every RealRead count and every rewind,
// and how deep the rewind recursion went.
class RecordingLink : public CSorvan_File {
public:
    RecordingLink(const Bytes& p__Bytes)
        : CSorvan_File(p__Bytes.size())
        , m__Bytes(p__Bytes)
    {
    }
    void RealRead(ULONGLONG p__Count, PUCHAR p__Buffer) override
    {
        Reads.push_back(p__Count);
        if (p__Count)
            memcpy(p__Buffer, m__Bytes.data() + m__ULONGLONG__PositionInUCHARs, p__Count);
    }
    PCSorvan_File SeekToBeginUnsafe(PLONG p__Budget) override
    {
        ++Rewinds;
        ++s_Depth;
        if (s_Depth > s_MaxDepth)
            s_MaxDepth = s_Depth;
        PCSorvan_File l__Result = CSorvan_File::SeekToBeginUnsafe(p__Budget);
        --s_Depth;
        return l__Result;
    }

    std::vector<ULONGLONG> Reads;
    int Rewinds = 0;
    static inline int s_Depth = 0;
    static inline int s_MaxDepth = 0;

private:
    Bytes m__Bytes;
};

} // namespace streamtest
