// Files and pipes over kernel32 handles: the Windows twin of platform/File.cpp,
// with the same contract (platform/File.h). Last errors are Win32 codes.
#include "platform/File.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/LastError.h"
#include "platform/OsErrors.h"
#include "platform/win32/Kernel32.h"

namespace {

constexpr DWORD k__FileTypeChar = 2;
constexpr DWORD k__FileTypePipe = 3;
constexpr DWORD k__ErrorBrokenPipe = 109;

struct LiveFileHandles {
    std::mutex m__Mutex;
    std::unordered_set<const void*> m__Objects;
};

// In static storage, never destroyed (see platform/File.cpp).
LiveFileHandles& TheLiveFileHandles()
{
    alignas(LiveFileHandles) static unsigned char s__Storage[sizeof(LiveFileHandles)];
    static LiveFileHandles* const s__Live = new (s__Storage) LiveFileHandles;
    return *s__Live;
}

BOOL FailWithKernel32()
{
    SetLastError(Kernel32::LastError());
    return FALSE;
}

bool IsStream(Kernel32::Handle p__File)
{
    const DWORD l__Type = Kernel32::GetFileType(p__File);
    return l__Type == k__FileTypeChar || l__Type == k__FileTypePipe;
}

HANDLE Wrap(Kernel32::Handle p__File, BOOLEAN p__BOOLEAN__IsPipe)
{
    auto* l__Handle = new (std::nothrow) CSorvan_FileHandle(p__File, p__BOOLEAN__IsPipe);
    if (!l__Handle) {
        Kernel32::CloseHandle(p__File);
        SetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!CSorvan_FileHandle::Register(l__Handle)) {
        delete l__Handle;
        SetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return ToHANDLE(l__Handle);
}

// Share modes are accepted and ignored, as on POSIX: every open shares
// reading, writing and deleting, so that the library behaves alike on both.
constexpr DWORD k__ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

CSorvan_FileHandle::CSorvan_FileHandle(SORVAN_NATIVE_FILE p__int__Descriptor, BOOLEAN p__BOOLEAN__IsPipe)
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
    if (m__int__Descriptor && m__int__Descriptor != Kernel32::InvalidHandle())
        Kernel32::CloseHandle(m__int__Descriptor);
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
    SetLastError(OS_ERROR_INVALID_HANDLE);
    return nullptr;
}

HANDLE CreateFileA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__DesiredAccess, DWORD /*share mode*/, PVOID /*security attributes*/,
    DWORD p__DWORD__CreationDisposition, DWORD p__DWORD__FlagsAndAttributes, HANDLE /*template*/)
{
    if (!p__PCSTR__FileName) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (p__DWORD__CreationDisposition < CREATE_NEW || p__DWORD__CreationDisposition > TRUNCATE_EXISTING
        || (p__DWORD__CreationDisposition == TRUNCATE_EXISTING && !(p__DWORD__DesiredAccess & GENERIC_WRITE))) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD l__DWORD__Access = p__DWORD__DesiredAccess & (GENERIC_READ | GENERIC_WRITE);
    if (!l__DWORD__Access)
        l__DWORD__Access = GENERIC_READ;
    const DWORD l__DWORD__Flags = (p__DWORD__FlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) | FILE_ATTRIBUTE_NORMAL;
    Kernel32::Handle l__File
        = Kernel32::CreateFile(p__PCSTR__FileName, l__DWORD__Access, k__ShareAll, p__DWORD__CreationDisposition, l__DWORD__Flags);
    if (l__File == Kernel32::InvalidHandle()) {
        FailWithKernel32();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE l__HANDLE__File = Wrap(l__File, IsStream(l__File));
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
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    Kernel32::Handle l__File = Kernel32::CreateFile(p__PCSTR__FileName, GENERIC_READ, k__ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (l__File == Kernel32::InvalidHandle()) {
        FailWithKernel32();
        return INVALID_HANDLE_VALUE;
    }
    const bool l__bool__Stream = IsStream(l__File);
    ULONGLONG l__ULONGLONG__Size = 0;
    if (l__bool__Stream && !p__BOOLEAN__AllowStreams) {
        Kernel32::CloseHandle(l__File);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    if (!l__bool__Stream && !Kernel32::GetFileSize(l__File, &l__ULONGLONG__Size)) {
        FailWithKernel32();
        Kernel32::CloseHandle(l__File);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE l__HANDLE__File = Wrap(l__File, l__bool__Stream);
    if (!l__HANDLE__File)
        return INVALID_HANDLE_VALUE;
    if (p__PULONGLONG__Size)
        *p__PULONGLONG__Size = l__ULONGLONG__Size;
    SetLastError(NO_ERROR);
    return l__HANDLE__File;
}

BOOL CanOpenForReading(PCSTR p__PCSTR__FileName)
{
    if (!p__PCSTR__FileName) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A directory opens with backup semantics only: its attributes answer.
    const DWORD l__DWORD__Attributes = Kernel32::GetFileAttributes(p__PCSTR__FileName);
    if (l__DWORD__Attributes == 0xFFFFFFFFu)
        return FailWithKernel32();
    if (l__DWORD__Attributes & 0x10u) {
        SetLastError(NO_ERROR);
        return TRUE;
    }
    Kernel32::Handle l__File = Kernel32::CreateFile(p__PCSTR__FileName, GENERIC_READ, k__ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (l__File == Kernel32::InvalidHandle())
        return FailWithKernel32();
    Kernel32::CloseHandle(l__File);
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
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (p__DWORD__NumberOfBytesToRead == 0)
        return TRUE;
    uint32_t l__Read = 0;
    if (!Kernel32::ReadFile(l__File->GetDescriptor(), p__PVOID__Buffer, p__DWORD__NumberOfBytesToRead, &l__Read)) {
        // A pipe whose writers are all gone reads as ended.
        if (Kernel32::LastError() == k__ErrorBrokenPipe)
            return TRUE;
        return FailWithKernel32();
    }
    if (p__PDWORD__NumberOfBytesRead)
        *p__PDWORD__NumberOfBytesRead = l__Read;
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
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const UCHAR* l__PUCHAR__Next = static_cast<const UCHAR*>(p__PVOID__Buffer);
    DWORD l__DWORD__Written = 0;
    while (l__DWORD__Written < p__DWORD__NumberOfBytesToWrite) {
        uint32_t l__Step = 0;
        if (!Kernel32::WriteFile(l__File->GetDescriptor(), l__PUCHAR__Next, p__DWORD__NumberOfBytesToWrite - l__DWORD__Written, &l__Step)) {
            if (p__PDWORD__NumberOfBytesWritten)
                *p__PDWORD__NumberOfBytesWritten = l__DWORD__Written;
            return FailWithKernel32();
        }
        if (l__Step == 0) {
            if (p__PDWORD__NumberOfBytesWritten)
                *p__PDWORD__NumberOfBytesWritten = l__DWORD__Written;
            SetLastError(OS_ERROR_DISK_FULL);
            return FALSE;
        }
        l__DWORD__Written += l__Step;
        l__PUCHAR__Next += l__Step;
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
    if (p__DWORD__MoveMethod > FILE_END) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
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
    int64_t l__Base = 0;
    if (p__DWORD__MoveMethod == FILE_CURRENT) {
        if (!Kernel32::SetFilePointer(l__File->GetDescriptor(), 0, FILE_CURRENT, &l__Base)) {
            FailWithKernel32();
            return INVALID_SET_FILE_POINTER;
        }
    } else if (p__DWORD__MoveMethod == FILE_END) {
        uint64_t l__Size = 0;
        if (!Kernel32::GetFileSize(l__File->GetDescriptor(), &l__Size)) {
            FailWithKernel32();
            return INVALID_SET_FILE_POINTER;
        }
        l__Base = static_cast<int64_t>(l__Size);
    }
    int64_t l__Target = 0;
    if (__builtin_add_overflow(l__Base, l__LONGLONG__Distance, &l__Target) || l__Target < 0
        || (!p__PLONG__DistanceToMoveHigh && l__Target > 0xFFFFFFFELL)) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t l__Position = 0;
    if (!Kernel32::SetFilePointer(l__File->GetDescriptor(), l__Target, FILE_BEGIN, &l__Position)) {
        FailWithKernel32();
        return INVALID_SET_FILE_POINTER;
    }
    if (p__PLONG__DistanceToMoveHigh)
        *p__PLONG__DistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(l__Position) >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(static_cast<ULONGLONG>(l__Position) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE p__HANDLE__File, PDWORD p__PDWORD__FileSizeHigh)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return INVALID_FILE_SIZE;
    uint64_t l__Size = 0;
    if (!l__File->GetIsPipe() && !Kernel32::GetFileSize(l__File->GetDescriptor(), &l__Size)) {
        FailWithKernel32();
        return INVALID_FILE_SIZE;
    }
    if (p__PDWORD__FileSizeHigh)
        *p__PDWORD__FileSizeHigh = static_cast<DWORD>(l__Size >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(l__Size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE p__HANDLE__File)
{
    CSorvan_FileHandle* l__File = CSorvan_FileHandle::FromHandle(p__HANDLE__File);
    if (!l__File)
        return FALSE;
    if (!Kernel32::FlushFileBuffers(l__File->GetDescriptor()))
        return FailWithKernel32();
    return TRUE;
}

// The system's lazy writer already writes dirty pages out in the
// background: nothing to start.
BOOL StartFileWriteback(HANDLE p__HANDLE__File, ULONGLONG, ULONGLONG)
{
    return CSorvan_FileHandle::FromHandle(p__HANDLE__File) ? TRUE : FALSE;
}

BOOL DeleteFileA(PCSTR p__PCSTR__FileName)
{
    if (!p__PCSTR__FileName) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Kernel32::DeleteFile(p__PCSTR__FileName))
        return FailWithKernel32();
    return TRUE;
}

DWORD GetFullPathNameA(PCSTR p__PCSTR__FileName, DWORD p__DWORD__BufferLength, PCHAR p__PCHAR__Buffer, PCHAR* p__PPCHAR__FilePart)
{
    if (p__PPCHAR__FilePart)
        *p__PPCHAR__FilePart = nullptr;
    if (!p__PCSTR__FileName || !*p__PCSTR__FileName) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return 0;
    }
    char* l__FilePart = nullptr;
    const DWORD l__DWORD__Length
        = Kernel32::GetFullPathName(p__PCSTR__FileName, p__PCHAR__Buffer ? p__DWORD__BufferLength : 0, p__PCHAR__Buffer, &l__FilePart);
    if (l__DWORD__Length == 0) {
        FailWithKernel32();
        return 0;
    }
    if (p__PPCHAR__FilePart && l__DWORD__Length < p__DWORD__BufferLength)
        *p__PPCHAR__FilePart = l__FilePart;
    SetLastError(NO_ERROR);
    return l__DWORD__Length;
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL DuplicateHandle(HANDLE p__HANDLE__SourceProcess, HANDLE p__HANDLE__Source, HANDLE p__HANDLE__TargetProcess, PHANDLE p__PHANDLE__Target,
    DWORD /*desired access*/, BOOL /*inherit*/, DWORD p__DWORD__Options)
{
    if (p__HANDLE__SourceProcess != GetCurrentProcess() || p__HANDLE__TargetProcess != GetCurrentProcess() || !p__PHANDLE__Target) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CSorvan_FileHandle* l__Source = CSorvan_FileHandle::FromHandle(p__HANDLE__Source);
    if (!l__Source)
        return FALSE;
    Kernel32::Handle l__Copy = nullptr;
    if (!Kernel32::DuplicateHandle(l__Source->GetDescriptor(), &l__Copy))
        return FailWithKernel32();
    HANDLE l__HANDLE__Copy = Wrap(l__Copy, l__Source->GetIsPipe());
    if (!l__HANDLE__Copy)
        return FALSE;
    *p__PHANDLE__Target = l__HANDLE__Copy;
    if (p__DWORD__Options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(p__HANDLE__Source);
    return TRUE;
}

// On Windows the caller's "descriptor" is a kernel32 handle it keeps.
HANDLE DuplicateDescriptorHandle(intptr_t p__intptr_t__Descriptor)
{
    Kernel32::Handle l__Caller = reinterpret_cast<Kernel32::Handle>(p__intptr_t__Descriptor);
    Kernel32::Handle l__Copy = nullptr;
    if (!l__Caller || l__Caller == Kernel32::InvalidHandle()) {
        SetLastError(OS_ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (!Kernel32::DuplicateHandle(l__Caller, &l__Copy)) {
        FailWithKernel32();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE l__HANDLE__File = Wrap(l__Copy, IsStream(l__Copy));
    if (!l__HANDLE__File)
        return INVALID_HANDLE_VALUE;
    SetLastError(NO_ERROR);
    return l__HANDLE__File;
}

BOOL CreatePipe(PHANDLE p__PHANDLE__ReadPipe, PHANDLE p__PHANDLE__WritePipe, PVOID /*attributes*/, DWORD /*size*/)
{
    if (!p__PHANDLE__ReadPipe || !p__PHANDLE__WritePipe) {
        SetLastError(OS_ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Kernel32::Handle l__Read = nullptr, l__Write = nullptr;
    if (!Kernel32::CreatePipe(&l__Read, &l__Write))
        return FailWithKernel32();
    HANDLE l__HANDLE__Read = Wrap(l__Read, TRUE);
    if (!l__HANDLE__Read) {
        Kernel32::CloseHandle(l__Write);
        return FALSE;
    }
    HANDLE l__HANDLE__Write = Wrap(l__Write, TRUE);
    if (!l__HANDLE__Write) {
        CloseHandle(l__HANDLE__Read);
        SetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *p__PHANDLE__ReadPipe = l__HANDLE__Read;
    *p__PHANDLE__WritePipe = l__HANDLE__Write;
    return TRUE;
}
