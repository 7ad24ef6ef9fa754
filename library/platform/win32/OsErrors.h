#pragma once
// The Win32 error codes behind the OS error meanings of platform/OsErrors.h
// (the values of winerror.h, spelt here so that no unit needs <windows.h>).

#define OS_ERROR_FILE_NOT_FOUND 2u
#define OS_ERROR_PATH_NOT_FOUND 3u
#define OS_ERROR_NOT_A_DIRECTORY 267u // ERROR_DIRECTORY
#define OS_ERROR_ACCESS_DENIED 5u
#define OS_ERROR_INVALID_HANDLE 6u
#define OS_ERROR_NOT_ENOUGH_MEMORY 8u
#define OS_ERROR_INVALID_PARAMETER 87u
#define OS_ERROR_FILE_EXISTS 80u
#define OS_ERROR_BUSY 170u // ERROR_BUSY
#define OS_ERROR_DISK_FULL 112u
#define OS_ERROR_IS_A_DIRECTORY 5u      // opening a directory as a file is ERROR_ACCESS_DENIED
#define OS_ERROR_ILLEGAL_SEQUENCE 1113u // ERROR_NO_UNICODE_TRANSLATION
#define OS_ERROR_INSUFFICIENT_BUFFER 122u
#define OS_ERROR_BROKEN_PIPE 109u
