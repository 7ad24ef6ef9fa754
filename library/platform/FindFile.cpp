#include "platform/FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Handle.h"
#include "platform/LastError.h"

namespace {

struct FindEntry {
    std::string m__Name;
    std::string m__Alias;
    WIN32_FIND_DATAA m__Data;
};

class CSorvan_FindSearch : public CSorvan_PlatformHandle {
public:
    std::vector<FindEntry> m__Entries;
    size_t m__Next = 0;
};

bool IsShortNameChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && strchr("$%'-_@~`!(){}^#&", c) != nullptr;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(const std::string& s)
{
    std::string r(s);
    for (char& c : r)
        c = UpperAscii(c);
    return r;
}

// Characters that may not stand in a short name become '_'; one per UTF-8
// sequence, so a non-ASCII letter costs one place.
std::string ShortNameCharacters(const std::string& p__Text)
{
    std::string r;
    for (size_t i = 0; i < p__Text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p__Text[i]);
        if (c >= 0x80) {
            if ((c & 0xC0) == 0x80)
                continue; // continuation byte of a sequence already mapped
            r += '_';
        } else if (c == '.' || IsShortNameChar(c)) {
            r += UpperAscii(static_cast<char>(c));
        } else if (c == ' ') {
            // spaces are dropped
        } else {
            r += '_';
        }
    }
    return r;
}

// The Win32 8.3 alias of a name that is not valid 8.3, unique within taken.
// The next tail number to try per basis and extension: names that share a
// basis (thousands of "SOMELO~N") cost one step each, not a scan from ~1.
typedef std::unordered_map<std::string, unsigned long> TailCounters;

// The parts of a name its aliases are made of: an upper-cased basis (dots
// and characters a short name cannot hold taken out) and up to three
// characters of extension.
struct AliasParts {
    std::string m__Base, m__Extension;
};

AliasParts PartsOf(const std::string& p__Name)
{
    std::string l__Clean = ShortNameCharacters(p__Name);
    const size_t l__First = l__Clean.find_first_not_of('.');
    l__Clean = l__First == std::string::npos ? std::string() : l__Clean.substr(l__First);
    AliasParts l__Parts;
    const size_t l__Dot = l__Clean.rfind('.');
    if (l__Dot == std::string::npos) {
        l__Parts.m__Base = l__Clean;
    } else {
        l__Parts.m__Base = l__Clean.substr(0, l__Dot);
        l__Parts.m__Extension = l__Clean.substr(l__Dot + 1, 3);
    }
    l__Parts.m__Base.erase(std::remove(l__Parts.m__Base.begin(), l__Parts.m__Base.end(), '.'), l__Parts.m__Base.end());
    if (l__Parts.m__Base.empty())
        l__Parts.m__Base = "_";
    return l__Parts;
}

// The alias with tail number n: "BASIS~n.EXT", eight characters before the
// extension at most.
std::string AliasWithTail(const AliasParts& p__Parts, unsigned long p__N)
{
    const std::string l__Tail = "~" + std::to_string(p__N);
    return p__Parts.m__Base.substr(0, 8 - std::min<size_t>(l__Tail.size(), 7)) + l__Tail
        + (p__Parts.m__Extension.empty() ? "" : "." + p__Parts.m__Extension);
}

// A new alias for a name, the lowest tail from the basis's counter on that
// is not taken; returns the tail.
template <class Taken> unsigned long MakeAlias(const AliasParts& p__Parts, Taken p__IsTaken, TailCounters& p__Next, std::string& p__Alias)
{
    unsigned long& l__Next = p__Next[p__Parts.m__Base.substr(0, 6) + "." + p__Parts.m__Extension];
    for (unsigned long n = l__Next ? l__Next : 1;; ++n) {
        p__Alias = AliasWithTail(p__Parts, n);
        if (!p__IsTaken(p__Alias)) {
            l__Next = n + 1;
            return n;
        }
    }
}

uint64_t HashOf(const std::string& p__Text) { return std::hash<std::string>()(p__Text); }

// The aliases handed out in one directory, kept for the life of the
// process: a file system assigns an entry its short name once, and an
// entry's short name must not change because a neighbour came or went
// (two entries would end up with one name in an image built meanwhile).
struct DirectoryAliases {
    // The aliases handed out, kept small (a tree of a million files may
    // have as many): for each, the hash of its name, sorted, and beside it
    // the tail the alias was made with (the alias itself is made again from
    // the name and the tail). The aliases' own hashes are in m__Taken only.
    ULONGLONG m__Birth = 0;         // tells a new directory on a reused inode
    std::vector<uint64_t> m__Names; // sorted
    std::vector<uint32_t> m__Tails; // m__Tails[i] is m__Names[i]'s
    std::vector<uint64_t> m__Taken; // every alias handed out here, sorted
    TailCounters m__Next;
    // The modification time of the listing the aliases were last computed
    // from: while it holds, a name without an alias needs none.
    struct statx_timestamp m__ListedAt = {};
    bool m__Listed = false;

    // The tail of the alias given to a name, 0 for none.
    uint32_t Find(uint64_t p__Name) const
    {
        const auto l__At = std::lower_bound(m__Names.begin(), m__Names.end(), p__Name);
        return l__At != m__Names.end() && *l__At == p__Name ? m__Tails[static_cast<size_t>(l__At - m__Names.begin())] : 0;
    }
    bool IsTaken(uint64_t p__Alias) const { return std::binary_search(m__Taken.begin(), m__Taken.end(), p__Alias); }
    // Adds aliases given now: (name hash, tail) pairs and the aliases'
    // hashes.
    void Add(std::vector<std::pair<uint64_t, uint32_t>>& p__Given, const std::vector<uint64_t>& p__Aliases)
    {
        for (size_t i = 0; i < m__Names.size(); ++i)
            p__Given.emplace_back(m__Names[i], m__Tails[i]);
        std::sort(p__Given.begin(), p__Given.end());
        m__Names.clear();
        m__Tails.clear();
        m__Names.reserve(p__Given.size());
        m__Tails.reserve(p__Given.size());
        for (const auto& g : p__Given) {
            m__Names.push_back(g.first);
            m__Tails.push_back(g.second);
        }
        m__Taken.insert(m__Taken.end(), p__Aliases.begin(), p__Aliases.end());
        std::sort(m__Taken.begin(), m__Taken.end());
        m__Names.shrink_to_fit();
        m__Tails.shrink_to_fit();
        m__Taken.shrink_to_fit();
    }
};

struct DirectoryKey {
    ULONGLONG m__Device;
    ULONGLONG m__Inode;
    bool operator==(const DirectoryKey& o) const { return m__Device == o.m__Device && m__Inode == o.m__Inode; }
};
struct DirectoryKeyHash {
    size_t operator()(const DirectoryKey& k) const { return std::hash<ULONGLONG>()(k.m__Device * 0x9E3779B97F4A7C15ULL ^ k.m__Inode); }
};

struct AliasRegistry {
    std::mutex m__Lock;
    std::unordered_map<DirectoryKey, DirectoryAliases, DirectoryKeyHash> m__Directories;
};
AliasRegistry& TheAliasRegistry()
{
    static AliasRegistry* s__Registry = new AliasRegistry; // lives as long as the process
    return *s__Registry;
}

// The identity of a directory from its status.
struct DirectoryStatus {
    DirectoryKey m__Key;
    ULONGLONG m__Birth;
    struct statx_timestamp m__Modified;
};
DirectoryStatus StatusOfDirectory(const struct statx& p__Status)
{
    DirectoryStatus l__Status;
    l__Status.m__Key.m__Device = (static_cast<ULONGLONG>(p__Status.stx_dev_major) << 32) | p__Status.stx_dev_minor;
    l__Status.m__Key.m__Inode = p__Status.stx_ino;
    l__Status.m__Birth = (p__Status.stx_mask & STATX_BTIME)
        ? static_cast<ULONGLONG>(p__Status.stx_btime.tv_sec) * 1000000000ULL + p__Status.stx_btime.tv_nsec
        : 0;
    l__Status.m__Modified = p__Status.stx_mtime;
    return l__Status;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Fills the find data of one entry from its status. FALSE for entries that
// are neither files nor directories, unless kinds are reported: those are
// then marked as devices, and links as reparse points.
bool FillData(const std::string& p__Name, const struct statx& p__Status, bool p__StatusValid, DWORD p__DWORD__Flags, bool p__IsLink,
    WIN32_FIND_DATAA& p__Data)
{
    memset(&p__Data, 0, sizeof(p__Data));
    DWORD l__Attributes = 0;
    ULONGLONG l__Size = 0;
    if (p__StatusValid) {
        const mode_t m = p__Status.stx_mode;
        if (S_ISDIR(m))
            l__Attributes |= FILE_ATTRIBUTE_DIRECTORY;
        else if (S_ISREG(m))
            l__Size = p__Status.stx_size;
        else if (!S_ISLNK(m)) {
            if (!(p__DWORD__Flags & FIND_FIRST_EX_REPORT_KINDS))
                return false;
            l__Attributes |= FILE_ATTRIBUTE_DEVICE;
        }
        if (!(m & S_IWUSR))
            l__Attributes |= FILE_ATTRIBUTE_READONLY;
        p__Data.dwReserved0 = 0x80000000u | (m & 0xFFFFu);
        p__Data.dwReserved1
            = p__Status.stx_uid <= 0xFFFF && p__Status.stx_gid <= 0xFFFF ? (p__Status.stx_gid << 16 | p__Status.stx_uid) : 0xFFFFFFFFu;
        p__Data.ftLastAccessTime = FileTimeFromUnix(p__Status.stx_atime.tv_sec, static_cast<LONG>(p__Status.stx_atime.tv_nsec));
        p__Data.ftLastWriteTime = FileTimeFromUnix(p__Status.stx_mtime.tv_sec, static_cast<LONG>(p__Status.stx_mtime.tv_nsec));
        if (p__Status.stx_mask & STATX_BTIME)
            p__Data.ftCreationTime = FileTimeFromUnix(p__Status.stx_btime.tv_sec, static_cast<LONG>(p__Status.stx_btime.tv_nsec));
        else
            p__Data.ftCreationTime = FileTimeFromUnix(p__Status.stx_ctime.tv_sec, static_cast<LONG>(p__Status.stx_ctime.tv_nsec));
    }
    if (!p__Name.empty() && p__Name[0] == '.' && p__Name != "." && p__Name != "..")
        l__Attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (p__IsLink && (p__DWORD__Flags & FIND_FIRST_EX_REPORT_KINDS))
        l__Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!l__Attributes)
        l__Attributes = FILE_ATTRIBUTE_NORMAL;
    p__Data.dwFileAttributes = l__Attributes;
    p__Data.nFileSizeHigh = static_cast<DWORD>(l__Size >> 32);
    p__Data.nFileSizeLow = static_cast<DWORD>(l__Size);
    return true;
}

struct ListedName {
    std::string m__Name;
    unsigned char m__Type; // d_type: DT_LNK marks a symbolic link
};

// The names of an open directory (without "." and ".."), sorted as listed,
// or errno. The directory stays open.
int ReadNames(DIR* p__Dir, std::vector<ListedName>& p__Names)
{
    errno = 0;
    while (struct dirent* l__Entry = readdir(p__Dir)) {
        const char* l__Name = l__Entry->d_name;
        if (strlen(l__Name) < MAX_PATH && strcmp(l__Name, ".") != 0 && strcmp(l__Name, "..") != 0)
            p__Names.push_back({ l__Name, l__Entry->d_type });
        errno = 0;
    }
    if (errno)
        return errno;
    std::sort(p__Names.begin(), p__Names.end(), [](const ListedName& a, const ListedName& b) {
        const std::string ua = Upper(a.m__Name), ub = Upper(b.m__Name);
        return ua != ub ? ua < ub : a.m__Name < b.m__Name;
    });
    return 0;
}

// The alias of every name, in listing order: valid 8.3 names hold their own
// short name and need none; the others get aliases in listing order, so
// that every alias is unique within the directory. Names that differ only
// in case (possible here, not on Win32) would share one short name: the
// later ones get aliases too. Every name counts, whether it is listed or
// not, so that one entry has one alias however it is found. An alias
// handed out before for a name in this directory stays that name's, and no
// other name gets it.
std::vector<std::string> ComputeAliases(const DirectoryStatus& p__Directory, const std::vector<ListedName>& p__Names)
{
    AliasRegistry& l__Registry = TheAliasRegistry();
    std::lock_guard<std::mutex> l__Lock(l__Registry.m__Lock);
    DirectoryAliases& l__Known = l__Registry.m__Directories[p__Directory.m__Key];
    // A directory made since on the same inode starts afresh.
    bool l__Same = l__Known.m__Birth == p__Directory.m__Birth;
    if (l__Same && !l__Known.m__Names.empty()) {
        l__Same = false;
        for (const ListedName& l__Name : p__Names)
            if (l__Known.Find(HashOf(l__Name.m__Name))) {
                l__Same = true;
                break;
            }
    }
    if (!l__Same) {
        l__Known = DirectoryAliases();
        l__Known.m__Birth = p__Directory.m__Birth;
    }

    std::unordered_set<std::string> l__Own;
    std::vector<uint32_t> l__Before(p__Names.size(), 0);
    std::vector<bool> l__NeedsAlias(p__Names.size(), false);
    for (size_t i = 0; i < p__Names.size(); ++i) {
        const std::string& l__Name = p__Names[i].m__Name;
        l__Before[i] = l__Known.Find(HashOf(l__Name));
        l__NeedsAlias[i] = l__Before[i] || !IsValidShortName(l__Name.c_str()) || !l__Own.insert(Upper(l__Name)).second;
    }
    std::vector<std::string> l__Aliases(p__Names.size());
    std::vector<std::pair<uint64_t, uint32_t>> l__New;
    std::vector<uint64_t> l__NewAliases;
    std::unordered_set<uint64_t> l__NewTaken;
    for (size_t i = 0; i < p__Names.size(); ++i) {
        if (!l__NeedsAlias[i])
            continue;
        const std::string& l__Name = p__Names[i].m__Name;
        const AliasParts l__Parts = PartsOf(l__Name);
        if (l__Before[i]) {
            l__Aliases[i] = AliasWithTail(l__Parts, l__Before[i]);
            continue;
        }
        const unsigned long l__Tail = MakeAlias(
            l__Parts,
            [&](const std::string& a) {
                const uint64_t h = HashOf(a);
                return l__Known.IsTaken(h) || l__NewTaken.count(h) || l__Own.count(a);
            },
            l__Known.m__Next, l__Aliases[i]);
        const uint64_t l__AliasHash = HashOf(l__Aliases[i]);
        l__NewTaken.insert(l__AliasHash);
        l__NewAliases.push_back(l__AliasHash);
        l__New.emplace_back(HashOf(l__Name), static_cast<uint32_t>(l__Tail));
    }
    if (!l__New.empty())
        l__Known.Add(l__New, l__NewAliases);
    l__Known.m__ListedAt = p__Directory.m__Modified;
    l__Known.m__Listed = true;
    return l__Aliases;
}

bool StatusOf(int p__Fd, const std::string& p__Path, struct statx& p__Status)
{
    if (statx(p__Fd, p__Path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &p__Status) == 0)
        return true;
    return statx(p__Fd, p__Path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &p__Status) == 0;
}

void SetNames(FindEntry& p__Entry)
{
    memcpy(p__Entry.m__Data.cFileName, p__Entry.m__Name.c_str(), p__Entry.m__Name.size() + 1);
    memcpy(p__Entry.m__Data.cAlternateFileName, p__Entry.m__Alias.c_str(), p__Entry.m__Alias.size() + 1);
}

// Closes a directory stream on every way out, a full heap included.
struct DirGuard {
    DIR* m__Dir;
    ~DirGuard()
    {
        if (m__Dir)
            closedir(m__Dir);
    }
};

// Opens a directory for listing with its status (for its aliases); errno
// or 0.
int OpenDirectory(const std::string& p__Directory, DirGuard& p__Guard, DirectoryStatus& p__Status)
{
    const int l__Fd = open(p__Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (l__Fd < 0)
        return errno;
    struct statx l__Status;
    if (statx(l__Fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_MTIME | STATX_BTIME, &l__Status) != 0) {
        const int l__Error = errno;
        close(l__Fd);
        return l__Error;
    }
    p__Guard.m__Dir = fdopendir(l__Fd);
    if (!p__Guard.m__Dir) {
        const int l__Error = errno;
        close(l__Fd);
        return l__Error;
    }
    p__Status = StatusOfDirectory(l__Status);
    return 0;
}

// Lists the entries of a directory that match a filter, sorted, with their
// aliases. Returns errno or 0.
int ListDirectory(const std::string& p__Directory, const std::string& p__Filter, DWORD p__DWORD__Flags, std::vector<FindEntry>& p__Entries)
{
    DirGuard l__Guard { nullptr };
    DirectoryStatus l__Directory;
    if (const int l__Error = OpenDirectory(p__Directory, l__Guard, l__Directory))
        return l__Error;
    std::vector<ListedName> l__Names;
    if (const int l__Error = ReadNames(l__Guard.m__Dir, l__Names))
        return l__Error;
    const std::vector<std::string> l__Aliases = ComputeAliases(l__Directory, l__Names);
    const bool l__All = p__Filter.empty() || p__Filter == "*" || p__Filter == "*.*";
    const int l__Fd = dirfd(l__Guard.m__Dir);
    auto l__Add = [&](const std::string& p__Name, const std::string& p__Alias, unsigned char p__Type) {
        if (!l__All && fnmatch(p__Filter.c_str(), p__Name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0)
            return;
        struct statx l__Status;
        const bool l__Valid = StatusOf(l__Fd, p__Name, l__Status);
        bool l__IsLink = p__Type == DT_LNK;
        if (p__Type == DT_UNKNOWN && (p__DWORD__Flags & FIND_FIRST_EX_REPORT_KINDS)) {
            struct stat l__Link;
            l__IsLink = fstatat(l__Fd, p__Name.c_str(), &l__Link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(l__Link.st_mode);
        }
        FindEntry l__Found;
        l__Found.m__Name = p__Name;
        l__Found.m__Alias = p__Alias;
        if (!FillData(p__Name, l__Status, l__Valid, p__DWORD__Flags, l__IsLink, l__Found.m__Data))
            return;
        SetNames(l__Found);
        p__Entries.push_back(std::move(l__Found));
    };
    l__Add(".", "", DT_DIR);
    l__Add("..", "", DT_DIR);
    for (size_t i = 0; i < l__Names.size(); ++i)
        l__Add(l__Names[i].m__Name, l__Aliases[i], l__Names[i].m__Type);
    return 0;
}

// The alias of one name within its directory ("" for none, or when the
// directory cannot be listed). The directory is listed only when the name
// has no alias yet and the directory changed since it was last listed:
// adding the files of one directory one by one lists it once, not once
// per file.
std::string AliasOf(const std::string& p__Directory, const std::string& p__Name)
{
    struct statx l__Status;
    if (statx(AT_FDCWD, p__Directory.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_MTIME | STATX_BTIME, &l__Status) != 0)
        return std::string();
    const DirectoryStatus l__Directory = StatusOfDirectory(l__Status);
    {
        AliasRegistry& l__Registry = TheAliasRegistry();
        std::lock_guard<std::mutex> l__Lock(l__Registry.m__Lock);
        const auto l__Known = l__Registry.m__Directories.find(l__Directory.m__Key);
        if (l__Known != l__Registry.m__Directories.end() && l__Known->second.m__Birth == l__Directory.m__Birth) {
            const DirectoryAliases& a = l__Known->second;
            if (const uint32_t l__Tail = a.Find(HashOf(p__Name)))
                return AliasWithTail(PartsOf(p__Name), l__Tail);
            if (a.m__Listed && a.m__ListedAt.tv_sec == l__Directory.m__Modified.tv_sec
                && a.m__ListedAt.tv_nsec == l__Directory.m__Modified.tv_nsec)
                return std::string();
        }
    }
    DirGuard l__Guard { nullptr };
    DirectoryStatus l__Listed;
    std::vector<ListedName> l__Names;
    if (OpenDirectory(p__Directory, l__Guard, l__Listed) != 0 || ReadNames(l__Guard.m__Dir, l__Names) != 0)
        return std::string();
    const std::vector<std::string> l__Aliases = ComputeAliases(l__Listed, l__Names);
    for (size_t i = 0; i < l__Names.size(); ++i)
        if (l__Names[i].m__Name == p__Name)
            return l__Aliases[i];
    return std::string();
}

} // namespace

BOOL IsValidShortName(PCSTR p__PCSTR__Name)
{
    const std::string l__Name = p__PCSTR__Name;
    if (l__Name.empty() || l__Name == "." || l__Name == "..")
        return FALSE;
    const size_t l__Dot = l__Name.find('.');
    const std::string l__Base = l__Name.substr(0, l__Dot);
    const std::string l__Ext = l__Dot == std::string::npos ? std::string() : l__Name.substr(l__Dot + 1);
    if (l__Base.empty() || l__Base.size() > 8 || l__Ext.size() > 3)
        return FALSE;
    if (l__Dot != std::string::npos && l__Ext.empty())
        return FALSE;
    for (char c : l__Base + l__Ext)
        if (!IsShortNameChar(static_cast<unsigned char>(c)))
            return FALSE;
    return TRUE;
}

namespace {

HANDLE FindFirst(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data, DWORD p__DWORD__Flags);

} // namespace

HANDLE FindFirstFileA(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data)
{
    return FindFirstFileExA(p__PCSTR__Pattern, FindExInfoStandard, p__PWIN32_FIND_DATAA__Data, FindExSearchNameMatch, nullptr, 0);
}

HANDLE FindFirstFileExA(PCSTR p__PCSTR__Pattern, FINDEX_INFO_LEVELS p__InfoLevel, PVOID p__PVOID__FindFileData,
    FINDEX_SEARCH_OPS p__SearchOp, PVOID p__PVOID__SearchFilter, DWORD p__DWORD__AdditionalFlags)
{
    if (p__InfoLevel != FindExInfoStandard || p__SearchOp != FindExSearchNameMatch || p__PVOID__SearchFilter || !p__PVOID__FindFileData) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    // Listings live in standard containers: a full heap is an OS-style
    // failure here, not an exception through the caller.
    try {
        return FindFirst(p__PCSTR__Pattern, static_cast<PWIN32_FIND_DATAA>(p__PVOID__FindFileData), p__DWORD__AdditionalFlags);
    } catch (const std::bad_alloc&) {
        SetLastError(ENOMEM);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL GetFileIdentity(PCSTR p__PCSTR__Path, ULONGLONG* p__PULONGLONG__Volume, ULONGLONG* p__PULONGLONG__Index)
{
    struct statx l__Status;
    if (!p__PCSTR__Path || statx(AT_FDCWD, p__PCSTR__Path, AT_STATX_SYNC_AS_STAT, STATX_INO, &l__Status) != 0) {
        SetLastError(p__PCSTR__Path ? static_cast<DWORD>(errno) : EINVAL);
        return FALSE;
    }
    *p__PULONGLONG__Volume = (static_cast<ULONGLONG>(l__Status.stx_dev_major) << 32) | l__Status.stx_dev_minor;
    *p__PULONGLONG__Index = l__Status.stx_ino;
    return TRUE;
}

namespace {

HANDLE FindFirst(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data, DWORD p__DWORD__Flags)
{
    if (!p__PCSTR__Pattern || !*p__PCSTR__Pattern) {
        SetLastError(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    const std::string l__Pattern = p__PCSTR__Pattern;
    const size_t l__Slash = l__Pattern.rfind('/');
    std::string l__Directory = l__Slash == std::string::npos ? "." : l__Pattern.substr(0, l__Slash);
    if (l__Slash != std::string::npos && l__Directory.empty())
        l__Directory = "/";
    const std::string l__Last = l__Slash == std::string::npos ? l__Pattern : l__Pattern.substr(l__Slash + 1);
    if (l__Last.empty()) {
        SetLastError(ENOENT);
        return INVALID_HANDLE_VALUE;
    }

    // Owned here until handed out: a full heap while listing frees it.
    std::unique_ptr<CSorvan_FindSearch> l__Owner(new (std::nothrow) CSorvan_FindSearch);
    CSorvan_FindSearch* l__Search = l__Owner.get();
    if (!l__Search) {
        SetLastError(ENOMEM);
        return INVALID_HANDLE_VALUE;
    }
    int l__Error = 0;
    if (HasWildcard(l__Last)) {
        l__Error = ListDirectory(l__Directory, l__Last, p__DWORD__Flags, l__Search->m__Entries);
        if (!l__Error && l__Search->m__Entries.empty())
            l__Error = ENOENT;
    } else {
        // One item: its alias depends on its neighbours, which the
        // directory's listing gives. An item named is followed if it is a
        // link, and reported as what it leads to.
        struct statx l__Status;
        const bool l__Valid = StatusOf(AT_FDCWD, l__Pattern, l__Status);

        FindEntry l__Found;
        l__Found.m__Name = l__Last;
        if (!l__Valid) {
            l__Error = errno;
        } else if (l__Last.size() >= MAX_PATH || !FillData(l__Last, l__Status, l__Valid, p__DWORD__Flags, false, l__Found.m__Data)) {
            l__Error = ENOENT;
        } else {
            if (l__Last != "." && l__Last != "..")
                l__Found.m__Alias = AliasOf(l__Directory, l__Last);
            SetNames(l__Found);
            l__Search->m__Entries.push_back(std::move(l__Found));
        }
    }
    if (l__Error) {
        SetLastError(static_cast<DWORD>(l__Error));
        return INVALID_HANDLE_VALUE;
    }
    *p__PWIN32_FIND_DATAA__Data = l__Search->m__Entries[0].m__Data;
    l__Search->m__Next = 1;
    return ToHANDLE(l__Owner.release());
}

} // namespace

BOOL FindNextFileA(HANDLE p__HANDLE__Search, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data)
{
    CSorvan_FindSearch* l__Search = dynamic_cast<CSorvan_FindSearch*>(FromHANDLE(p__HANDLE__Search));
    if (!l__Search) {
        SetLastError(EBADF);
        return FALSE;
    }
    if (l__Search->m__Next >= l__Search->m__Entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *p__PWIN32_FIND_DATAA__Data = l__Search->m__Entries[l__Search->m__Next++].m__Data;
    return TRUE;
}

BOOL FindClose(HANDLE p__HANDLE__Search)
{
    CSorvan_FindSearch* l__Search = dynamic_cast<CSorvan_FindSearch*>(FromHANDLE(p__HANDLE__Search));
    if (!l__Search) {
        SetLastError(EBADF);
        return FALSE;
    }
    delete l__Search;
    return TRUE;
}
