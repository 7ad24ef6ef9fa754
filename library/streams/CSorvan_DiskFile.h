#pragma once
// A link over an open OS file: a disk file opened by path, or a duplicate of
// a caller's handle (a pipe, for instance). The link owns its handle.
//
// A file opened by path must be a regular file (streams only for the links
// that parse one, the wave and MPEG links), and the open never waits: a
// FIFO without a writer or a device fails at once instead of hanging. The
// file's length when the link is made is what the link takes from it; a
// link longer than that reads zeros after it (sizes rounded up to whole
// sectors), a file that has grown since is read up to that length only, and
// one that has shrunk fails the read with "changed size while being read":
// zeros in place of the missing bytes would go unnoticed on the disc.

#include <new>

#include "streams/CSorvan_File.h"

class CSorvan_DiskFile : public CSorvan_File {
public:
    // No length given: the file's length at the open.
    static constexpr ULONGLONG k__LengthAtOpen = ~0ULL;

    // Opens path for sequential reading; the link delivers size bytes
    // whatever the file's length: the file's first fileSize bytes (its
    // length when known to the caller, else its length now), then zeros.
    CSorvan_DiskFile(
        PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs = k__LengthAtOpen);
    // Reads a private duplicate of a handle of this process; the caller keeps
    // and closes its own. Such a link delivers exactly size bytes, reading as
    // often as it takes; a source that ends before fails the read.
    CSorvan_DiskFile(HANDLE p__HANDLE__File, ULONGLONG p__ULONGLONG__SizeInUCHARs);
    // Opens path; the link's size is the file's length.
    explicit CSorvan_DiskFile(PCSTR p__PCSTR__Path);
    ~CSorvan_DiskFile() override;

    // A link may be allocated with room for its path after it (one block
    // of the heap instead of two): links are freed without the size of
    // their class, which is not the size of that block.
    static void operator delete(void* p__PVOID__Link) noexcept { ::operator delete(p__PVOID__Link); }
    static void operator delete(void* p__PVOID__Link, const std::nothrow_t&) noexcept { ::operator delete(p__PVOID__Link); }

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    // The bytes past the file's own are zeroed by the read itself.
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }
    PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

    HANDLE GetHandle() const { return m__HANDLE__File; }
    // The path a link opened by name was opened by, else NULL.
    PCSTR GetPath() const { return m__PCHAR__Path; }

protected:
    // Opens path; the link's size is the file's length; a FIFO or character
    // device is read as it comes (for the links that parse their source).
    struct AllowStreams { };
    CSorvan_DiskFile(AllowStreams, PCSTR p__PCSTR__Path);
    // Keeps path without opening it (the unlocked link opens when it reads):
    // in room the link was allocated with, right after it, when given (see
    // CSorvan_UnLockedDiskFile::New), else in a copy of its own.
    struct DeferOpen {
        PCHAR m__PCHAR__Room = nullptr;
    };
    CSorvan_DiskFile(DeferOpen, PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs);

    // The small fields first, in the padding after the link's own.
    // TRUE for a link over a duplicated handle: every read must be whole.
    BOOLEAN m__BOOLEAN__IsDuplicate;
    // TRUE for a FIFO or device opened by name: it has no length to hold to.
    BOOLEAN m__BOOLEAN__IsStream;
    // TRUE when the path lives in the link's own allocation.
    BOOLEAN m__BOOLEAN__IsPathInRoom = FALSE;
    HANDLE m__HANDLE__File;
    // How many of the link's bytes come from the file; the rest are zeros.
    ULONGLONG m__ULONGLONG__FileSizeInUCHARs;
    // The whole path as given (POSIX paths may be longer than MAX_PATH, and
    // a cut one would open some other file); NULL for a duplicated handle.
    PCHAR m__PCHAR__Path;

    // The file opened by path for reading without waiting in the open; the
    // last error is set on INVALID_HANDLE_VALUE. *size gets its length.
    static HANDLE OpenForReading(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__AllowStreams, ULONGLONG* p__PULONGLONG__Size);
    // Throws the failure of opening p__PCSTR__Path, as the method named.
    [[noreturn]] static void ThrowOpenFailure(PCSTR p__PCSTR__Method, PCSTR p__PCSTR__Path, DWORD p__DWORD__Error);
    // Bytes of a read of count at the current position that come from the
    // file, the rest being the zeros past its length.
    ULONGLONG BytesFromFile(ULONGLONG p__ULONGLONG__Count) const;
    void KeepPath(PCSTR p__PCSTR__Path);
    // Opens path for a link as long as the file; on failure nothing is
    // left open.
    void OpenWhole(PCSTR p__PCSTR__Path, BOOLEAN p__BOOLEAN__AllowStreams);
    void CloseFile();
};
typedef CSorvan_DiskFile* PCSorvan_DiskFile;
