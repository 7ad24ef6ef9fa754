#pragma once
// Helpers of the mastering tests: scratch directory trees on disk, an event
// recorder for the tree callback, and readers of the image a tree produces.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "sorvan.h"

namespace mastering_test {

// A scratch directory (removed with everything in it at the end) that
// names its files relative to its root and fills them with a pattern.
class ScratchDir {
public:
    const std::string& Path() const { return m__Dir.Root(); }
    std::string operator/(const std::string& p__Relative) const { return m__Dir.Path(p__Relative); }

    void MakeDir(const std::string& p__Relative) const { mkdir((*this / p__Relative).c_str(), 0755); }
    // A file whose byte i is (i * 7 + seed) & 0xFF.
    void MakeFile(const std::string& p__Relative, size_t p__Size, unsigned p__Seed = 1) const
    {
        std::ofstream l__Out(*this / p__Relative, std::ios::binary);
        std::string l__Data(p__Size, '\0');
        for (size_t i = 0; i < p__Size; ++i)
            l__Data[i] = static_cast<char>((i * 7 + p__Seed) & 0xFF);
        l__Out.write(l__Data.data(), static_cast<std::streamsize>(l__Data.size()));
    }

private:
    sorvantest::ScratchDir m__Dir { "sorvan-master" };
};

inline std::string ReadWholeFile(const std::string& p__Path)
{
    std::ifstream l__In(p__Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(l__In), std::istreambuf_iterator<char>());
}

struct Event {
    int32_t code;
    std::string text;
    bool operator==(const Event& o) const { return code == o.code && text == o.text; }
};

// The callback context is 32 bits, so recorders are found through a table.
class EventRecorder {
public:
    EventRecorder()
    {
        std::lock_guard<std::mutex> l__Lock(TableLock());
        m__Id = static_cast<uint32_t>(Table().size());
        Table().push_back(this);
    }
    ~EventRecorder()
    {
        std::lock_guard<std::mutex> l__Lock(TableLock());
        Table()[m__Id] = nullptr;
    }
    uint32_t Context() const { return m__Id; }
    static void Callback(int32_t p__Code, uint32_t p__Context, void* p__First, void* p__Second)
    {
        EventRecorder* l__Self = Table()[p__Context];
        if (!l__Self)
            return;
        l__Self->m__Events.push_back({ p__Code, p__First ? static_cast<const char*>(p__First) : "" });
        l__Self->m__SecondWasNull = l__Self->m__SecondWasNull && p__Second == nullptr;
        if (l__Self->m__OnEvent)
            l__Self->m__OnEvent(p__Code, static_cast<const char*>(p__First));
    }
    std::vector<Event> m__Events;
    bool m__SecondWasNull = true;
    void (*m__OnEvent)(int32_t, const char*) = nullptr;

private:
    static std::vector<EventRecorder*>& Table()
    {
        static std::vector<EventRecorder*> s__Table;
        return s__Table;
    }
    static std::mutex& TableLock()
    {
        static std::mutex s__Lock;
        return s__Lock;
    }
    uint32_t m__Id;
};

// A tree made through the exports and destroyed with Sorvan_Destroy.
class Tree {
public:
    explicit Tree(bool p__Joliet, EventRecorder* p__Recorder = nullptr, bool p__ContinueOnError = false, bool p__LockFiles = false)
    {
        Sorvan_ISO9660JolietFileTree_Create(&m__Handle, m__Text, sizeof(m__Text), &m__OsError,
            p__Recorder ? &EventRecorder::Callback : nullptr, p__Recorder ? p__Recorder->Context() : 0, p__ContinueOnError ? 1 : 0,
            p__LockFiles ? 1 : 0, p__Joliet ? 1 : 0);
    }
    ~Tree() { Sorvan_Destroy(&m__Handle); }
    void* Get() const { return m__Handle; }

    int32_t Add(const char* p__Path, const char* p__Name = nullptr, void* p__Parent = nullptr, int32_t p__Selector = 2)
    {
        memset(m__Text, 0, sizeof(m__Text));
        void* l__Parent = p__Parent;
        return Sorvan_ISO9660JolietFileTree_Add(
            m__Handle, m__Text, sizeof(m__Text), &m__OsError, p__Path, p__Name, p__Selector, &l__Parent);
    }
    int32_t Build(int32_t p__Start = 0, uint8_t p__XA = 0, const char* p__Label = "LABEL")
    {
        memset(m__Text, 0, sizeof(m__Text));
        return Sorvan_ISO9660JolietFileTree_BuildImage(
            m__Handle, m__Text, sizeof(m__Text), &m__OsError, p__Start, 0, p__XA, p__Label, "PUBLISHER", "APPLICATION");
    }
    int32_t Read(void* p__Buffer, int32_t p__Count)
    {
        memset(m__Text, 0, sizeof(m__Text));
        return Sorvan_ISO9660JolietFileTree_Read(m__Handle, m__Text, sizeof(m__Text), &m__OsError, p__Count, p__Buffer);
    }
    int32_t Rewind()
    {
        memset(m__Text, 0, sizeof(m__Text));
        return Sorvan_ISO9660JolietFileTree_SeekToBegin(m__Handle, m__Text, sizeof(m__Text), &m__OsError);
    }
    uint64_t Size() const
    {
        uint32_t l__High = 0;
        const uint32_t l__Low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(m__Handle, &l__High);
        return (static_cast<uint64_t>(l__High) << 32) | l__Low;
    }
    // The whole image, read in one go.
    std::vector<uint8_t> Image()
    {
        std::vector<uint8_t> l__Bytes(static_cast<size_t>(Size()));
        if (!l__Bytes.empty() && Read(l__Bytes.data(), static_cast<int32_t>(l__Bytes.size())) != EN_SUCCESS)
            l__Bytes.clear();
        return l__Bytes;
    }
    void* Root() const { return Sorvan_ISO9660JolietFileTree_GetRoot(m__Handle); }
    void* FirstKid(void* p__Node) const { return Sorvan_ISO9660JolietFileTree_GetFirstKid(m__Handle, p__Node); }
    void* NextKid(void* p__Parent, void* p__Kid) const { return Sorvan_ISO9660JolietFileTree_GetNextKid(m__Handle, p__Parent, p__Kid); }
    // The kid of parent with this long name, or NULL.
    void* Kid(void* p__Parent, const std::string& p__LongName) const
    {
        for (void* k = FirstKid(p__Parent); k; k = NextKid(p__Parent, k))
            if (Names(k)[1] == p__LongName)
                return k;
        return nullptr;
    }
    std::vector<std::string> Names(void* p__Node) const
    {
        char a[260], l[260], s[260];
        Sorvan_ISO9660JolietFileTree_GetNames(m__Handle, p__Node, a, l, s);
        return { a, l, s };
    }
    uint64_t Power(void* p__Node) const
    {
        uint32_t l__High = 0;
        const uint32_t l__Low = Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(m__Handle, p__Node, &l__High);
        return (static_cast<uint64_t>(l__High) << 32) | l__Low;
    }

    char m__Text[1024] = {};
    int32_t m__OsError = 0;

private:
    void* m__Handle = nullptr;
};

// TRUE when the image holds the bytes of a file's contents at an offset.
inline bool SameBytes(const std::string& p__Contents, const std::vector<uint8_t>& p__Image, size_t p__Offset)
{
    if (p__Offset + p__Contents.size() > p__Image.size())
        return false;
    return std::equal(p__Contents.begin(), p__Contents.end(), p__Image.begin() + long(p__Offset),
        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

inline uint32_t Le32At(const std::vector<uint8_t>& b, size_t o)
{
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
inline uint32_t Be32At(const std::vector<uint8_t>& b, size_t o)
{
    return uint32_t(b[o + 3]) | uint32_t(b[o + 2]) << 8 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o]) << 24;
}
inline uint16_t Le16At(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

// One directory record as read back from an image.
struct Record {
    size_t offset; // within the directory's extent
    uint8_t length;
    uint32_t extent;
    uint32_t dataLength;
    uint8_t flags;
    std::vector<uint8_t> identifier;
    std::string Ascii() const { return std::string(identifier.begin(), identifier.end()); }
};

// The records of the directory at an absolute extent, image starting at S.
inline std::vector<Record> ReadDirectory(const std::vector<uint8_t>& p__Image, uint32_t p__Start, uint32_t p__Extent, uint32_t p__Length)
{
    std::vector<Record> l__Records;
    const size_t l__Base = static_cast<size_t>(p__Extent - p__Start) * 2048;
    size_t o = 0;
    while (o < p__Length) {
        const uint8_t l__Len = p__Image[l__Base + o];
        if (!l__Len) {
            o = (o / 2048 + 1) * 2048; // rest of the sector is padding
            continue;
        }
        Record r;
        r.offset = o;
        r.length = l__Len;
        r.extent = Le32At(p__Image, l__Base + o + 2);
        r.dataLength = Le32At(p__Image, l__Base + o + 10);
        r.flags = p__Image[l__Base + o + 25];
        const uint8_t l__IdLen = p__Image[l__Base + o + 32];
        r.identifier.assign(
            p__Image.begin() + static_cast<long>(l__Base + o + 33), p__Image.begin() + static_cast<long>(l__Base + o + 33 + l__IdLen));
        l__Records.push_back(r);
        o += l__Len;
    }
    return l__Records;
}

// A big-endian UCS-2 identifier of an ASCII text.
inline std::vector<uint8_t> Ucs2(const std::string& p__Text)
{
    std::vector<uint8_t> r;
    for (char c : p__Text) {
        r.push_back(0);
        r.push_back(static_cast<uint8_t>(c));
    }
    return r;
}

inline bool ToolAvailable(const std::string& p__Tool) { return system(("command -v " + p__Tool + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace mastering_test
