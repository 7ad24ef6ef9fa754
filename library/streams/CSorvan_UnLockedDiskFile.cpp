#include "streams/CSorvan_UnLockedDiskFile.h"

#include <cstring>

#include "core/CSorvan_Exception.h"
#include "platform/File.h"
#include "platform/LastError.h"

CSorvan_UnLockedDiskFile::CSorvan_UnLockedDiskFile(
    PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs)
    : CSorvan_DiskFile(DeferOpen {}, p__PCSTR__Path, p__ULONGLONG__SizeInUCHARs, p__ULONGLONG__FileSizeInUCHARs)
{
    ProveOpenable(p__PCSTR__Path);
}

CSorvan_UnLockedDiskFile::CSorvan_UnLockedDiskFile(
    DeferOpen p__Room, PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs)
    : CSorvan_DiskFile(p__Room, p__PCSTR__Path, p__ULONGLONG__SizeInUCHARs, p__ULONGLONG__FileSizeInUCHARs)
{
    ProveOpenable(p__PCSTR__Path);
}

CSorvan_UnLockedDiskFile* CSorvan_UnLockedDiskFile::New(
    PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs)
{
    void* l__Block = ::operator new(sizeof(CSorvan_UnLockedDiskFile) + strlen(p__PCSTR__Path) + 1, std::nothrow);
    if (!l__Block)
        return nullptr;
    try {
        return new (l__Block) CSorvan_UnLockedDiskFile(DeferOpen { static_cast<PCHAR>(l__Block) + sizeof(CSorvan_UnLockedDiskFile) },
            p__PCSTR__Path, p__ULONGLONG__SizeInUCHARs, p__ULONGLONG__FileSizeInUCHARs);
    } catch (...) {
        ::operator delete(l__Block);
        throw;
    }
}

void CSorvan_UnLockedDiskFile::ProveOpenable(PCSTR p__PCSTR__Path)
{
    // Proves the path can be opened for reading; the file is let go until
    // it is read.
    if (m__ULONGLONG__FileSizeInUCHARs != k__LengthAtOpen) {
        if (!CanOpenForReading(p__PCSTR__Path))
            ThrowOpenFailure("CSorvan_DiskFile::CSorvan_DiskFile", p__PCSTR__Path, GetLastError());
        return;
    }
    ULONGLONG l__ULONGLONG__Length = 0;
    m__HANDLE__File = OpenForReading(p__PCSTR__Path, FALSE, &l__ULONGLONG__Length);
    if (m__HANDLE__File == INVALID_HANDLE_VALUE)
        ThrowOpenFailure("CSorvan_DiskFile::CSorvan_DiskFile", p__PCSTR__Path, GetLastError());
    m__ULONGLONG__FileSizeInUCHARs = l__ULONGLONG__Length;
    Close();
}

void CSorvan_UnLockedDiskFile::Open()
{
    // Already open: keep the handle and its position; a second one would be
    // lost when the first was overwritten.
    if (m__HANDLE__File != INVALID_HANDLE_VALUE)
        return;
    m__HANDLE__File = OpenForReading(m__PCHAR__Path, FALSE, nullptr);
    if (m__HANDLE__File == INVALID_HANDLE_VALUE)
        ThrowOpenFailure("CSorvan_UnLockedDiskFile::Open", m__PCHAR__Path, GetLastError());
}

void CSorvan_UnLockedDiskFile::Close() { CloseFile(); }

void CSorvan_UnLockedDiskFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    // The 0-byte read a link gets at its end, and a read of the zeros past
    // the file's bytes, must not reopen the file.
    if (p__ULONGLONG__Count == 0)
        return;
    if (m__HANDLE__File == INVALID_HANDLE_VALUE && BytesFromFile(p__ULONGLONG__Count))
        Open();
    if (m__HANDLE__File != INVALID_HANDLE_VALUE)
        CSorvan_DiskFile::RealRead(p__ULONGLONG__Count, p__PUCHAR__Buffer);
    else
        memset(p__PUCHAR__Buffer, 0, static_cast<size_t>(p__ULONGLONG__Count));
    // The caller adds the count to the position once this returns.
    if (m__ULONGLONG__PositionInUCHARs + p__ULONGLONG__Count >= m__ULONGLONG__SizeInUCHARs)
        Close();
}

PCSorvan_File CSorvan_UnLockedDiskFile::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    // A closed file reopens at its first byte: there is nothing to
    // reposition, only the file to find (a file gone since it was added is
    // reported now, not half way through the image). An open one is closed.
    if (m__HANDLE__File == INVALID_HANDLE_VALUE) {
        if (!CanOpenForReading(m__PCHAR__Path))
            ThrowOpenFailure("CSorvan_UnLockedDiskFile::Open", m__PCHAR__Path, GetLastError());
    }
    Close();
    return CSorvan_File::SeekToBeginUnsafe(p__PLONG__Budget);
}
