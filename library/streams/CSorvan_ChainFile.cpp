#include "streams/CSorvan_ChainFile.h"

#include "core/CSorvan_Exception.h"

namespace {

ULONGLONG SizeOf(PCSorvan_FileChain p__PCSorvan_FileChain)
{
    if (!p__PCSorvan_FileChain)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_ChainFile::CSorvan_ChainFile(): no chain!!!");
    ULONGLONG l__ULONGLONG__Size = 0;
    p__PCSorvan_FileChain->GetSizeInUCHARs(&l__ULONGLONG__Size);
    return l__ULONGLONG__Size;
}

} // namespace

CSorvan_ChainFile::CSorvan_ChainFile(PCSorvan_FileChain p__PCSorvan_FileChain__Source)
    : CSorvan_File(SizeOf(p__PCSorvan_FileChain__Source))
    , m__PCSorvan_FileChain__Source(p__PCSorvan_FileChain__Source)
{
}

void CSorvan_ChainFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    if (p__ULONGLONG__Count)
        m__PCSorvan_FileChain__Source->Read(p__ULONGLONG__Count, p__PUCHAR__Buffer);
}

PCSorvan_File CSorvan_ChainFile::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    m__PCSorvan_FileChain__Source->SeekToBegin();
    return CSorvan_File::SeekToBeginUnsafe(p__PLONG__Budget);
}
