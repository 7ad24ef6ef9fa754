#include "videocd/CSorvan_SVCDDATATrack.h"

#include "videocd/VideoCdTemplate.h"
#include "scsi/UserBlockSize.h"

using namespace sorvan::videocd;

CSorvan_SVCDDATATrack::CSorvan_SVCDDATATrack(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
    USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset)
    : CSorvan_VCDDATATrack(p__PCSTR__MPEGFilePath, p__PCSTR__Label, p__USHORT__VolumeCount, p__USHORT__VolumeNumber,
        p__PCSTR__TemplateFileName, p__LONG__DirectoryRecordOffset)
{
    const ULONGLONG l__ULONGLONG__Size = static_cast<ULONGLONG>(m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart);
    const ULONGLONG l__ULONGLONG__PerMinute = static_cast<ULONGLONG>(MpegUCHARsPerMinute);
    const ULONGLONG l__ULONGLONG__Minutes = l__ULONGLONG__Size / l__ULONGLONG__PerMinute;
    const ULONGLONG l__ULONGLONG__Seconds = l__ULONGLONG__Size % l__ULONGLONG__PerMinute * 60 / l__ULONGLONG__PerMinute;
    PUCHAR l__PUCHAR__Tracks = m__PUCHAR__Memory + TracksSector * UserBlockSize;
    l__PUCHAR__Tracks[PlayingTimeOffset] = sorvan::BcdOf(static_cast<ULONG>(l__ULONGLONG__Minutes % 100));
    l__PUCHAR__Tracks[PlayingTimeOffset + 1] = sorvan::BcdOf(static_cast<ULONG>(l__ULONGLONG__Seconds));
    l__PUCHAR__Tracks[PlayingTimeOffset + 2] = 0;
    if (m__LONG__IsPal >= 0)
        l__PUCHAR__Tracks[TrackContentOffset]
            = static_cast<UCHAR>((l__PUCHAR__Tracks[TrackContentOffset] & ~0x1Cu) | ((m__LONG__IsPal ? 7u : 3u) << 2));
}

CSorvan_SVCDDATATrack::~CSorvan_SVCDDATATrack() = default;
