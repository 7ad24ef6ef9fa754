#pragma once
// A link that delivers the next bytes of another link, a given number of
// them: consecutive slices of one sequential source (a fan-out's tap) read
// as the streams of consecutive tracks. The source is read on from where it
// stands and never rewound; a slice can be rewound only before its first
// byte. The source is not owned and must outlive the slice.

#include "streams/CSorvan_File.h"

class CSorvan_SliceFile : public CSorvan_File {
public:
    CSorvan_SliceFile(PCSorvan_File p__PCSorvan_File__Source, ULONGLONG p__ULONGLONG__SizeInUCHARs);

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }
    PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

private:
    PCSorvan_File m__PCSorvan_File__Source;
};
typedef CSorvan_SliceFile* PCSorvan_SliceFile;
