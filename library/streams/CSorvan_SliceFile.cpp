#include "streams/CSorvan_SliceFile.h"

#include "core/CSorvan_Exception.h"

CSorvan_SliceFile::CSorvan_SliceFile(PCSorvan_File p__PCSorvan_File__Source, ULONGLONG p__ULONGLONG__SizeInUCHARs)
    : CSorvan_File(p__ULONGLONG__SizeInUCHARs)
    , m__PCSorvan_File__Source(p__PCSorvan_File__Source)
{
    if (!p__PCSorvan_File__Source)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_SliceFile::CSorvan_SliceFile(): no source!!!");
}

void CSorvan_SliceFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    if (!p__ULONGLONG__Count)
        return;
    // The source must hold the whole request: what it lacks is no slice's.
    if (m__PCSorvan_File__Source->GetPositionInUCHARs() + p__ULONGLONG__Count > m__PCSorvan_File__Source->GetSizeInUCHARs())
        CSorvan_Exception::Throw(EN_INTERNAL_ERROR, 0, "CSorvan_SliceFile::RealRead(): %I64d UCHARs asked at %I64d of a source of %I64d!!!",
            static_cast<LONGLONG>(p__ULONGLONG__Count), static_cast<LONGLONG>(m__PCSorvan_File__Source->GetPositionInUCHARs()),
            static_cast<LONGLONG>(m__PCSorvan_File__Source->GetSizeInUCHARs()));
    m__PCSorvan_File__Source->Read(p__ULONGLONG__Count, p__PUCHAR__Buffer);
}

PCSorvan_File CSorvan_SliceFile::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    if (m__ULONGLONG__PositionInUCHARs != 0)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_SliceFile::SeekToBeginUnsafe(): the slice was read up to %I64d and cannot be read again!!!",
            static_cast<LONGLONG>(m__ULONGLONG__PositionInUCHARs));
    return CSorvan_File::SeekToBeginUnsafe(p__PLONG__Budget);
}
