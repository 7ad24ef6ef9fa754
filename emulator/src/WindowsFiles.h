#pragma once
// The POSIX file calls the disc file uses, on Windows (msvcrt descriptors
// over kernel32 handles): positioned and vectored I/O, whole-file locks,
// hole punching, data syncing and file identity. Included by DiscFile.cpp
// in a Windows build only; WindowsFiles.cpp holds the kernel32 side.
//
// - open() shares deleting, and is always binary: O_CLOEXEC (no meaning for msvcrt descriptors)
//   stands for O_BINARY, so that every open of the disc file gets it.
// - flock() locks one byte far past any data, so that a lock never stands
//   in the way of this process's own reads and writes (Windows locks are
//   mandatory) while it still keeps other processes out.
// - The file identity is the volume serial number and the file index
//   (st_ino is always 0 under msvcrt).

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>

#undef O_CLOEXEC
#define O_CLOEXEC O_BINARY

struct iovec {
    void* iov_base;
    size_t iov_len;
};

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#define F_DUPFD_CLOEXEC 1030
#define FALLOC_FL_KEEP_SIZE 1
#define FALLOC_FL_PUNCH_HOLE 2
#define SYNC_FILE_RANGE_WRITE 2
#define SEEK_DATA 3
#define SEEK_HOLE 4
#ifndef EWOULDBLOCK
#define EWOULDBLOCK EAGAIN
#endif

ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset);
ssize_t preadv(int fd, const iovec* iov, int count, off_t offset);
ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset);
int flock(int fd, int operation);
int fcntl(int fd, int command, int argument);
int fallocate(int fd, int mode, off_t offset, off_t length);
int fdatasync(int fd);
int sync_file_range(int fd, off_t offset, off_t length, unsigned int flags);
// open() that shares reading, writing and deleting, as POSIX files are
// shared: a disc file can be removed while a drive still has it open.
int sorvanvr_open(const char* path, int flags, int mode = 0);
#define open sorvanvr_open
// lseek with SEEK_DATA / SEEK_HOLE answered as for a file without holes.
off_t sorvanvr_lseek(int fd, off_t offset, int whence);
#undef lseek
#define lseek sorvanvr_lseek

namespace sorvanvr {
// The volume and file index of the file open on fd; false with errno set.
bool WindowsFileIdentity(int fd, uint64_t* volume, uint64_t* index);
// Marks a new file sparse where the file system can (NTFS).
void WindowsMarkSparse(int fd);
} // namespace sorvanvr
