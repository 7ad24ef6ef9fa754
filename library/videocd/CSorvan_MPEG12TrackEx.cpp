#include "videocd/CSorvan_MPEG12TrackEx.h"

#include <cstring>

#include "streams/MpegUnit.h"

using namespace sorvan::mpeg;

CSorvan_MPEG12TrackEx::CSorvan_MPEG12TrackEx(PCSTR p__PCSTR__MpegFilePath)
    : CSorvan_MPEG12Track(p__PCSTR__MpegFilePath)
{
}

void CSorvan_MPEG12TrackEx::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    constexpr ULONGLONG l__ULONGLONG__UnitsPerRead = WorkBufferSize / UnitSizeInUCHARs;
    static_assert(l__ULONGLONG__UnitsPerRead == MaxUnitsPerRead);

    PUCHAR l__PUCHAR__Out = static_cast<PUCHAR>(p__PVOID__Buffer);
    UCHAR l__UCHAR__Work[WorkBufferSize];
    for (ULONGLONG l__ULONGLONG__Units = p__ULONGLONG__Count / Mode2SectorSize; l__ULONGLONG__Units > 0;) {
        const ULONGLONG l__ULONGLONG__Now
            = l__ULONGLONG__Units < l__ULONGLONG__UnitsPerRead ? l__ULONGLONG__Units : l__ULONGLONG__UnitsPerRead;
        memset(l__UCHAR__Work, 0, sizeof(l__UCHAR__Work));
        CSorvan_ISO9660FileTree::Read(l__ULONGLONG__Now * UnitSizeInUCHARs, l__UCHAR__Work);
        for (ULONGLONG l__ULONGLONG__Unit = 0; l__ULONGLONG__Unit < l__ULONGLONG__Now; ++l__ULONGLONG__Unit) {
            // The unit already carries its subheader twice: it is the
            // sector's first 2332 bytes.
            memcpy(l__PUCHAR__Out, l__UCHAR__Work + l__ULONGLONG__Unit * UnitSizeInUCHARs, UnitSizeInUCHARs);
            // Whatever the buffer held before (an earlier track's bytes in a
            // reused cache object) does not go to the drive.
            memset(l__PUCHAR__Out + UnitSizeInUCHARs, 0, Mode2SectorSize - UnitSizeInUCHARs);
            l__PUCHAR__Out += Mode2SectorSize;
        }
        l__ULONGLONG__Units -= l__ULONGLONG__Now;
    }
}

ULONGLONG* CSorvan_MPEG12TrackEx::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    ULONGLONG l__ULONGLONG__Size = 0;
    CSorvan_ISO9660FileTree::GetSizeInUCHARs(&l__ULONGLONG__Size);
    *p__PULONGLONG__SizeInUCHARs = l__ULONGLONG__Size / UnitSizeInUCHARs * Mode2SectorSize;
    return p__PULONGLONG__SizeInUCHARs;
}
