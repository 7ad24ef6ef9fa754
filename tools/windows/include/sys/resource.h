#pragma once
// getrlimit / setrlimit for the open file limit on Windows: msvcrt's stdio
// limit (_getmaxstdio), raised up to its maximum of 8192.
#include <stdio.h>

#define RLIMIT_NOFILE 7
#define RLIM_INFINITY (~0ULL)
typedef unsigned long long rlim_t;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};

static inline int getrlimit(int, struct rlimit* limit)
{
    limit->rlim_cur = (rlim_t)_getmaxstdio();
    limit->rlim_max = 8192;
    return 0;
}

static inline int setrlimit(int, const struct rlimit* limit) { return _setmaxstdio((int)limit->rlim_cur) >= 0 ? 0 : -1; }
