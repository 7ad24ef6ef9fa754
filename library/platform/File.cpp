#include "platform/File.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/LastError.h"

namespace {

// The live file objects. Never destroyed, so that a handle closed during
// static destruction still finds it.
struct LiveFileHandles {
    std::mutex m__Mutex;
    std::unordered_set<const void*> m__Objects;
};

// Built in static storage rather than on the heap: the first file opened in
// a process may meet a full heap, and an allocation failing here would leave
// the new handle neither registered nor freed.
LiveFileHandles& TheLiveFileHandles()
{
    alignas(LiveFileHandles) static unsigned char s__Storage[sizeof(LiveFileHandles)];
    static LiveFileHandles* const s__Live = new (s__Storage) LiveFileHandles;
    return *s__Live;
}

} // namespace

CSorvan_FileHandle::CSorvan_FileHandle(int p__int__Descriptor, BOOLEAN p__BOOLEAN__IsPipe)
    : m__int__Descriptor(p__int__Descriptor)
    , m__BOOLEAN__IsPipe(p__BOOLEAN__IsPipe)
{
}

BOOLEAN CSorvan_FileHandle::Register(CSorvan_FileHandle* p__File)
{
    LiveFileHandles& l__Live = TheLiveFileHandles();
    std::lock_guard<std::mutex> l__Lock(l__Live.m__Mutex);
    try {
        l__Live.m__Objects.insert(static_cast<const CSorvan_PlatformHandle*>(p__File));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

CSorvan_FileHandle::~CSorvan_FileHandle()
{
    {
        LiveFileHandles& l__Live = TheLiveFileHandles();
        std::lock_guard<std::mutex> l__Lock(l__Live.m__Mutex);
        l__Live.m__Objects.erase(static_cast<const CSorvan_PlatformHandle*>(this));
    }
    if (m__int__Descriptor >= 0)
        ::close(m__int__Descriptor);
}

CSorvan_FileHandle* CSorvan_FileHandle::FromHandle(HANDLE p__HANDLE__File)
{
    CSorvan_PlatformHandle* l__Handle = FromHANDLE(p__HANDLE__File);
    if (l__Handle) {
        LiveFileHandles& l__Live = TheLiveFileHandles();
        std::lock_guard<std::mutex> l__Lock(l__Live.m__Mutex);
        if (l__Live.m__Objects.count(l__Handle))
            return static_cast<CSorvan_FileHandle*>(l__Handle);
    }
    SetLastError(EBADF);
    return nullptr;
}

namespace {

// Wraps a fresh descriptor in a handle; the descriptor is closed if the
// handle cannot be allocated.
HANDLE WrapDescriptor(int p__int__Descriptor, BOOLEAN p__BOOLEAN__IsPipe)
{
    auto* l__Handle = new (std::nothrow) CSorvan_FileHandle(p__int__Descriptor, p__BOOLEAN__IsPipe);
    if (!l__Handle) {
        ::close(p__int__Descriptor);
        SetLastError(ENOMEM);
        return nullptr;
    }
    if (!CSorvan_FileHandle::Register(l__Handle)) {
        delete l__Handle; // closes the descriptor
        SetLastError(ENOMEM);
        return nullptr;
    }
    return ToHANDLE(l__Handle);
}

// write(2) to a pipe whose readers are gone raises SIGPIPE, which would end
// the process; the signal is blocked around the write and a pending one is
// consumed, so that the caller sees EPIPE instead.
ssize_t WriteWithoutSigPipe(int p__int__Descriptor, const void* p__PVOID__Buffer, size_t p__size_t__Count)
{
    sigset_t l__SigPipe, l__Previous;
    sigemptyset(&l__SigPipe);
    sigaddset(&l__SigPipe, SIGPIPE);
    sigset_t l__Pending;
    sigemptyset(&l__Pending);
    sigpending(&l__Pending);
    const bool l__bool__WasPending = sigismember(&l__Pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &l__SigPipe, &l__Previous);

    ssize_t l__ssize_t__Written = ::write(p__int__Descriptor, p__PVOID__Buffer, p__size_t__Count);
    const int l__int__Error = errno;

    if (l__ssize_t__Written < 0 && l__int__Error == EPIPE && !l__bool__WasPending) {
        const struct timespec l__Zero = { 0, 0 };
        while (sigtimedwait(&l__SigPipe, nullptr, &l__Zero) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &l__Previous, nullptr);
    errno = l__int__Error;
    return l__ssize_t__Written;
}

} // namespace

HANDLE CreateFileA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__DesiredAccess, DWORD /*share mode*/, PVOID /*security attributes*/,
    DWORD p__DWORD__CreationDisposition, DWORD p__DWORD__FlagsAndAttributes, HANDLE /*template*/)
{
    if (!p__PCSTR__FileName) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }

    int l__int__Flags = O_CLOEXEC;
    const bool l__bool__Read = (p__DWORD__DesiredAccess & GENERIC_READ) != 0;
    const bool l__bool__Write = (p__DWORD__DesiredAccess & GENERIC_WRITE) != 0;
    if (l__bool__Read && l__bool__Write)
        l__int__Flags |= O_RDWR;
    else if (l__bool__Write)
        l__int__Flags |= O_WRONLY;
    else
        l__int__Flags |= O_RDONLY;

    switch (p__DWORD__CreationDisposition) {
    case CREATE_NEW:
        l__int__Flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        l__int__Flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        l__int__Flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!l__bool__Write) {
            SetLastError(EINVAL);
            return INVALID_HANDLE_VALUE;
        }
        l__int__Flags |= O_TRUNC;
        break;
    default:
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }

    int l__int__Descriptor;
    do {
        l__int__Descriptor = ::open(p__PCSTR__FileName, l__int__Flags, 0666);
    } while (l__int__Descriptor < 0 && errno == EINTR);
    if (l__int__Descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }

    struct stat l__Stat;
    if (::fstat(l__int__Descriptor, &l__Stat) != 0) {
        FailWithErrno();
        ::close(l__int__Descriptor);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(l__Stat.st_mode)) {
        ::close(l__int__Descriptor);
        SetLastError(EISDIR);
        return INVALID_HANDLE_VALUE;
    }
    if (p__DWORD__FlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(l__int__Descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);

    HANDLE l__HANDLE__File = WrapDescriptor(l__int__Descriptor, S_ISFIFO(l__Stat.st_mode) || S_ISSOCK(l__Stat.st_mode));
    if (!l__HANDLE__File)
        return INVALID_HANDLE_VALUE;
    SetLastError(NO_ERROR);
    return l__HANDLE__File;
}

HANDLE OpenSourceFileA(PCSTR p__PCSTR__FileName, BOOLEAN p__BOOLEAN__AllowStreams, ULONGLONG* p__PULONGLONG__Size)
{
    if (p__PULONGLONG__Size)
        *p__PULONGLONG__Size = 0;
    if (!p__PCSTR__FileName) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    int l__int__Descriptor;
    do {
        l__int__Descriptor = ::open(p__PCSTR__FileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (l__int__Descriptor < 0 && errno == EINTR);
    if (l__int__Descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat l__Stat;
    if (::fstat(l__int__Descriptor, &l__Stat) != 0) {
        FailWithErrno();
        ::close(l__int__Descriptor);
        return INVALID_HANDLE_VALUE;
    }
    const bool l__bool__Regular = S_ISREG(l__Stat.st_mode);
    const bool l__bool__Stream = S_ISFIFO(l__Stat.st_mode) || S_ISCHR(l__Stat.st_mode) || S_ISSOCK(l__Stat.st_mode);
    if (S_ISDIR(l__Stat.st_mode)) {
        ::close(l__int__Descriptor);
        SetLastError(EISDIR);
        return INVALID_HANDLE_VALUE;
    }
    if (!l__bool__Regular && !(p__BOOLEAN__AllowStreams && l__bool__Stream)) {
        ::close(l__int__Descriptor);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    if (!l__bool__Regular) {
        // A stream the caller takes is opened as CreateFileA opens it: a
        // FIFO waits for its writer there, and without one would read as
        // ended at once. The descriptor that looked at it is the one kept:
        // closed and opened again, it would drop what a quick writer put in
        // and left behind, and then wait for a writer that never comes.
        if (S_ISFIFO(l__Stat.st_mode)) {
            // Until a writer has come, a reader opened without blocking sees
            // no hang-up: poll returns once there are bytes or the writer left.
            pollfd l__Poll { l__int__Descriptor, POLLIN, 0 };
            int l__int__Ready;
            do {
                l__int__Ready = ::poll(&l__Poll, 1, -1);
            } while (l__int__Ready < 0 && errno == EINTR);
            if (l__int__Ready < 0) {
                FailWithErrno();
                ::close(l__int__Descriptor);
                return INVALID_HANDLE_VALUE;
            }
        }
        const int l__int__Flags = ::fcntl(l__int__Descriptor, F_GETFL);
        if (l__int__Flags < 0 || ::fcntl(l__int__Descriptor, F_SETFL, l__int__Flags & ~O_NONBLOCK) != 0) {
            FailWithErrno();
            ::close(l__int__Descriptor);
            return INVALID_HANDLE_VALUE;
        }
    } else if (l__Stat.st_size >= (1 << 20)) {
        ::posix_fadvise(l__int__Descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    HANDLE l__HANDLE__File = WrapDescriptor(l__int__Descriptor, !l__bool__Regular);
    if (!l__HANDLE__File)
        return INVALID_HANDLE_VALUE;
    if (p__PULONGLONG__Size && l__bool__Regular)
        *p__PULONGLONG__Size = static_cast<ULONGLONG>(l__Stat.st_size);
    SetLastError(NO_ERROR);
    return l__HANDLE__File;
}

BOOL CanOpenForReading(PCSTR p__PCSTR__FileName)
{
    if (!p__PCSTR__FileName) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (::faccessat(AT_FDCWD, p__PCSTR__FileName, R_OK, AT_EACCESS) != 0) {
        FailWithErrno();
        return FALSE;
    }
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL ReadFile(HANDLE p__HANDLE__File, PVOID p__PVOID__Buffer, DWORD p__DWORD__NumberOfBytesToRead, PDWORD p__PDWORD__NumberOfBytesRead,
    PVOID p__PVOID__Overlapped)
{
    if (p__PDWORD__NumberOfBytesRead)
        *p__PDWORD__NumberOfBytesRead = 0;
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return FALSE;
    if (p__PVOID__Overlapped || (!p__PVOID__Buffer && p__DWORD__NumberOfBytesToRead)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (p__DWORD__NumberOfBytesToRead == 0)
        return TRUE;

    ssize_t l__ssize_t__Read;
    do {
        l__ssize_t__Read = ::read(l__File->GetDescriptor(), p__PVOID__Buffer, p__DWORD__NumberOfBytesToRead);
    } while (l__ssize_t__Read < 0 && errno == EINTR);
    if (l__ssize_t__Read < 0)
        return FailWithErrno();
    if (p__PDWORD__NumberOfBytesRead)
        *p__PDWORD__NumberOfBytesRead = static_cast<DWORD>(l__ssize_t__Read);
    return TRUE;
}

BOOL WriteFile(HANDLE p__HANDLE__File, const VOID* p__PVOID__Buffer, DWORD p__DWORD__NumberOfBytesToWrite,
    PDWORD p__PDWORD__NumberOfBytesWritten, PVOID p__PVOID__Overlapped)
{
    if (p__PDWORD__NumberOfBytesWritten)
        *p__PDWORD__NumberOfBytesWritten = 0;
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return FALSE;
    if (p__PVOID__Overlapped || (!p__PVOID__Buffer && p__DWORD__NumberOfBytesToWrite)) {
        SetLastError(EINVAL);
        return FALSE;
    }

    const UCHAR* l__PUCHAR__Next = static_cast<const UCHAR*>(p__PVOID__Buffer);
    DWORD l__DWORD__Written = 0;
    while (l__DWORD__Written < p__DWORD__NumberOfBytesToWrite) {
        const size_t l__size_t__Left = p__DWORD__NumberOfBytesToWrite - l__DWORD__Written;
        ssize_t l__ssize_t__Step = l__File->GetIsPipe() ? WriteWithoutSigPipe(l__File->GetDescriptor(), l__PUCHAR__Next, l__size_t__Left)
                                                        : ::write(l__File->GetDescriptor(), l__PUCHAR__Next, l__size_t__Left);
        if (l__ssize_t__Step < 0) {
            if (errno == EINTR)
                continue;
            if (p__PDWORD__NumberOfBytesWritten)
                *p__PDWORD__NumberOfBytesWritten = l__DWORD__Written;
            return FailWithErrno();
        }
        if (l__ssize_t__Step == 0) {
            // No progress and no error: the device is full.
            if (p__PDWORD__NumberOfBytesWritten)
                *p__PDWORD__NumberOfBytesWritten = l__DWORD__Written;
            SetLastError(ENOSPC);
            return FALSE;
        }
        l__DWORD__Written += static_cast<DWORD>(l__ssize_t__Step);
        l__PUCHAR__Next += l__ssize_t__Step;
    }
    if (p__PDWORD__NumberOfBytesWritten)
        *p__PDWORD__NumberOfBytesWritten = l__DWORD__Written;
    return TRUE;
}

DWORD SetFilePointer(HANDLE p__HANDLE__File, LONG p__LONG__DistanceToMove, PLONG p__PLONG__DistanceToMoveHigh, DWORD p__DWORD__MoveMethod)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return INVALID_SET_FILE_POINTER;

    int l__int__Whence;
    switch (p__DWORD__MoveMethod) {
    case FILE_BEGIN:
        l__int__Whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        l__int__Whence = SEEK_CUR;
        break;
    case FILE_END:
        l__int__Whence = SEEK_END;
        break;
    default:
        SetLastError(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }

    LONGLONG l__LONGLONG__Distance = p__LONG__DistanceToMove;
    if (p__PLONG__DistanceToMoveHigh) {
        const ULONGLONG l__ULONGLONG__Bits = (static_cast<ULONGLONG>(static_cast<ULONG>(*p__PLONG__DistanceToMoveHigh)) << 32)
            | static_cast<ULONG>(p__LONG__DistanceToMove);
        l__LONGLONG__Distance = static_cast<LONGLONG>(l__ULONGLONG__Bits);
    }

    // The target is computed first, so that a refused move leaves the
    // pointer where it was.
    const int l__int__Descriptor = l__File->GetDescriptor();
    LONGLONG l__LONGLONG__Base = 0;
    if (l__int__Whence == SEEK_CUR) {
        l__LONGLONG__Base = ::lseek(l__int__Descriptor, 0, SEEK_CUR);
    } else if (l__int__Whence == SEEK_END) {
        struct stat l__Stat;
        l__LONGLONG__Base = ::fstat(l__int__Descriptor, &l__Stat) == 0 ? l__Stat.st_size : -1;
    }
    if (l__LONGLONG__Base < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (__builtin_add_overflow(l__LONGLONG__Base, l__LONGLONG__Distance, &l__LONGLONG__Base) || l__LONGLONG__Base < 0
        || (!p__PLONG__DistanceToMoveHigh && l__LONGLONG__Base > 0xFFFFFFFELL)) {
        // Before the start, or a position a 32-bit caller cannot be told.
        SetLastError(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t l__off_t__Position = ::lseek(l__int__Descriptor, l__LONGLONG__Base, SEEK_SET);
    if (l__off_t__Position < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (p__PLONG__DistanceToMoveHigh)
        *p__PLONG__DistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(l__off_t__Position) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<ULONGLONG>(l__off_t__Position) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE p__HANDLE__File, PDWORD p__PDWORD__FileSizeHigh)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return INVALID_FILE_SIZE;
    struct stat l__Stat;
    if (::fstat(l__File->GetDescriptor(), &l__Stat) != 0) {
        FailWithErrno();
        return INVALID_FILE_SIZE;
    }
    const ULONGLONG l__ULONGLONG__Size = static_cast<ULONGLONG>(l__Stat.st_size);
    if (p__PDWORD__FileSizeHigh)
        *p__PDWORD__FileSizeHigh = static_cast<DWORD>(l__ULONGLONG__Size >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(l__ULONGLONG__Size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE p__HANDLE__File)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return FALSE;
    if (::fsync(l__File->GetDescriptor()) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL StartFileWriteback(HANDLE p__HANDLE__File, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Length)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return FALSE;
#if defined(__linux__)
    if (!l__File->GetIsPipe()
        && ::sync_file_range(l__File->GetDescriptor(), static_cast<off_t>(p__ULONGLONG__Offset), static_cast<off_t>(p__ULONGLONG__Length),
               SYNC_FILE_RANGE_WRITE)
            != 0)
        return FailWithErrno();
#else
    (void)p__ULONGLONG__Offset;
    (void)p__ULONGLONG__Length;
#endif
    return TRUE;
}

BOOL DeleteFileA(PCSTR p__PCSTR__FileName)
{
    if (!p__PCSTR__FileName) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (::unlink(p__PCSTR__FileName) != 0)
        return FailWithErrno();
    return TRUE;
}

DWORD GetFullPathNameA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__BufferLength, PCHAR p__PCHAR__Buffer, PCHAR* p__PPCHAR__FilePart)
{
    if (p__PPCHAR__FilePart)
        *p__PPCHAR__FilePart = nullptr;
    if (!p__PCSTR__FileName || !*p__PCSTR__FileName) {
        SetLastError(EINVAL);
        return 0;
    }

    std::string l__Input;
    if (p__PCSTR__FileName[0] != '/') {
        std::vector<char> l__Cwd(256);
        while (!::getcwd(l__Cwd.data(), l__Cwd.size())) {
            if (errno != ERANGE) {
                FailWithErrno();
                return 0;
            }
            l__Cwd.resize(l__Cwd.size() * 2);
        }
        l__Input = l__Cwd.data();
        l__Input += '/';
    }
    l__Input += p__PCSTR__FileName;

    // Fold the components: "" and "." vanish, ".." drops the one before (and
    // stops at the root).
    std::vector<std::string> l__Parts;
    size_t l__size_t__Start = 0;
    while (l__size_t__Start <= l__Input.size()) {
        size_t l__size_t__End = l__Input.find('/', l__size_t__Start);
        if (l__size_t__End == std::string::npos)
            l__size_t__End = l__Input.size();
        std::string l__Part = l__Input.substr(l__size_t__Start, l__size_t__End - l__size_t__Start);
        if (l__Part == "..") {
            if (!l__Parts.empty())
                l__Parts.pop_back();
        } else if (!l__Part.empty() && l__Part != ".") {
            l__Parts.push_back(std::move(l__Part));
        }
        l__size_t__Start = l__size_t__End + 1;
    }
    const bool l__bool__TrailingSlash = l__Input.back() == '/' && !l__Parts.empty();

    std::string l__Result;
    for (const std::string& l__Part : l__Parts)
        l__Result += '/' + l__Part;
    if (l__Result.empty() || l__bool__TrailingSlash)
        l__Result += '/';

    if (l__Result.size() + 1 > p__DWORD__BufferLength || !p__PCHAR__Buffer) {
        SetLastError(NO_ERROR);
        return static_cast<DWORD>(l__Result.size() + 1);
    }
    memcpy(p__PCHAR__Buffer, l__Result.c_str(), l__Result.size() + 1);
    if (p__PPCHAR__FilePart && l__Result.back() != '/')
        *p__PPCHAR__FilePart = p__PCHAR__Buffer + l__Result.rfind('/') + 1;
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(l__Result.size());
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL DuplicateHandle(HANDLE p__HANDLE__SourceProcess, HANDLE p__HANDLE__Source, HANDLE p__HANDLE__TargetProcess, PHANDLE p__PHANDLE__Target,
    DWORD /*desired access*/, BOOL /*inherit*/, DWORD p__DWORD__Options)
{
    if (p__HANDLE__SourceProcess != GetCurrentProcess() || p__HANDLE__TargetProcess != GetCurrentProcess() || !p__PHANDLE__Target) {
        SetLastError(EINVAL);
        return FALSE;
    }
    CSorvan_FileHandle* l__Source = CSorvan_FileHandle::FromHandle(p__HANDLE__Source);
    if (!l__Source)
        return FALSE;

    const int l__int__Descriptor = ::fcntl(l__Source->GetDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (l__int__Descriptor < 0)
        return FailWithErrno();
    HANDLE l__HANDLE__Copy = WrapDescriptor(l__int__Descriptor, l__Source->GetIsPipe());
    if (!l__HANDLE__Copy)
        return FALSE;
    *p__PHANDLE__Target = l__HANDLE__Copy;
    if (p__DWORD__Options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(p__HANDLE__Source);
    return TRUE;
}

HANDLE DuplicateDescriptorHandle(intptr_t p__intptr_t__Descriptor)
{
    if (p__intptr_t__Descriptor < 0 || p__intptr_t__Descriptor > INT_MAX) {
        SetLastError(EBADF);
        return INVALID_HANDLE_VALUE;
    }
    const int l__int__Descriptor = ::fcntl(static_cast<int>(p__intptr_t__Descriptor), F_DUPFD_CLOEXEC, 0);
    if (l__int__Descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat l__Stat;
    if (::fstat(l__int__Descriptor, &l__Stat) != 0) {
        FailWithErrno();
        ::close(l__int__Descriptor);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE l__HANDLE__File = WrapDescriptor(l__int__Descriptor, S_ISFIFO(l__Stat.st_mode) || S_ISSOCK(l__Stat.st_mode));
    if (!l__HANDLE__File)
        return INVALID_HANDLE_VALUE;
    SetLastError(NO_ERROR);
    return l__HANDLE__File;
}

BOOL CreatePipe(PHANDLE p__PHANDLE__ReadPipe, PHANDLE p__PHANDLE__WritePipe, PVOID /*attributes*/, DWORD /*size*/)
{
    if (!p__PHANDLE__ReadPipe || !p__PHANDLE__WritePipe) {
        SetLastError(EINVAL);
        return FALSE;
    }
    int l__int__Ends[2];
    if (::pipe2(l__int__Ends, O_CLOEXEC) != 0)
        return FailWithErrno();
    HANDLE l__HANDLE__Read = WrapDescriptor(l__int__Ends[0], TRUE);
    if (!l__HANDLE__Read) {
        ::close(l__int__Ends[1]);
        return FALSE;
    }
    HANDLE l__HANDLE__Write = WrapDescriptor(l__int__Ends[1], TRUE);
    if (!l__HANDLE__Write) {
        CloseHandle(l__HANDLE__Read);
        SetLastError(ENOMEM);
        return FALSE;
    }
    *p__PHANDLE__ReadPipe = l__HANDLE__Read;
    *p__PHANDLE__WritePipe = l__HANDLE__Write;
    return TRUE;
}
