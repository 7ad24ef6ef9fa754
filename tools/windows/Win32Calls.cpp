// The Win32 calls behind the tool's POSIX shim (windows/PosixCompat.h): error names
// and texts, rename.
#include <cerrno>
#include <cstddef>

namespace {
struct Name {
    int code;
    const char* name;
};
constexpr Name kNames[] = {
    { 2, "ERROR_FILE_NOT_FOUND" },
    { 3, "ERROR_PATH_NOT_FOUND" },
    { 4, "ERROR_TOO_MANY_OPEN_FILES" },
    { 5, "ERROR_ACCESS_DENIED" },
    { 6, "ERROR_INVALID_HANDLE" },
    { 8, "ERROR_NOT_ENOUGH_MEMORY" },
    { 15, "ERROR_INVALID_DRIVE" },
    { 19, "ERROR_WRITE_PROTECT" },
    { 21, "ERROR_NOT_READY" },
    { 32, "ERROR_SHARING_VIOLATION" },
    { 33, "ERROR_LOCK_VIOLATION" },
    { 38, "ERROR_HANDLE_EOF" },
    { 39, "ERROR_HANDLE_DISK_FULL" },
    { 50, "ERROR_NOT_SUPPORTED" },
    { 53, "ERROR_BAD_NETPATH" },
    { 67, "ERROR_BAD_NET_NAME" },
    { 80, "ERROR_FILE_EXISTS" },
    { 87, "ERROR_INVALID_PARAMETER" },
    { 109, "ERROR_BROKEN_PIPE" },
    { 112, "ERROR_DISK_FULL" },
    { 122, "ERROR_INSUFFICIENT_BUFFER" },
    { 123, "ERROR_INVALID_NAME" },
    { 145, "ERROR_DIR_NOT_EMPTY" },
    { 170, "ERROR_BUSY" },
    { 183, "ERROR_ALREADY_EXISTS" },
    { 206, "ERROR_FILENAME_EXCED_RANGE" },
    { 222, "ERROR_BAD_FILE_TYPE" },
    { 267, "ERROR_DIRECTORY" },
    { 1113, "ERROR_NO_UNICODE_TRANSLATION" },
    { 1117, "ERROR_IO_DEVICE" },
};
} // namespace

// Linear search, so the table's order doesn't matter. The result points to a string literal: it
// stays valid and must not be freed. A code not in the table gives null.
const char* strerrorname_np(int p__Error)
{
    for (const Name& n : kNames)
        if (n.code == p__Error)
            return n.name;
    return nullptr;
}

#include <string>
#include <windows.h>

// The system's text of a Win32 error code, without its line end.
std::string Win32ErrorText(int p__Error)
{
    char l__Text[512] = {};
    // No arguments are passed, so inserts such as %1 must be left as text. On failure the length
    // is 0, which leads to the fallback below.
    const DWORD l__Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(p__Error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), l__Text, sizeof(l__Text), nullptr);
    std::string l__Result(l__Text, l__Length);
    // System messages usually end in a period and a line break: "Access is denied.\r\n" becomes
    // "Access is denied", ready to be put inside a longer message.
    while (
        !l__Result.empty() && (l__Result.back() == '\n' || l__Result.back() == '\r' || l__Result.back() == ' ' || l__Result.back() == '.'))
        l__Result.pop_back();
    return l__Result.empty() ? "Win32 error " + std::to_string(p__Error) : l__Result;
}

// rename() that replaces an existing target, as on POSIX.
int sorvan_rename(const char* p__From, const char* p__To)
{
    // Across volumes the move is done as a copy followed by a delete, so it is not a single step
    // there.
    if (MoveFileExA(p__From, p__To, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return 0;
    // Callers report through errno, so the Win32 code is reduced to three values: 5 becomes
    // EACCES, 2 becomes ENOENT, and others, such as 32 for a sharing violation, become EIO.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EIO;
    return -1;
}
