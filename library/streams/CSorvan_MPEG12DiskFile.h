#pragma once
// An MPEG-1 or MPEG-2 program stream as a link of 2332-byte units, each a
// subheader chosen from the piece's first packet and 2324 bytes of the file.
// A last piece shorter than 2324 bytes is never delivered. Reads ask for
// whole units.

#include "streams/CSorvan_DiskFile.h"

class CSorvan_MPEG12DiskFile : public CSorvan_DiskFile {
public:
    explicit CSorvan_MPEG12DiskFile(PCSTR p__PCSTR__Path);
    ~CSorvan_MPEG12DiskFile() override = default;

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    // Only whole units are written: the rest keeps the zeros Read puts there.
    BOOLEAN RealReadFillsEveryByte() const override { return FALSE; }
};
typedef CSorvan_MPEG12DiskFile* PCSorvan_MPEG12DiskFile;
