// The kernel32 side of WindowsFiles.h.
#if defined(_WIN32)
#include "WindowsFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>

#undef lseek
#undef open

namespace {

// A descriptor msvcrt does not know comes back as -1, which equals INVALID_HANDLE_VALUE, so
// callers can compare against that. The descriptor still owns the handle: it must not be closed
// through kernel32.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int ErrnoOf(DWORD error)
{
    // Codes without a case become EIO, and flock() relies on that fallback.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
        return EWOULDBLOCK;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

ssize_t Fail()
{
    // Runs straight after the failed call, since another kernel32 call could replace the thread's
    // last error.
    errno = ErrnoOf(GetLastError());
    return -1;
}

OVERLAPPED At(off_t offset)
{
    OVERLAPPED o {};
    // The two halves are the low and high 32 bits: offset 0x123456789 gives Offset 0x23456789 and
    // OffsetHigh 1.
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return o;
}

// The byte the whole-file locks take: far beyond any disc file's data.
constexpr DWORD kLockLow = 0xFFFFFFF0u;
// Together the halves name byte 0x7FFFFFFFFFFFFFF0, still positive as a signed 64-bit offset.
// Every process must use the same byte, or their locks would not meet.
constexpr DWORD kLockHigh = 0x7FFFFFFFu;

} // namespace

int sorvanvr_open(const char* path, int flags, int)
{
    const int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    // O_RDONLY is 0 in msvcrt, so it has no bit to test and is what remains after the other two.
    const DWORD desired = access == O_RDWR ? GENERIC_READ | GENERIC_WRITE : access == O_WRONLY ? GENERIC_WRITE : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // The exclusive case goes first, so O_CREAT | O_EXCL | O_TRUNC still refuses an existing file
    // instead of emptying it.
    if ((flags & O_CREAT) && (flags & O_EXCL))
        disposition = CREATE_NEW;
    else if ((flags & O_CREAT) && (flags & O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (flags & O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (flags & O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    HANDLE h = CreateFileA(
        path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // ErrnoOf() has no case for an existing file and would report EIO, so a failed exclusive
        // create is told apart here.
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoOf(error);
        return -1;
    }
    // On success the descriptor takes over the handle and closing it closes both; on failure the
    // handle is still ours to close.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & (O_RDONLY | O_WRONLY | O_RDWR)) | O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED o = At(offset);
    DWORD done = 0;
    // ReadFile takes a 32-bit length, and a plain cast would turn a count of 0x100000000 into 0.
    // Larger requests become a short read of at most 1 GiB, which the caller has to continue.
    const DWORD n = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!ReadFile(h, buffer, n, &done, &o)) {
        // With an explicit offset, a read starting at or past the end fails with this code; POSIX
        // reports it as 0 bytes.
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return Fail();
    }
    return static_cast<ssize_t>(done);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED o = At(offset);
    DWORD done = 0;
    const DWORD n = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!WriteFile(h, buffer, n, &done, &o))
        return Fail();
    return static_cast<ssize_t>(done);
}

// One vector at a time: a short transfer ends the call, as preadv may.
ssize_t preadv(int fd, const iovec* iov, int count, off_t offset)
{
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        // With vectors of 4096 and 512 bytes at offset 1000, the second starts at 5096. If it
        // fails, 4096 is returned, not the error.
        ssize_t r = pread(fd, iov[i].iov_base, iov[i].iov_len, offset + total);
        if (r < 0)
            return total > 0 ? total : r;
        total += r;
        if (size_t(r) < iov[i].iov_len)
            break;
    }
    return total;
}

ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset)
{
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        ssize_t r = pwrite(fd, iov[i].iov_base, iov[i].iov_len, offset + total);
        if (r < 0)
            return total > 0 ? total : r;
        total += r;
        if (size_t(r) < iov[i].iov_len)
            break;
    }
    return total;
}

int flock(int fd, int operation)
{
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // As flock converts: the lock held (if any) goes first.
    OVERLAPPED o {};
    o.Offset = kLockLow;
    o.OffsetHigh = kLockHigh;
    // The result is ignored because holding no lock is normal. Another process can take the byte
    // before LockFileEx below, so a failed conversion leaves the caller with no lock at all.
    UnlockFileEx(h, 0, 1, 0, &o);
    if (operation & LOCK_UN)
        return 0;
    DWORD flags = 0;
    // A shared lock has no flag of its own: without LOCK_EX it is what LockFileEx takes, waiting
    // unless LOCK_NB is given.
    if (operation & LOCK_EX)
        flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (operation & LOCK_NB)
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    o = OVERLAPPED {};
    o.Offset = kLockLow;
    o.OffsetHigh = kLockHigh;
    if (!LockFileEx(h, flags, 0, 1, 0, &o)) {
        // Called only to set errno; a code that ErrnoOf() does not know is then reported as a lock
        // held elsewhere.
        Fail();
        if (errno == EIO)
            errno = EWOULDBLOCK;
        return -1;
    }
    return 0;
}

int fcntl(int fd, int command, int)
{
    if (command != F_DUPFD_CLOEXEC) {
        errno = EINVAL;
        return -1;
    }
    return _dup(fd);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (!(mode & FALLOC_FL_PUNCH_HOLE)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Zeroes the range, and frees it in a sparse file.
    FILE_ZERO_DATA_INFORMATION range;
    range.FileOffset.QuadPart = offset;
    // The end is exclusive: offset 4096 and length 8192 give 12288, the first byte left alone.
    range.BeyondFinalZero.QuadPart = offset + length;
    DWORD returned = 0;
    if (!DeviceIoControl(HandleOf(fd), FSCTL_SET_ZERO_DATA, &range, sizeof range, nullptr, 0, &returned, nullptr)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return 0;
}

int fdatasync(int fd)
{
    // Needs a handle opened for writing; on a read-only one it fails with access denied, seen as
    // EACCES.
    if (!FlushFileBuffers(HandleOf(fd)))
        return static_cast<int>(Fail());
    return 0;
}

// Reports success without starting any write-back, so durability rests on fdatasync().
int sync_file_range(int, off_t, off_t, unsigned int) { return 0; }

off_t sorvanvr_lseek(int fd, off_t offset, int whence)
{
    // In a file of 1000 bytes, offset 300 gives 300 for SEEK_DATA and 1000 for SEEK_HOLE; offset
    // 1000 gives ENXIO for both. Unlike the other modes, these leave the file position where it
    // was.
    if (whence == SEEK_DATA || whence == SEEK_HOLE) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(HandleOf(fd), &size))
            return static_cast<off_t>(Fail());
        if (offset >= size.QuadPart) {
            errno = ENXIO;
            return -1;
        }
        return whence == SEEK_DATA ? offset : static_cast<off_t>(size.QuadPart);
    }
    return _lseeki64(fd, offset, whence);
}

namespace sorvanvr {

bool WindowsFileIdentity(int fd, uint64_t* volume, uint64_t* index)
{
    BY_HANDLE_FILE_INFORMATION info;
    // On failure neither output is written, so callers must check the result before using them.
    if (!GetFileInformationByHandle(HandleOf(fd), &info)) {
        Fail();
        return false;
    }
    *volume = info.dwVolumeSerialNumber;
    *index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void WindowsMarkSparse(int fd)
{
    DWORD returned = 0;
    // Failure is ignored: the file then stays an ordinary one, where fallocate() can zero a range
    // without freeing its space.
    DeviceIoControl(HandleOf(fd), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
}

} // namespace sorvanvr
#endif
