#include "mastering/CSorvan_SessionImport.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/CSorvan_Exception.h"

namespace {

// A directory of more than this is taken as damage, not read.
constexpr ULONG MaximumDirectoryBytes = 16u << 20;
constexpr int MaximumDepth = 64;

ULONG Le32(const UCHAR* p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }

// UCS-2 big-endian to UTF-8.
std::string Utf8OfUcs2(const UCHAR* p__Name, size_t p__Bytes)
{
    std::string l__Out;
    for (size_t i = 0; i + 1 < p__Bytes; i += 2) {
        const unsigned l__Char = unsigned(p__Name[i]) << 8 | p__Name[i + 1];
        if (l__Char < 0x80) {
            l__Out += char(l__Char);
        } else if (l__Char < 0x800) {
            l__Out += char(0xC0 | l__Char >> 6);
            l__Out += char(0x80 | (l__Char & 0x3F));
        } else {
            l__Out += char(0xE0 | l__Char >> 12);
            l__Out += char(0x80 | ((l__Char >> 6) & 0x3F));
            l__Out += char(0x80 | (l__Char & 0x3F));
        }
    }
    return l__Out;
}

// "NAME.EXT;1" -> "NAME.EXT", "NAME.;1" -> "NAME".
std::string WithoutVersion(std::string p__Name)
{
    const size_t l__Semicolon = p__Name.find(';');
    if (l__Semicolon != std::string::npos)
        p__Name.resize(l__Semicolon);
    if (!p__Name.empty() && p__Name.back() == '.')
        p__Name.pop_back();
    return p__Name;
}

// The 7-byte recording date (local time and its offset in quarter hours)
// as the instant it names.
FILETIME TimeOfRecordingDate(const UCHAR* p__Date)
{
    SYSTEMTIME l__Time = {};
    l__Time.wYear = WORD(1900 + p__Date[0]);
    l__Time.wMonth = p__Date[1];
    l__Time.wDay = p__Date[2];
    l__Time.wHour = p__Date[3];
    l__Time.wMinute = p__Date[4];
    l__Time.wSecond = p__Date[5];
    FILETIME l__File = {};
    if (p__Date[1] == 0 || !SystemTimeToFileTime(&l__Time, &l__File))
        return l__File;
    const LONGLONG l__Offset = static_cast<signed char>(p__Date[6]) * 15LL * 60 * 10000000LL;
    ULONGLONG l__Value = (ULONGLONG(l__File.dwHighDateTime) << 32 | l__File.dwLowDateTime) - ULONGLONG(l__Offset);
    l__File.dwLowDateTime = DWORD(l__Value);
    l__File.dwHighDateTime = DWORD(l__Value >> 32);
    return l__File;
}

} // namespace

CSorvan_SessionImport::CSorvan_SessionImport(CSorvan_ISO9660FileTree& p__Tree, BlockReader p__Reader, BOOLEAN p__BOOLEAN__Joliet)
    : m__Tree(p__Tree)
    , m__Reader(std::move(p__Reader))
    , m__BOOLEAN__Joliet(p__BOOLEAN__Joliet)
{
}

void CSorvan_SessionImport::ReadDirectory(ULONG p__ULONG__Extent, ULONG p__ULONG__Size, BOOLEAN p__BOOLEAN__Joliet, std::vector<Entry>& p__Out)
{
    if (p__ULONG__Size > MaximumDirectoryBytes)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_SessionImport::ReadDirectory(): the directory at block %ld has %ld UCHARs, more than %ld!!!",
            static_cast<LONG>(p__ULONG__Extent), static_cast<LONG>(p__ULONG__Size), static_cast<LONG>(MaximumDirectoryBytes));
    const ULONG l__ULONG__Blocks = (p__ULONG__Size + 2047) / 2048;
    std::unique_ptr<UCHAR[]> l__Bytes(new (std::nothrow) UCHAR[size_t(l__ULONG__Blocks) * 2048 + 1]);
    if (!l__Bytes)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_SessionImport::ReadDirectory(): the directory buffer is NULL!!!");
    for (ULONG l__Done = 0; l__Done < l__ULONG__Blocks;) {
        const ULONG l__Count = l__ULONG__Blocks - l__Done < 30 ? l__ULONG__Blocks - l__Done : 30;
        m__Reader(p__ULONG__Extent + l__Done, l__Count, l__Bytes.get() + size_t(l__Done) * 2048);
        l__Done += l__Count;
    }
    for (ULONG l__Sector = 0; l__Sector < l__ULONG__Blocks; ++l__Sector) {
        const UCHAR* l__Block = l__Bytes.get() + size_t(l__Sector) * 2048;
        for (ULONG l__At = 0; l__At + 34 <= 2048 && l__Sector * 2048 + l__At < p__ULONG__Size;) {
            const UCHAR* r = l__Block + l__At;
            const ULONG l__Length = r[0];
            if (l__Length == 0)
                break;  // the rest of the sector is padding
            if (l__Length < 34 || l__At + l__Length > 2048 || 33u + r[32] > l__Length)
                CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                    "CSorvan_SessionImport::ReadDirectory(): a damaged directory record at block %ld!!!",
                    static_cast<LONG>(p__ULONG__Extent + l__Sector));
            l__At += l__Length;
            const UCHAR l__NameLength = r[32];
            if (l__NameLength == 1 && (r[33] == 0 || r[33] == 1))
                continue;  // "." and ".."
            if (r[25] & 0x80)
                CSorvan_Exception::Throw(EN_NOT_IMPLEMENTED, 0,
                    "CSorvan_SessionImport::ReadDirectory(): a file of several extents at block %ld cannot be taken over!!!",
                    static_cast<LONG>(Le32(r + 2)));
            Entry l__Entry;
            l__Entry.m__ULONG__Extent = Le32(r + 2);
            l__Entry.m__ULONG__Size = Le32(r + 10);
            l__Entry.m__BOOLEAN__Directory = (r[25] & 0x02) != 0;
            l__Entry.m__FILETIME__Time = TimeOfRecordingDate(r + 18);
            if (p__BOOLEAN__Joliet)
                l__Entry.m__Name = WithoutVersion(Utf8OfUcs2(r + 33, l__NameLength));
            else
                l__Entry.m__Name = WithoutVersion(std::string(reinterpret_cast<const char*>(r + 33), l__NameLength));
            l__Entry.m__Short = l__Entry.m__Name;
            if (l__Entry.m__Name.empty() || l__Entry.m__Name.find('/') != std::string::npos || l__Entry.m__Name == "."
                || l__Entry.m__Name == ".." || l__Entry.m__Name.size() >= CSorvan_FileTreeNode::k__NameField)
                continue;  // no name a tree could hold
            p__Out.push_back(std::move(l__Entry));
        }
    }
}

void CSorvan_SessionImport::CollectIsoNames(ULONG p__ULONG__Extent, ULONG p__ULONG__Size, int p__Depth)
{
    if (p__Depth > MaximumDepth || !m__Seen.insert(p__ULONG__Extent).second)
        return;
    std::vector<Entry> l__Entries;
    ReadDirectory(p__ULONG__Extent, p__ULONG__Size, FALSE, l__Entries);
    for (const Entry& e : l__Entries) {
        m__IsoNames[e.m__ULONG__Extent] = e.m__Short;
        if (e.m__BOOLEAN__Directory)
            CollectIsoNames(e.m__ULONG__Extent, e.m__ULONG__Size, p__Depth + 1);
    }
}

void CSorvan_SessionImport::Merge(PCSorvan_FileTreeNode p__Parent, ULONG p__ULONG__Extent, ULONG p__ULONG__Size, const std::string& p__Path,
    int p__Depth)
{
    if (p__Depth > MaximumDepth || !m__Seen.insert(p__ULONG__Extent).second)
        return;
    std::vector<Entry> l__Entries;
    ReadDirectory(p__ULONG__Extent, p__ULONG__Size, m__BOOLEAN__UseJoliet, l__Entries);
    for (Entry& e : l__Entries) {
        const std::string l__Path = p__Path.empty() ? e.m__Name : p__Path + "/" + e.m__Name;
        if (m__Excluded.count(l__Path))
            continue;
        PCSorvan_FileTreeNode l__Existing = nullptr;
        for (PCSorvan_FileTreeNode l__Kid = p__Parent->GetFirstKid(); l__Kid; l__Kid = l__Kid->GetNextSibling())
            if (e.m__Name == l__Kid->GetLongFileName()) {
                l__Existing = l__Kid;
                break;
            }
        if (l__Existing) {
            // The tree's own entry stays; a directory of both takes in what
            // only the old one holds.
            if (l__Existing->IsDirectory() && e.m__BOOLEAN__Directory)
                Merge(l__Existing, e.m__ULONG__Extent, e.m__ULONG__Size, l__Path, p__Depth + 1);
            continue;
        }
        if (m__BOOLEAN__UseJoliet) {
            auto l__Iso = m__IsoNames.find(e.m__ULONG__Extent);
            if (l__Iso != m__IsoNames.end())
                e.m__Short = l__Iso->second;
        }
        if (e.m__Short.size() > CSorvan_FileTreeNode::k__ShortNameField - 1)
            e.m__Short.resize(CSorvan_FileTreeNode::k__ShortNameField - 1);
        const ULONG l__Attributes = e.m__BOOLEAN__Directory ? 0x10u : CSorvan_ISO9660FileTreeNode::k__ImportedAttribute;
        PCSorvan_FileTreeNode l__Node = m__Tree.AddImageEntry(p__Parent, e.m__Name.c_str(), e.m__Short.c_str(), l__Attributes,
            e.m__BOOLEAN__Directory ? 0 : e.m__ULONG__Size, e.m__FILETIME__Time);
        if (e.m__BOOLEAN__Directory) {
            Merge(l__Node, e.m__ULONG__Extent, e.m__ULONG__Size, l__Path, p__Depth + 1);
        } else {
            static_cast<PCSorvan_ISO9660FileTreeNode>(l__Node)->m__ULONG__Extent = e.m__ULONG__Extent;
            ++m__ULONG__Files;
        }
    }
}

ULONG CSorvan_SessionImport::Import(ULONG p__ULONG__SessionStart, const std::set<std::string>& p__Excluded)
{
    m__Excluded = p__Excluded;
    // The volume descriptors from block 16 of the session: the primary one,
    // and a Joliet one (escape sequence %/@, %/C or %/E) when asked for.
    UCHAR l__Block[2048];
    ULONG l__ULONG__VolumeSize = 0, l__ULONG__RootExtent = 0, l__ULONG__RootSize = 0;
    ULONG l__ULONG__JolietExtent = 0, l__ULONG__JolietSize = 0;
    BOOLEAN l__BOOLEAN__Primary = FALSE;
    for (ULONG l__Index = 0; l__Index < 32; ++l__Index) {
        m__Reader(p__ULONG__SessionStart + 16 + l__Index, 1, l__Block);
        if (memcmp(l__Block + 1, "CD001", 5) != 0 || l__Block[0] == 255)
            break;
        if (l__Block[0] == 1 && !l__BOOLEAN__Primary) {
            l__BOOLEAN__Primary = TRUE;
            l__ULONG__VolumeSize = Le32(l__Block + 80);
            l__ULONG__RootExtent = Le32(l__Block + 156 + 2);
            l__ULONG__RootSize = Le32(l__Block + 156 + 10);
        } else if (l__Block[0] == 2 && l__Block[88] == '%' && l__Block[89] == '/'
            && (l__Block[90] == '@' || l__Block[90] == 'C' || l__Block[90] == 'E')) {
            l__ULONG__JolietExtent = Le32(l__Block + 156 + 2);
            l__ULONG__JolietSize = Le32(l__Block + 156 + 10);
        }
    }
    if (!l__BOOLEAN__Primary)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
            "CSorvan_SessionImport::Import(): no ISO 9660 volume starts at block %ld of the session at block %ld!!!",
            static_cast<LONG>(p__ULONG__SessionStart + 16), static_cast<LONG>(p__ULONG__SessionStart));
    m__BOOLEAN__UseJoliet = m__BOOLEAN__Joliet && l__ULONG__JolietExtent != 0;
    if (m__BOOLEAN__UseJoliet) {
        CollectIsoNames(l__ULONG__RootExtent, l__ULONG__RootSize, 0);
        m__Seen.clear();
    }
    PCSorvan_FileTreeNode l__Root = m__Tree.AddImageEntry(nullptr, nullptr, nullptr, 0, 0, FILETIME {});
    if (m__BOOLEAN__UseJoliet)
        Merge(l__Root, l__ULONG__JolietExtent, l__ULONG__JolietSize, "", 0);
    else
        Merge(l__Root, l__ULONG__RootExtent, l__ULONG__RootSize, "", 0);
    return l__ULONG__VolumeSize;
}
