#pragma once
// A link that delivers the bytes of a whole chain, so that several chains
// (the tracks of a session) read as one: a chain of such links. The chain
// read is not owned and must outlive the link.

#include "streams/CSorvan_File.h"
#include "streams/CSorvan_FileChain.h"

class CSorvan_ChainFile : public CSorvan_File {
public:
    explicit CSorvan_ChainFile(PCSorvan_FileChain p__PCSorvan_FileChain__Source);

    void RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer) override;
    BOOLEAN RealReadFillsEveryByte() const override { return TRUE; }
    // Rewinds the chain it reads as well.
    PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

private:
    PCSorvan_FileChain m__PCSorvan_FileChain__Source;
};
typedef CSorvan_ChainFile* PCSorvan_ChainFile;
