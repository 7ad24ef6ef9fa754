#include "streams/CSorvan_MPEG12DiskFile.h"

#include <cstring>
#include <new>

#include "core/CSorvan_Exception.h"
#include "streams/MpegUnit.h"

using namespace sorvan::mpeg;

CSorvan_MPEG12DiskFile::CSorvan_MPEG12DiskFile(PCSTR p__PCSTR__Path)
    : CSorvan_DiskFile(AllowStreams {}, p__PCSTR__Path)
{
    m__ULONGLONG__SizeInUCHARs = (m__ULONGLONG__SizeInUCHARs / PieceSizeInUCHARs) * UnitSizeInUCHARs;
    m__BOOLEAN__IsVideoStuff = TRUE;
}

void CSorvan_MPEG12DiskFile::RealRead(ULONGLONG p__ULONGLONG__Count, PUCHAR p__PUCHAR__Buffer)
{
    ULONGLONG l__ULONGLONG__Units = p__ULONGLONG__Count / UnitSizeInUCHARs;
    if (l__ULONGLONG__Units == 0)
        return;

    PUCHAR l__PUCHAR__Work = new (std::nothrow) UCHAR[WorkBufferSizeInUCHARs];
    if (!l__PUCHAR__Work)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_MPEG12DiskFile::RealRead(): l__PUCHAR__Work == NULL!!!");

    // The work buffer holds 26 pieces; a larger request is served 26 units
    // at a time.
    PUCHAR l__PUCHAR__Unit = p__PUCHAR__Buffer;
    try {
        while (l__ULONGLONG__Units) {
            const ULONG l__ULONG__Step = l__ULONGLONG__Units < MaxUnitsPerRead ? static_cast<ULONG>(l__ULONGLONG__Units) : MaxUnitsPerRead;
            memset(l__PUCHAR__Work, 0, WorkBufferSizeInUCHARs);
            CSorvan_DiskFile::RealRead(static_cast<ULONGLONG>(l__ULONG__Step) * PieceSizeInUCHARs, l__PUCHAR__Work);
            for (ULONG l__ULONG__Index = 0; l__ULONG__Index < l__ULONG__Step; ++l__ULONG__Index) {
                const UCHAR* l__PUCHAR__Piece = l__PUCHAR__Work + static_cast<size_t>(l__ULONG__Index) * PieceSizeInUCHARs;
                memcpy(l__PUCHAR__Unit + SubHeaderSizeInUCHARs, l__PUCHAR__Piece, PieceSizeInUCHARs);
                WriteSubHeader(l__PUCHAR__Unit, ChooseSubHeader(l__PUCHAR__Piece));
                l__PUCHAR__Unit += UnitSizeInUCHARs;
            }
            l__ULONGLONG__Units -= l__ULONG__Step;
        }
    } catch (CSorvan_Exception*) {
        delete[] l__PUCHAR__Work;
        throw;
    }
    delete[] l__PUCHAR__Work;
}
