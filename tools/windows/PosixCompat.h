#pragma once
// The POSIX calls the tool makes, on Windows (force-included into every
// unit of sorvan.exe). Descriptors are msvcrt's, opened in binary mode
// (O_CLOEXEC stands for O_BINARY: every open of the tool has it); there are
// no links, and no non-blocking opens.
#if defined(_WIN32) && defined(__cplusplus)
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#ifndef O_CLOEXEC
#define O_CLOEXEC O_BINARY
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#ifndef PATH_MAX
#define PATH_MAX 260
#endif
#define F_DUPFD_CLOEXEC 1030
#define SYNC_FILE_RANGE_WRITE 2

inline int fcntl(int p__Descriptor, int p__Command, int)
{
    if (p__Command != F_DUPFD_CLOEXEC) {
        errno = EINVAL;
        return -1;
    }
    return _dup(p__Descriptor);
}
inline int fdatasync(int p__Descriptor) { return _commit(p__Descriptor); }
inline int sync_file_range(int, off_t, off_t, unsigned int) { return 0; }
inline int lstat(const char* p__Path, struct stat* p__Status) { return stat(p__Path, p__Status); }
inline char* realpath(const char* p__Path, char* p__Resolved)
{
    if (!_fullpath(p__Resolved, p__Path, PATH_MAX))
        return nullptr;
    for (char* c = p__Resolved; *c; ++c)
        if (*c == '\\')
            *c = '/';
    struct stat l__Status;
    if (stat(p__Resolved, &l__Status) != 0)
        return nullptr;
    return p__Resolved;
}
inline int setenv(const char* p__Name, const char* p__Value, int p__Overwrite)
{
    if (!p__Overwrite && getenv(p__Name))
        return 0;
    return _putenv_s(p__Name, p__Value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* p__Name) { return _putenv_s(p__Name, "") == 0 ? 0 : -1; }
inline int mkdir(const char* p__Path, int) { return _mkdir(p__Path); }

inline char* mkdtemp(char* p__Template)
{
    const size_t l__Length = strlen(p__Template);
    if (l__Length < 6 || strcmp(p__Template + l__Length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static unsigned s__Counter = 0;
    for (int l__Try = 0; l__Try < 1000; ++l__Try) {
        unsigned l__Rest
            = (static_cast<unsigned>(_getpid()) * 7919u + (++s__Counter) * 104729u + static_cast<unsigned>(rand())) % 2176782336u;
        for (int i = 0; i < 6; ++i) {
            p__Template[l__Length - 1 - i] = "0123456789abcdefghijklmnopqrstuvwxyz"[l__Rest % 36];
            l__Rest /= 36;
        }
        if (_mkdir(p__Template) == 0)
            return p__Template;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// An anonymous file: a temporary file removed when closed.
#define MFD_CLOEXEC 1u
inline int memfd_create(const char* p__Name, unsigned int)
{
    const char* l__Folder = getenv("TEMP");
    std::string l__Pattern = std::string(l__Folder ? l__Folder : ".") + "\\" + p__Name + "-XXXXXX";
    static unsigned s__Counter = 0;
    for (int l__Try = 0; l__Try < 100; ++l__Try) {
        const std::string l__Path
            = l__Pattern.substr(0, l__Pattern.size() - 6) + std::to_string(_getpid()) + "-" + std::to_string(++s__Counter);
        const int l__Descriptor = _open(l__Path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
        if (l__Descriptor >= 0 || errno != EEXIST)
            return l__Descriptor;
    }
    return -1;
}
// One thread reads it: a seek and a read.
inline ssize_t pread(int p__Descriptor, void* p__Buffer, size_t p__Count, off_t p__Offset)
{
    if (_lseeki64(p__Descriptor, p__Offset, SEEK_SET) < 0)
        return -1;
    return _read(p__Descriptor, p__Buffer, static_cast<unsigned int>(p__Count));
}

// rename() replacing an existing target, as POSIX's does.
int sorvan_rename(const char* p__From, const char* p__To);
#define rename sorvan_rename

// The name of a Win32 error code (the library's OS errors are Win32 codes
// on Windows), or null.
const char* strerrorname_np(int p__Error);
#include <string>
// The system's text of a Win32 error code (FormatMessage).
std::string Win32ErrorText(int p__Error);
#endif
