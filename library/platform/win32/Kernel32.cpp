// The one unit that includes <windows.h> (see Kernel32.h).
#include "platform/win32/Kernel32.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstring>

#undef CreateFile
#undef DeleteFile
#undef GetFullPathName
#undef GetFileAttributes
#undef FindFirstFile
#undef FindNextFile
#undef OutputDebugString

namespace Kernel32 {

Handle InvalidHandle() { return INVALID_HANDLE_VALUE; }
uint32_t LastError() { return ::GetLastError(); }

Handle CreateFile(const char* p__Name, uint32_t p__Access, uint32_t p__Share, uint32_t p__Disposition, uint32_t p__Flags)
{
    return ::CreateFileA(p__Name, p__Access, p__Share, nullptr, p__Disposition, p__Flags, nullptr);
}

bool ReadFile(Handle p__File, void* p__Buffer, uint32_t p__Count, uint32_t* p__Read)
{
    DWORD l__Read = 0;
    const BOOL l__Ok = ::ReadFile(p__File, p__Buffer, p__Count, &l__Read, nullptr);
    *p__Read = l__Read;
    return l__Ok != FALSE;
}

bool WriteFile(Handle p__File, const void* p__Buffer, uint32_t p__Count, uint32_t* p__Written)
{
    DWORD l__Written = 0;
    const BOOL l__Ok = ::WriteFile(p__File, p__Buffer, p__Count, &l__Written, nullptr);
    *p__Written = l__Written;
    return l__Ok != FALSE;
}

bool SetFilePointer(Handle p__File, int64_t p__Distance, uint32_t p__Method, int64_t* p__NewPosition)
{
    LARGE_INTEGER l__Distance, l__New;
    l__Distance.QuadPart = p__Distance;
    if (!::SetFilePointerEx(p__File, l__Distance, &l__New, p__Method))
        return false;
    if (p__NewPosition)
        *p__NewPosition = l__New.QuadPart;
    return true;
}

bool GetFileSize(Handle p__File, uint64_t* p__Size)
{
    LARGE_INTEGER l__Size;
    if (!::GetFileSizeEx(p__File, &l__Size))
        return false;
    *p__Size = static_cast<uint64_t>(l__Size.QuadPart);
    return true;
}

bool FlushFileBuffers(Handle p__File) { return ::FlushFileBuffers(p__File) != FALSE; }
bool CloseHandle(Handle p__Object) { return ::CloseHandle(p__Object) != FALSE; }
bool DeleteFile(const char* p__Name) { return ::DeleteFileA(p__Name) != FALSE; }

uint32_t GetFullPathName(const char* p__Name, uint32_t p__Length, char* p__Buffer, char** p__FilePart)
{
    return ::GetFullPathNameA(p__Name, p__Length, p__Buffer, p__FilePart);
}

bool DuplicateHandle(Handle p__Source, Handle* p__Copy)
{
    return ::DuplicateHandle(::GetCurrentProcess(), p__Source, ::GetCurrentProcess(), p__Copy, 0, FALSE, DUPLICATE_SAME_ACCESS) != FALSE;
}

bool CreatePipe(Handle* p__Read, Handle* p__Write) { return ::CreatePipe(p__Read, p__Write, nullptr, 0) != FALSE; }
uint32_t GetFileType(Handle p__File) { return ::GetFileType(p__File); }
uint32_t GetFileAttributes(const char* p__Name) { return ::GetFileAttributesA(p__Name); }

bool GetFileIdentity(Handle p__File, uint64_t* p__Volume, uint64_t* p__Index)
{
    BY_HANDLE_FILE_INFORMATION l__Info;
    if (!::GetFileInformationByHandle(p__File, &l__Info))
        return false;
    *p__Volume = l__Info.dwVolumeSerialNumber;
    *p__Index = (static_cast<uint64_t>(l__Info.nFileIndexHigh) << 32) | l__Info.nFileIndexLow;
    return true;
}

bool SetSparse(Handle p__File)
{
    DWORD l__Returned = 0;
    return ::DeviceIoControl(p__File, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &l__Returned, nullptr) != FALSE;
}

namespace {

    uint64_t Quad(const FILETIME& p__Time) { return (static_cast<uint64_t>(p__Time.dwHighDateTime) << 32) | p__Time.dwLowDateTime; }

    void Copy(const WIN32_FIND_DATAA& p__From, FindData* p__To)
    {
        p__To->m__Attributes = p__From.dwFileAttributes;
        p__To->m__Creation = Quad(p__From.ftCreationTime);
        p__To->m__Access = Quad(p__From.ftLastAccessTime);
        p__To->m__Write = Quad(p__From.ftLastWriteTime);
        p__To->m__Size = (static_cast<uint64_t>(p__From.nFileSizeHigh) << 32) | p__From.nFileSizeLow;
        static_assert(sizeof(p__To->m__Name) == sizeof(p__From.cFileName));
        static_assert(sizeof(p__To->m__Alternate) == sizeof(p__From.cAlternateFileName));
        memcpy(p__To->m__Name, p__From.cFileName, sizeof(p__To->m__Name));
        memcpy(p__To->m__Alternate, p__From.cAlternateFileName, sizeof(p__To->m__Alternate));
    }

} // namespace

Handle FindFirstFile(const char* p__Pattern, FindData* p__Data)
{
    WIN32_FIND_DATAA l__Data;
    HANDLE l__Search = ::FindFirstFileExA(p__Pattern, FindExInfoStandard, &l__Data, FindExSearchNameMatch, nullptr, 0);
    if (l__Search != INVALID_HANDLE_VALUE)
        Copy(l__Data, p__Data);
    return l__Search;
}

bool FindNextFile(Handle p__Search, FindData* p__Data)
{
    WIN32_FIND_DATAA l__Data;
    if (!::FindNextFileA(p__Search, &l__Data))
        return false;
    Copy(l__Data, p__Data);
    return true;
}

bool FindClose(Handle p__Search) { return ::FindClose(p__Search) != FALSE; }

int32_t CurrentBiasMinutes()
{
    TIME_ZONE_INFORMATION l__Zone;
    const DWORD l__Id = ::GetTimeZoneInformation(&l__Zone);
    if (l__Id == TIME_ZONE_ID_INVALID)
        return 0;
    int32_t l__Bias = l__Zone.Bias;
    if (l__Id == TIME_ZONE_ID_DAYLIGHT)
        l__Bias += l__Zone.DaylightBias;
    else if (l__Id == TIME_ZONE_ID_STANDARD)
        l__Bias += l__Zone.StandardBias;
    return l__Bias;
}

void OutputDebugString(const char* p__Text) { ::OutputDebugStringA(p__Text); }

void CdRomDriveLetters(char* p__Letters, uint32_t p__Capacity)
{
    char l__Roots[4 * 26 + 2] = {};
    const DWORD l__Length = ::GetLogicalDriveStringsA(sizeof(l__Roots) - 1, l__Roots);
    uint32_t l__Count = 0;
    for (DWORD i = 0; i < l__Length && l__Roots[i] && l__Count + 1 < p__Capacity; i += static_cast<DWORD>(strlen(l__Roots + i)) + 1)
        if (::GetDriveTypeA(l__Roots + i) == DRIVE_CDROM)
            p__Letters[l__Count++] = l__Roots[i];
    if (p__Capacity)
        p__Letters[l__Count] = 0;
}

bool ScsiPassThroughDirect(Handle p__Device, const uint8_t* p__Cdb, uint8_t p__CdbLength, uint8_t p__Direction, void* p__Data,
    uint32_t p__Length, uint32_t p__TimeoutSeconds, uint8_t* p__ScsiStatus, uint8_t* p__Sense, uint8_t p__SenseCapacity,
    uint8_t* p__SenseLength, uint32_t* p__Transferred)
{
    struct Request {
        SCSI_PASS_THROUGH_DIRECT m__Header;
        ULONG m__Filler;
        UCHAR m__Sense[32];
    } l__Request;
    memset(&l__Request, 0, sizeof(l__Request));
    SCSI_PASS_THROUGH_DIRECT& h = l__Request.m__Header;
    h.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    h.CdbLength = p__CdbLength > 16 ? 16 : p__CdbLength;
    h.DataIn = p__Direction == 1 ? SCSI_IOCTL_DATA_IN : p__Direction == 2 ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_UNSPECIFIED;
    h.DataTransferLength = p__Length;
    h.DataBuffer = p__Data;
    h.TimeOutValue = p__TimeoutSeconds;
    h.SenseInfoLength = static_cast<UCHAR>(p__SenseCapacity < sizeof(l__Request.m__Sense) ? p__SenseCapacity : sizeof(l__Request.m__Sense));
    h.SenseInfoOffset = offsetof(Request, m__Sense);
    memcpy(h.Cdb, p__Cdb, h.CdbLength);
    DWORD l__Returned = 0;
    if (!::DeviceIoControl(p__Device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &l__Request, sizeof(l__Request), &l__Request, sizeof(l__Request),
            &l__Returned, nullptr))
        return false;
    *p__ScsiStatus = h.ScsiStatus;
    *p__SenseLength = h.ScsiStatus ? h.SenseInfoLength : 0;
    memcpy(p__Sense, l__Request.m__Sense, *p__SenseLength);
    *p__Transferred = h.DataTransferLength;
    return true;
}

uint32_t ModuleFileOf(const void* p__Address, char* p__Buffer, uint32_t p__Size)
{
    HMODULE l__Module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(p__Address), &l__Module))
        return 0;
    return ::GetModuleFileNameA(l__Module, p__Buffer, p__Size);
}

int MultiByteToWideChar(uint32_t p__CodePage, const char* p__Source, int p__SourceLength, char16_t* p__Destination, int p__Capacity)
{
    static_assert(sizeof(char16_t) == sizeof(WCHAR));
    return ::MultiByteToWideChar(
        p__CodePage, MB_ERR_INVALID_CHARS, p__Source, p__SourceLength, reinterpret_cast<LPWSTR>(p__Destination), p__Capacity);
}

} // namespace Kernel32
