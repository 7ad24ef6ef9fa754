#include "videocd/CSorvan_SVCDDATATrackEx.h"

CSorvan_SVCDDATATrackEx::CSorvan_SVCDDATATrackEx(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
    USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset)
    : CSorvan_SVCDDATATrack(p__PCSTR__MPEGFilePath, p__PCSTR__Label, p__USHORT__VolumeCount, p__USHORT__VolumeNumber,
        p__PCSTR__TemplateFileName, p__LONG__DirectoryRecordOffset)
{
}

CSorvan_SVCDDATATrackEx::~CSorvan_SVCDDATATrackEx() = default;

void CSorvan_SVCDDATATrackEx::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    ReadAsMode2Form1(p__ULONGLONG__Count, p__PVOID__Buffer);
}

ULONGLONG* CSorvan_SVCDDATATrackEx::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    return GetSizeAsMode2Form1(p__PULONGLONG__SizeInUCHARs);
}
