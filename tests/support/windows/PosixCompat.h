#pragma once
// The few POSIX calls the suites use for their scratch files and their
// environment, on Windows (force-included into every test unit of a
// Windows build). FIFOs and symbolic links do not exist there: mkfifo and
// symlink fail with ENOSYS, and the tests that need them skip themselves
// (SORVAN_SKIP_WITHOUT_POSIX_FILES).
#if defined(_WIN32) && defined(__cplusplus)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC O_BINARY
#endif

// Replaces the trailing XXXXXX with a name no directory has yet.
inline char* mkdtemp(char* p__Template)
{
    const size_t l__Length = strlen(p__Template);
    if (l__Length < 6 || strcmp(p__Template + l__Length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static unsigned s__Counter = 0;
    for (int l__Try = 0; l__Try < 1000; ++l__Try) {
        const unsigned l__Value
            = (static_cast<unsigned>(_getpid()) * 7919u + (++s__Counter) * 104729u + static_cast<unsigned>(rand())) % 2176782336u; // 36^6
        unsigned l__Rest = l__Value;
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

inline int setenv(const char* p__Name, const char* p__Value, int p__Overwrite)
{
    if (!p__Overwrite && getenv(p__Name))
        return 0;
    return _putenv_s(p__Name, p__Value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* p__Name) { return _putenv_s(p__Name, "") == 0 ? 0 : -1; }

inline int mkdir(const char* p__Path, int /*mode*/) { return _mkdir(p__Path); }

// Permission bits cannot take reading away on Windows: the tests that need
// them skip there as they do for root.
inline int geteuid() { return 0; }

inline int symlink(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}

inline int mkfifo(const char*, int)
{
    errno = ENOSYS;
    return -1;
}
#endif
