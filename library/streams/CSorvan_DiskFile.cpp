#include "streams/CSorvan_DiskFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "platform/File.h"
#include "platform/LastError.h"

HANDLE CSorvan_DiskFile::OpenForReading(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__AllowStreams, ULONGLONG* p__PULONGLONG__Size)
{
    return OpenSourceFileA(p__PCSTR__Path, p__BOOLEAN__AllowStreams, p__PULONGLONG__Size);
}

void CSorvan_DiskFile::ThrowOpenFailure(PCSTR p__PCSTR__Method, PCSTR p__PCSTR__Path, DWORD p__DWORD__Error)
{
    if (p__DWORD__Error == ERROR_BAD_FILE_TYPE)
        CSorvan_Exception::Throw(
            EN_INVALID_PARAMETER, 0, "%s(): '%s' is not a regular file!!!", p__PCSTR__Method, p__PCSTR__Path ? p__PCSTR__Path : "(null)");
    CSorvan_Exception::Throw(EN_WIN32_ERROR, p__DWORD__Error, "%s(): CreateFile( '%s' ) failed, status %ld!!!", p__PCSTR__Method,
        p__PCSTR__Path ? p__PCSTR__Path : "(null)", p__DWORD__Error);
}

void CSorvan_DiskFile::KeepPath(PCSTR p__PCSTR__Path)
{
    const size_t l__size_t__Length = strlen(p__PCSTR__Path);
    m__PCHAR__Path = new (std::nothrow) CHAR[l__size_t__Length + 1];
    if (!m__PCHAR__Path)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_DiskFile::CSorvan_DiskFile(): m__PCHAR__Path == NULL!!!");
    memcpy(m__PCHAR__Path, p__PCSTR__Path, l__size_t__Length + 1);
}

CSorvan_DiskFile::CSorvan_DiskFile(PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs)
    : CSorvan_File(p__ULONGLONG__SizeInUCHARs)
    , m__BOOLEAN__IsDuplicate(FALSE)
    , m__BOOLEAN__IsStream(FALSE)
    , m__HANDLE__File(INVALID_HANDLE_VALUE)
    , m__ULONGLONG__FileSizeInUCHARs(p__ULONGLONG__FileSizeInUCHARs)
    , m__PCHAR__Path(nullptr)
{
    ULONGLONG l__ULONGLONG__Length = 0;
    m__HANDLE__File = OpenForReading(p__PCSTR__Path, FALSE, &l__ULONGLONG__Length);
    if (m__HANDLE__File == INVALID_HANDLE_VALUE)
        ThrowOpenFailure("CSorvan_DiskFile::CSorvan_DiskFile", p__PCSTR__Path, GetLastError());
    if (m__ULONGLONG__FileSizeInUCHARs == k__LengthAtOpen)
        m__ULONGLONG__FileSizeInUCHARs = l__ULONGLONG__Length;
    try {
        KeepPath(p__PCSTR__Path);
    } catch (CSorvan_Exception*) {
        CloseFile();
        throw;
    }
}

CSorvan_DiskFile::CSorvan_DiskFile(
    DeferOpen p__Defer, PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs)
    : CSorvan_File(p__ULONGLONG__SizeInUCHARs)
    , m__BOOLEAN__IsDuplicate(FALSE)
    , m__BOOLEAN__IsStream(FALSE)
    , m__HANDLE__File(INVALID_HANDLE_VALUE)
    , m__ULONGLONG__FileSizeInUCHARs(p__ULONGLONG__FileSizeInUCHARs)
    , m__PCHAR__Path(nullptr)
{
    if (p__Defer.m__PCHAR__Room) {
        memcpy(p__Defer.m__PCHAR__Room, p__PCSTR__Path, strlen(p__PCSTR__Path) + 1);
        m__PCHAR__Path = p__Defer.m__PCHAR__Room;
        m__BOOLEAN__IsPathInRoom = TRUE;
        return;
    }
    KeepPath(p__PCSTR__Path);
}

CSorvan_DiskFile::CSorvan_DiskFile(HANDLE p__HANDLE__File, ULONGLONG p__ULONGLONG__SizeInUCHARs)
    : CSorvan_File(p__ULONGLONG__SizeInUCHARs)
    , m__BOOLEAN__IsDuplicate(TRUE)
    , m__BOOLEAN__IsStream(FALSE)
    , m__HANDLE__File(INVALID_HANDLE_VALUE)
    , m__ULONGLONG__FileSizeInUCHARs(p__ULONGLONG__SizeInUCHARs)
    , m__PCHAR__Path(nullptr)
{
    HANDLE l__HANDLE__Copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), p__HANDLE__File, GetCurrentProcess(), &l__HANDLE__Copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_DiskFile::CSorvan_DiskFile(): DuplicateHandle() failed, status %ld!!!", l__DWORD__Error);
    }
    m__HANDLE__File = l__HANDLE__Copy;
}

CSorvan_DiskFile::CSorvan_DiskFile(PCSTR p__PCSTR__Path)
    : CSorvan_File(0)
    , m__BOOLEAN__IsDuplicate(FALSE)
    , m__BOOLEAN__IsStream(FALSE)
    , m__HANDLE__File(INVALID_HANDLE_VALUE)
    , m__ULONGLONG__FileSizeInUCHARs(0)
    , m__PCHAR__Path(nullptr)
{
    OpenWhole(p__PCSTR__Path, FALSE);
}

CSorvan_DiskFile::CSorvan_DiskFile(AllowStreams, PCSTR p__PCSTR__Path)
    : CSorvan_File(0)
    , m__BOOLEAN__IsDuplicate(FALSE)
    , m__BOOLEAN__IsStream(FALSE)
    , m__HANDLE__File(INVALID_HANDLE_VALUE)
    , m__ULONGLONG__FileSizeInUCHARs(0)
    , m__PCHAR__Path(nullptr)
{
    OpenWhole(p__PCSTR__Path, TRUE);
}

void CSorvan_DiskFile::OpenWhole(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__AllowStreams)
{
    // The length comes with the open (one status call); a stream has none
    // and reports 0, as GetFileSize does for it.
    ULONGLONG l__ULONGLONG__Length = 0;
    m__HANDLE__File = OpenForReading(p__PCSTR__Path, p__BOOLEAN__AllowStreams, &l__ULONGLONG__Length);
    if (m__HANDLE__File == INVALID_HANDLE_VALUE)
        ThrowOpenFailure("CSorvan_DiskFile::CSorvan_DiskFile", p__PCSTR__Path, GetLastError());
    m__BOOLEAN__IsStream = CSorvan_FileHandle::FromHandle(m__HANDLE__File)->GetIsPipe();
    m__ULONGLONG__SizeInUCHARs = l__ULONGLONG__Length;
    // Links that parse their source (wave, MPEG) count positions of their
    // own, which are no file offsets: their reads are not held to a length.
    m__ULONGLONG__FileSizeInUCHARs = p__BOOLEAN__AllowStreams ? k__LengthAtOpen : l__ULONGLONG__Length;
    try {
        KeepPath(p__PCSTR__Path);
    } catch (CSorvan_Exception*) {
        CloseFile();
        throw;
    }
}

CSorvan_DiskFile::~CSorvan_DiskFile()
{
    CloseFile();
    if (!m__BOOLEAN__IsPathInRoom)
        delete[] m__PCHAR__Path;
}

void CSorvan_DiskFile::CloseFile()
{
    if (m__HANDLE__File != INVALID_HANDLE_VALUE) {
        CloseHandle(m__HANDLE__File);
        m__HANDLE__File = INVALID_HANDLE_VALUE;
    }
}

ULONGLONG CSorvan_DiskFile::BytesFromFile(ULONGLONG p__ULONGLONG__Count) const
{
    // A duplicated handle or a stream has no length to hold to, nor has a
    // link that parses its file.
    if (m__BOOLEAN__IsDuplicate || m__BOOLEAN__IsStream || m__ULONGLONG__FileSizeInUCHARs == k__LengthAtOpen)
        return p__ULONGLONG__Count;
    const ULONGLONG l__ULONGLONG__Here = m__ULONGLONG__PositionInUCHARs;
    if (l__ULONGLONG__Here >= m__ULONGLONG__FileSizeInUCHARs)
        return 0;
    return std::min(p__ULONGLONG__Count, m__ULONGLONG__FileSizeInUCHARs - l__ULONGLONG__Here);
}

void CSorvan_DiskFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    // Only the file's own bytes are read, and a read that would only find
    // the end is not made: the bytes after them are zeroed here.
    // One ReadFile takes at most a DWORD of bytes, and a pipe hands back
    // whatever has arrived: keep reading until the count is in.
    const ULONGLONG l__ULONGLONG__Wanted = BytesFromFile(p__ULONGLONG__Count);
    if (l__ULONGLONG__Wanted < p__ULONGLONG__Count)
        memset(p__PUCHAR__Buffer + l__ULONGLONG__Wanted, 0, static_cast<size_t>(p__ULONGLONG__Count - l__ULONGLONG__Wanted));
    constexpr ULONGLONG MaxStep = 0x40000000;
    ULONGLONG l__ULONGLONG__Done = 0;
    while (l__ULONGLONG__Done < l__ULONGLONG__Wanted) {
        const DWORD l__DWORD__Step = static_cast<DWORD>(std::min(l__ULONGLONG__Wanted - l__ULONGLONG__Done, MaxStep));
        DWORD l__DWORD__Read = 0;
        if (!ReadFile(m__HANDLE__File, p__PUCHAR__Buffer + l__ULONGLONG__Done, l__DWORD__Step, &l__DWORD__Read, nullptr)) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(
                EN_WIN32_ERROR, l__DWORD__Error, "CSorvan_DiskFile::RealRead(): ReadFile() failed, status %ld!!!", l__DWORD__Error);
        }
        if (l__DWORD__Read == 0) {
            // The end of the source before the bytes it had. A pipe or other
            // handle must deliver its announced size; a file that has become
            // shorter than it was would leave zeros nobody asked for.
            if (m__BOOLEAN__IsStream) {
                memset(p__PUCHAR__Buffer + l__ULONGLONG__Done, 0, static_cast<size_t>(l__ULONGLONG__Wanted - l__ULONGLONG__Done));
                return;
            }
            if (m__BOOLEAN__IsDuplicate)
                CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0,
                    "CSorvan_DiskFile::Read(): ReadFile() read %ld UCHARs instead of %ld UCHARs!!!", l__ULONGLONG__Done,
                    p__ULONGLONG__Count);
            CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_DiskFile::RealRead(): '%s' changed size while being read!!!",
                m__PCHAR__Path ? m__PCHAR__Path : "");
        }
        l__ULONGLONG__Done += l__DWORD__Read;
    }
}

PCSorvan_File CSorvan_DiskFile::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    LONG l__LONG__High = 0;
    if (SetFilePointer(m__HANDLE__File, 0, &l__LONG__High, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_DiskFile::SeekToBeginUnsafe(): SetFilePointer() failed, status %ld!!!", l__DWORD__Error);
    }
    return CSorvan_File::SeekToBeginUnsafe(p__PLONG__Budget);
}
