#pragma once
// kernel32 under plain types, for the Win32 twins of the platform layer.
//
// <windows.h> defines LONG, WCHAR, FILETIME, SYSTEMTIME, CreateFileA and
// the rest that platform/WinTypes.h and its neighbours define too, so no
// unit includes both: Kernel32.cpp alone includes <windows.h> and offers
// here what the twins need, spelt with standard types. A failing call
// leaves kernel32's last error for LastError(); handles are kernel32's own
// (InvalidHandle() is INVALID_HANDLE_VALUE).

#include <cstdint>

namespace Kernel32 {

using Handle = void*;

Handle InvalidHandle();
uint32_t LastError();

// Paths are in the ANSI code page, as the A functions take them.
Handle CreateFile(const char* p__Name, uint32_t p__Access, uint32_t p__Share, uint32_t p__Disposition, uint32_t p__Flags);
bool ReadFile(Handle p__File, void* p__Buffer, uint32_t p__Count, uint32_t* p__Read);
bool WriteFile(Handle p__File, const void* p__Buffer, uint32_t p__Count, uint32_t* p__Written);
// method: 0 begin, 1 current, 2 end.
bool SetFilePointer(Handle p__File, int64_t p__Distance, uint32_t p__Method, int64_t* p__NewPosition);
bool GetFileSize(Handle p__File, uint64_t* p__Size);
bool FlushFileBuffers(Handle p__File);
bool CloseHandle(Handle p__Object);
bool DeleteFile(const char* p__Name);
uint32_t GetFullPathName(const char* p__Name, uint32_t p__Length, char* p__Buffer, char** p__FilePart);
bool DuplicateHandle(Handle p__Source, Handle* p__Copy);
bool CreatePipe(Handle* p__Read, Handle* p__Write);
// FILE_TYPE_DISK 1, FILE_TYPE_CHAR 2, FILE_TYPE_PIPE 3, 0 unknown.
uint32_t GetFileType(Handle p__File);
// INVALID_FILE_ATTRIBUTES (0xFFFFFFFF) on failure.
uint32_t GetFileAttributes(const char* p__Name);
// The volume serial number and the file index of an open file.
bool GetFileIdentity(Handle p__File, uint64_t* p__Volume, uint64_t* p__Index);
// Marks a file sparse (NTFS); false where the file system cannot.
bool SetSparse(Handle p__File);

struct FindData {
    uint32_t m__Attributes;
    uint64_t m__Creation;
    uint64_t m__Access;
    uint64_t m__Write;
    uint64_t m__Size;
    char m__Name[260];
    char m__Alternate[14];
};
Handle FindFirstFile(const char* p__Pattern, FindData* p__Data);
bool FindNextFile(Handle p__Search, FindData* p__Data);
bool FindClose(Handle p__Search);

// Minutes to add to local time to get UTC now (daylight saving included).
int32_t CurrentBiasMinutes();

void OutputDebugString(const char* p__Text);

// The letters of the CD/DVD drives (GetLogicalDriveStrings, GetDriveType
// DRIVE_CDROM), in order, as a string.
void CdRomDriveLetters(char* p__Letters, uint32_t p__Capacity);

// IOCTL_SCSI_PASS_THROUGH_DIRECT with the sense beside the request:
// direction 0 none, 1 from the device, 2 to it. False (LastError) when the
// ioctl fails; otherwise the SCSI status, the sense bytes returned and the
// bytes moved.
bool ScsiPassThroughDirect(Handle p__Device, const uint8_t* p__Cdb, uint8_t p__CdbLength, uint8_t p__Direction, void* p__Data,
    uint32_t p__Length, uint32_t p__TimeoutSeconds, uint8_t* p__ScsiStatus, uint8_t* p__Sense, uint8_t p__SenseCapacity,
    uint8_t* p__SenseLength, uint32_t* p__Transferred);

// The path of the module holding an address (GetModuleFileNameA): its
// length, 0 on failure, the buffer's size when it is too small.
uint32_t ModuleFileOf(const void* p__Address, char* p__Buffer, uint32_t p__Size);

// MultiByteToWideChar with MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(uint32_t p__CodePage, const char* p__Source, int p__SourceLength, char16_t* p__Destination, int p__Capacity);

} // namespace Kernel32
