#pragma once
// Files and pipes: the Win32 file calls over POSIX descriptors.
//
// A file or pipe HANDLE is a CSorvan_FileHandle owning one descriptor
// (close-on-exec); CloseHandle closes it. Paths are handed to open(2) as they
// are, never to a shell. Failures return FALSE / INVALID_HANDLE_VALUE /
// 0xFFFFFFFF with the last error set to the errno of the failing call.
//
// Differences from Win32 worth knowing:
// - share modes are accepted and ignored (POSIX has no mandatory locking);
// - a directory cannot be opened as a file (EISDIR);
// - ReadFile at the end of a file or of a pipe whose writers are all gone
//   succeeds with 0 bytes read;
// - WriteFile on a pipe without readers fails with EPIPE instead of raising
//   SIGPIPE.

#include "platform/Handle.h"
#include "platform/WinTypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

#define NO_ERROR 0u
#define ERROR_GEN_FAILURE 31u
// A source that is not a regular file (a FIFO, socket or device) where only
// a regular file will do.
#define ERROR_BAD_FILE_TYPE 222u

// What a file object owns: a descriptor, or on Windows a kernel32 handle
// (platform/win32/File.cpp).
#if defined(_WIN32)
typedef void* SORVAN_NATIVE_FILE;
#else
typedef int SORVAN_NATIVE_FILE;
#endif

// The object behind a file or pipe handle.
class CSorvan_FileHandle : public CSorvan_PlatformHandle {
public:
    CSorvan_FileHandle(SORVAN_NATIVE_FILE p__int__Descriptor, BOOLEAN p__BOOLEAN__IsPipe);
    ~CSorvan_FileHandle() override;

    CSorvan_FileHandle(const CSorvan_FileHandle&) = delete;
    CSorvan_FileHandle& operator=(const CSorvan_FileHandle&) = delete;

    SORVAN_NATIVE_FILE GetDescriptor() const { return m__int__Descriptor; }
    BOOLEAN GetIsPipe() const { return m__BOOLEAN__IsPipe; }

    // The file object behind a handle, or null (last error EBADF) when the
    // handle is null, invalid, already closed or not a file or pipe. Every
    // live file object is registered, so that a value that is no handle of
    // ours (a caller's stale or made-up handle) is refused without being
    // dereferenced, as Win32 refuses it with ERROR_INVALID_HANDLE.
    static CSorvan_FileHandle* FromHandle(HANDLE p__HANDLE__File);
    // Makes a new file object known to FromHandle; FALSE when memory is
    // short. Every handle given out is registered first.
    static BOOLEAN Register(CSorvan_FileHandle* p__File);

private:
    SORVAN_NATIVE_FILE m__int__Descriptor;
    BOOLEAN m__BOOLEAN__IsPipe;
};

HANDLE CreateFileA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__DesiredAccess, DWORD p__DWORD__ShareMode, PVOID p__PVOID__SecurityAttributes,
    DWORD p__DWORD__CreationDisposition, DWORD p__DWORD__FlagsAndAttributes, HANDLE p__HANDLE__TemplateFile);

// Synchronous only: the overlapped argument must be null. A read returns what
// one read(2) delivers (a pipe may deliver less than asked); a write keeps
// writing until every byte is out or an error occurs.
BOOL ReadFile(HANDLE p__HANDLE__File, PVOID p__PVOID__Buffer, DWORD p__DWORD__NumberOfBytesToRead, PDWORD p__PDWORD__NumberOfBytesRead,
    PVOID p__PVOID__Overlapped);
BOOL WriteFile(HANDLE p__HANDLE__File, const VOID* p__PVOID__Buffer, DWORD p__DWORD__NumberOfBytesToWrite,
    PDWORD p__PDWORD__NumberOfBytesWritten, PVOID p__PVOID__Overlapped);

// Moves the file pointer by low (and *high, when given, as the upper 32 bits
// of a signed 64-bit distance). Returns the low half of the new position and
// stores the high half through high; INVALID_SET_FILE_POINTER with a last
// error other than NO_ERROR is a failure (the last error is NO_ERROR on
// success).
DWORD SetFilePointer(HANDLE p__HANDLE__File, LONG p__LONG__DistanceToMove, PLONG p__PLONG__DistanceToMoveHigh, DWORD p__DWORD__MoveMethod);

// Low half of the size; the high half goes through high when given.
// INVALID_FILE_SIZE with a last error other than NO_ERROR is a failure (the
// last error is NO_ERROR on success).
DWORD GetFileSize(HANDLE p__HANDLE__File, PDWORD p__PDWORD__FileSizeHigh);

// Opens an existing file by name for sequential reading without ever waiting
// in the open itself (a FIFO without a writer, a terminal, a device would
// wait there). Anything but a regular file fails with ERROR_BAD_FILE_TYPE,
// unless streams are allowed: a FIFO or character device then reads as
// CreateFileA's handle would, waiting for data. *size receives the length
// of a regular file (0 for a stream). One open and one status call; the
// sequential-read hint is given only to files large enough to profit.
HANDLE OpenSourceFileA(PCSTR p__PCSTR__FileName, BOOLEAN p__BOOLEAN__AllowStreams, ULONGLONG* p__PULONGLONG__Size);

// TRUE when the file exists and this process may open it for reading (with
// its effective ids, as open(2) decides), in one call that opens nothing.
BOOL CanOpenForReading(PCSTR p__PCSTR__FileName);

BOOL FlushFileBuffers(HANDLE p__HANDLE__File);
// Starts writing the bytes of the range out to the medium without waiting
// for it (a later FlushFileBuffers then waits for little more than what
// came after). Where the system has no such call, nothing is done and the
// call succeeds.
BOOL StartFileWriteback(HANDLE p__HANDLE__File, ULONGLONG p__ULONGLONG__Offset, ULONGLONG p__ULONGLONG__Length);
BOOL DeleteFileA(PCSTR p__PCSTR__FileName);

// Absolute, lexically normalised form of a path ("." and ".." folded, no
// symbolic link resolved), as Windows does it. Returns the length without
// the NUL, or when the buffer is too small the size needed including the
// NUL; 0 on failure. filePart, when given, receives the start of the last
// component inside the buffer (null when the path ends in '/').
DWORD GetFullPathNameA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__BufferLength, PCHAR p__PCHAR__Buffer, PCHAR* p__PPCHAR__FilePart);

// The pseudo handle of the calling process, for DuplicateHandle.
HANDLE GetCurrentProcess();

// Duplicates a file or pipe handle of this process into a new handle of this
// process (both process handles must be GetCurrentProcess()). The access
// argument is ignored: the duplicate always has the source's access.
BOOL DuplicateHandle(HANDLE p__HANDLE__SourceProcess, HANDLE p__HANDLE__Source, HANDLE p__HANDLE__TargetProcess, PHANDLE p__PHANDLE__Target,
    DWORD p__DWORD__DesiredAccess, BOOL p__BOOL__InheritHandle, DWORD p__DWORD__Options);

// A handle of this library over its own duplicate (close-on-exec) of a
// descriptor the caller keeps: the caller's descriptor is neither closed,
// repositioned nor sized. INVALID_HANDLE_VALUE with the errno of the failing
// call (EBADF for a descriptor that is not open) on failure.
HANDLE DuplicateDescriptorHandle(intptr_t p__intptr_t__Descriptor);

// An anonymous pipe; the size hint is accepted and ignored.
BOOL CreatePipe(PHANDLE p__PHANDLE__ReadPipe, PHANDLE p__PHANDLE__WritePipe, PVOID p__PVOID__PipeAttributes, DWORD p__DWORD__Size);
