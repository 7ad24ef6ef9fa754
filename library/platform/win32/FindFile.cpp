// Directory search over kernel32's own: the Windows twin of
// platform/FindFile.cpp, with the contract of platform/FindFile.h, except
// that the 8.3 aliases are the file system's and links are its reparse
// points. Entries still come "." and ".." first, then by name compared
// case-insensitively, so that a tree gives the same image on every platform.
#include "platform/FindFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/OsErrors.h"
#include "platform/win32/Kernel32.h"

namespace {

constexpr DWORD k__FlagBackupSemantics = 0x02000000u;

class CSorvan_FindSearch : public CSorvan_PlatformHandle {
public:
    std::vector<WIN32_FIND_DATAA> m__Entries;
    size_t m__Next = 0;
};

bool IsShortNameChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != 0;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameBefore(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b)
{
    auto l__Rank = [](const char* p__Name) { return strcmp(p__Name, ".") == 0 ? 0 : strcmp(p__Name, "..") == 0 ? 1 : 2; };
    const int l__A = l__Rank(a.cFileName), l__B = l__Rank(b.cFileName);
    if (l__A != l__B)
        return l__A < l__B;
    for (size_t i = 0;; ++i) {
        const char ca = LowerAscii(a.cFileName[i]), cb = LowerAscii(b.cFileName[i]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        if (!ca)
            return strcmp(a.cFileName, b.cFileName) < 0;
    }
}

// Our find data from kernel32's: the attributes this platform layer speaks
// of, links marked only when asked for.
bool Convert(const Kernel32::FindData& p__From, DWORD p__DWORD__Flags, WIN32_FIND_DATAA& p__To)
{
    memset(&p__To, 0, sizeof(p__To));
    DWORD l__Attributes
        = p__From.m__Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE);
    if (l__Attributes & FILE_ATTRIBUTE_DEVICE) {
        if (!(p__DWORD__Flags & FIND_FIRST_EX_REPORT_KINDS))
            return false;
    }
    const char* l__Name = p__From.m__Name;
    if (l__Name[0] == '.' && strcmp(l__Name, ".") != 0 && strcmp(l__Name, "..") != 0)
        l__Attributes |= FILE_ATTRIBUTE_HIDDEN;
    if ((p__From.m__Attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (p__DWORD__Flags & FIND_FIRST_EX_REPORT_KINDS))
        l__Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!l__Attributes)
        l__Attributes = FILE_ATTRIBUTE_NORMAL;
    p__To.dwFileAttributes = l__Attributes;
    p__To.ftCreationTime = FileTimeFromQuad(p__From.m__Creation);
    p__To.ftLastAccessTime = FileTimeFromQuad(p__From.m__Access);
    p__To.ftLastWriteTime = FileTimeFromQuad(p__From.m__Write);
    const ULONGLONG l__Size = (l__Attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : p__From.m__Size;
    p__To.nFileSizeHigh = static_cast<DWORD>(l__Size >> 32);
    p__To.nFileSizeLow = static_cast<DWORD>(l__Size);
    memcpy(p__To.cFileName, p__From.m__Name, sizeof(p__To.cFileName));
    p__To.cFileName[MAX_PATH - 1] = 0;
    // A name that is already a valid 8.3 name has no alias.
    if (!IsValidShortName(p__To.cFileName)) {
        memcpy(p__To.cAlternateFileName, p__From.m__Alternate, sizeof(p__To.cAlternateFileName));
        p__To.cAlternateFileName[sizeof(p__To.cAlternateFileName) - 1] = 0;
    }
    return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

HANDLE FindFirst(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data, DWORD p__DWORD__Flags)
{
    if (!p__PCSTR__Pattern || !*p__PCSTR__Pattern) {
        SetLastError(OS_ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string l__Pattern = p__PCSTR__Pattern;
    const size_t l__Slash = l__Pattern.find_last_of("/\\");
    const std::string l__Last = l__Slash == std::string::npos ? l__Pattern : l__Pattern.substr(l__Slash + 1);
    if (l__Last.empty() || (l__Last.size() == 2 && l__Last[1] == ':')) {
        // A path ending in a separator, a drive's root among them.
        SetLastError(OS_ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<CSorvan_FindSearch> l__Search(new (std::nothrow) CSorvan_FindSearch);
    if (!l__Search) {
        SetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    Kernel32::FindData l__Found;
    Kernel32::Handle l__Native = Kernel32::FindFirstFile(p__PCSTR__Pattern, &l__Found);
    if (l__Native == Kernel32::InvalidHandle()) {
        SetLastError(Kernel32::LastError());
        return INVALID_HANDLE_VALUE;
    }
    do {
        WIN32_FIND_DATAA l__Data;
        if (Convert(l__Found, p__DWORD__Flags, l__Data))
            l__Search->m__Entries.push_back(l__Data);
    } while (Kernel32::FindNextFile(l__Native, &l__Found));
    const DWORD l__DWORD__End = Kernel32::LastError();
    Kernel32::FindClose(l__Native);
    if (l__DWORD__End != ERROR_NO_MORE_FILES) {
        SetLastError(l__DWORD__End);
        return INVALID_HANDLE_VALUE;
    }
    if (!HasWildcard(l__Last) && l__Search->m__Entries.size() > 1)
        l__Search->m__Entries.resize(1);
    if (l__Search->m__Entries.empty()) {
        SetLastError(OS_ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::stable_sort(l__Search->m__Entries.begin(), l__Search->m__Entries.end(), NameBefore);
    *p__PWIN32_FIND_DATAA__Data = l__Search->m__Entries[0];
    l__Search->m__Next = 1;
    return ToHANDLE(l__Search.release());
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

HANDLE FindFirstFileA(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data)
{
    return FindFirstFileExA(p__PCSTR__Pattern, FindExInfoStandard, p__PWIN32_FIND_DATAA__Data, FindExSearchNameMatch, nullptr, 0);
}

HANDLE FindFirstFileExA(PCSTR p__PCSTR__Pattern, FINDEX_INFO_LEVELS p__InfoLevel, PVOID p__PVOID__FindFileData,
    FINDEX_SEARCH_OPS p__SearchOp, PVOID p__PVOID__SearchFilter, DWORD p__DWORD__AdditionalFlags)
{
    if (p__InfoLevel != FindExInfoStandard || p__SearchOp != FindExSearchNameMatch || p__PVOID__SearchFilter || !p__PVOID__FindFileData) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        return FindFirst(p__PCSTR__Pattern, static_cast<PWIN32_FIND_DATAA>(p__PVOID__FindFileData), p__DWORD__AdditionalFlags);
    } catch (const std::bad_alloc&) {
        SetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL FindNextFileA(HANDLE p__HANDLE__Search, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data)
{
    CSorvan_FindSearch* l__Search = dynamic_cast<CSorvan_FindSearch*>(FromHANDLE(p__HANDLE__Search));
    if (!l__Search) {
        SetLastError(OS_ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (l__Search->m__Next >= l__Search->m__Entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *p__PWIN32_FIND_DATAA__Data = l__Search->m__Entries[l__Search->m__Next++];
    return TRUE;
}

BOOL FindClose(HANDLE p__HANDLE__Search)
{
    CSorvan_FindSearch* l__Search = dynamic_cast<CSorvan_FindSearch*>(FromHANDLE(p__HANDLE__Search));
    if (!l__Search) {
        SetLastError(OS_ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete l__Search;
    return TRUE;
}

// st_ino is always 0 under msvcrt: the identity is the volume serial number
// and the file index of the opened file (directories open with backup
// semantics).
BOOL GetFileIdentity(PCSTR p__PCSTR__Path, ULONGLONG* p__PULONGLONG__Volume, ULONGLONG* p__PULONGLONG__Index)
{
    if (!p__PCSTR__Path) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Kernel32::Handle l__File = Kernel32::CreateFile(
        p__PCSTR__Path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, k__FlagBackupSemantics);
    if (l__File == Kernel32::InvalidHandle()) {
        SetLastError(Kernel32::LastError());
        return FALSE;
    }
    uint64_t l__Volume = 0, l__Index = 0;
    const bool l__Ok = Kernel32::GetFileIdentity(l__File, &l__Volume, &l__Index);
    const DWORD l__DWORD__Error = Kernel32::LastError();
    Kernel32::CloseHandle(l__File);
    if (!l__Ok) {
        SetLastError(l__DWORD__Error);
        return FALSE;
    }
    *p__PULONGLONG__Volume = l__Volume;
    *p__PULONGLONG__Index = l__Index;
    return TRUE;
}
