#include "videocd/CSorvan_VCDDATATrackEx.h"

CSorvan_VCDDATATrackEx::CSorvan_VCDDATATrackEx(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
    USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset)
    : CSorvan_VCDDATATrack(p__PCSTR__MPEGFilePath, p__PCSTR__Label, p__USHORT__VolumeCount, p__USHORT__VolumeNumber,
        p__PCSTR__TemplateFileName, p__LONG__DirectoryRecordOffset)
{
}

CSorvan_VCDDATATrackEx::~CSorvan_VCDDATATrackEx() = default;

void CSorvan_VCDDATATrackEx::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    ReadAsMode2Form1(p__ULONGLONG__Count, p__PVOID__Buffer);
}

ULONGLONG* CSorvan_VCDDATATrackEx::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    return GetSizeAsMode2Form1(p__PULONGLONG__SizeInUCHARs);
}
