#pragma once
// A link over a caller's buffer, which it neither copies nor frees.

#include "streams/CSorvan_File.h"

class CSorvan_MemoryFile : public CSorvan_File {
public:
    // buffer must hold at least size bytes for as long as the link is read.
    CSorvan_MemoryFile(const VOID* p__PVOID__Buffer, ULONGLONG p__ULONGLONG__SizeInUCHARs);
    ~CSorvan_MemoryFile() override = default;

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }

private:
    const UCHAR* m__PUCHAR__Buffer;
};
typedef CSorvan_MemoryFile* PCSorvan_MemoryFile;
