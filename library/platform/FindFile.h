#pragma once
// Directory search in the Win32 form (FindFirstFileA / FindNextFileA /
// FindClose) over POSIX directories, with '/' as the separator.
//
// - A pattern whose last component holds a wildcard ('*' or '?') lists that
//   directory; "*" and "*.*" match every entry, "." and ".." included.
//   Other wildcards match case-insensitively.
// - Any other pattern looks up that one item. A path ending in a separator,
//   and so the root "/" itself, is not found as an item (ENOENT), as the
//   root of a drive is not on Win32.
// - Entries come in a fixed order: "." and ".." first, then by name compared
//   case-insensitively (the order NTFS keeps), so the same tree always gives
//   the same image.
// - cAlternateFileName holds an 8.3 alias for names that are not valid 8.3
//   names: upper-cased basis of up to six characters, a "~N" tail unique
//   within the directory, and up to three characters of extension. It is
//   empty for names that already are valid 8.3 names (in any case).
// - Attributes: 0x10 directory, 0x02 for names starting with '.', 0x01 when
//   the owner may not write, 0x80 when none of these apply.
// - Symbolic links are followed. Sockets, FIFOs and device nodes are not
//   listed: their "contents" cannot be read as a file's. A search started
//   with FindFirstFileExA and FIND_FIRST_EX_REPORT_KINDS lists them too,
//   marked FILE_ATTRIBUTE_DEVICE, and marks entries reached through a link
//   FILE_ATTRIBUTE_REPARSE_POINT (as Win32 marks its links), so that the
//   caller can report what it leaves out.
// - dwReserved0 holds this platform's st_mode of the entry with bit 31 set
//   (0 when its status could not be read), dwReserved1 its uid in the low
//   16 bits and gid in the high 16 (FFFFFFFFh when either is larger), so
//   that a walk that records them needs no status call of its own.
// - An alias, once handed out for a name in a directory, stays that name's
//   for the life of the process, whatever names come and go beside it.
// Failures return INVALID_HANDLE_VALUE or FALSE with errno as last error;
// the end of a listing is ERROR_NO_MORE_FILES.

#include "platform/Time.h"
#include "platform/WinTypes.h"

#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_HIDDEN 0x02u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_DEVICE 0x40u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u // spelt as in platform/File.h, which defines it too

// The value GetLastError gives once a listing has no more entries.
#define ERROR_NO_MORE_FILES 18u

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* PWIN32_FIND_DATAA;

HANDLE FindFirstFileA(PCSTR p__PCSTR__Pattern, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data);
BOOL FindNextFileA(HANDLE p__HANDLE__Search, PWIN32_FIND_DATAA p__PWIN32_FIND_DATAA__Data);
BOOL FindClose(HANDLE p__HANDLE__Search);

typedef enum { FindExInfoStandard = 0 } FINDEX_INFO_LEVELS;
typedef enum { FindExSearchNameMatch = 0 } FINDEX_SEARCH_OPS;
// This platform's flag: list FIFOs, sockets and devices, and mark links.
#define FIND_FIRST_EX_REPORT_KINDS 0x80000000u
// Only the standard level and name matching, without a filter.
HANDLE FindFirstFileExA(PCSTR p__PCSTR__Pattern, FINDEX_INFO_LEVELS p__InfoLevel, PVOID p__PVOID__FindFileData,
    FINDEX_SEARCH_OPS p__SearchOp, PVOID p__PVOID__SearchFilter, DWORD p__DWORD__AdditionalFlags);

// The volume and the file index of what a path leads to (links followed):
// two paths with the same pair name one file or directory.
BOOL GetFileIdentity(PCSTR p__PCSTR__Path, ULONGLONG* p__PULONGLONG__Volume, ULONGLONG* p__PULONGLONG__Index);

// TRUE when the name is a valid 8.3 name (letters of either case).
BOOL IsValidShortName(PCSTR p__PCSTR__Name);
