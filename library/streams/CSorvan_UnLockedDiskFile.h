#pragma once
// A disk link that holds its file open only while its bytes are read. Made
// with the file's length (as a directory listing reports it), it proves the
// file can be opened without opening it; a rewind of a closed link checks
// the file is still there the same way. An image of thousands of files
// keeps about one of them open and opens each once per reading pass.

#include "streams/CSorvan_DiskFile.h"

class CSorvan_UnLockedDiskFile : public CSorvan_DiskFile {
public:
    // Without the file's length, the file is opened once to learn it.
    CSorvan_UnLockedDiskFile(
        PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs = k__LengthAtOpen);
    ~CSorvan_UnLockedDiskFile() override = default;

    // The same link in one allocation with its path (a tree holds one link
    // per file); NULL when there is no memory for it. Freed with delete.
    static CSorvan_UnLockedDiskFile* New(
        PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs = k__LengthAtOpen);

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

    // Open does nothing while the file is open; Close nothing while closed.
    void Open();
    void Close();
    BOOLEAN GetIsOpen() const { return m__HANDLE__File != INVALID_HANDLE_VALUE; }

    // The bytes read since the file was opened or rewound are the link's
    // position: no count of its own is kept (a tree holds one link per file).

private:
    CSorvan_UnLockedDiskFile(
        DeferOpen p__Room, PCSTR p__PCSTR__Path, ULONGLONG p__ULONGLONG__SizeInUCHARs, ULONGLONG p__ULONGLONG__FileSizeInUCHARs);
    void ProveOpenable(PCSTR p__PCSTR__Path);
};
typedef CSorvan_UnLockedDiskFile* PCSorvan_UnLockedDiskFile;
// A tree of a million files holds a million of these, each with its path
// in the same block: the flags fill the padding of the link before them.
static_assert(sizeof(void*) != 8 || sizeof(CSorvan_UnLockedDiskFile) <= 64, "a file's link outgrew its place");
