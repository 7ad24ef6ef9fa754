#pragma once
// The OS error numbers the library sets and compares as last errors, by
// meaning: errno values on POSIX, Win32 error codes on Windows
// (platform/win32/OsErrors.h), so that a last error always reads as the
// platform's own.

#if defined(_WIN32)
#include "platform/win32/OsErrors.h"
#else
#include <cerrno>

#define OS_ERROR_FILE_NOT_FOUND ENOENT
#define OS_ERROR_PATH_NOT_FOUND ENOENT
#define OS_ERROR_NOT_A_DIRECTORY ENOTDIR
#define OS_ERROR_ACCESS_DENIED EACCES
#define OS_ERROR_INVALID_HANDLE EBADF
#define OS_ERROR_NOT_ENOUGH_MEMORY ENOMEM
#define OS_ERROR_INVALID_PARAMETER EINVAL
#define OS_ERROR_FILE_EXISTS EEXIST
#define OS_ERROR_BUSY EBUSY
#define OS_ERROR_DISK_FULL ENOSPC
#define OS_ERROR_IS_A_DIRECTORY EISDIR
#define OS_ERROR_ILLEGAL_SEQUENCE EILSEQ
#define OS_ERROR_INSUFFICIENT_BUFFER ENOBUFS
#define OS_ERROR_BROKEN_PIPE EPIPE
#endif
