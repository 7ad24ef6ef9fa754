#pragma once
// The Super Video CD data track for session-at-once recording: every
// 2048-byte sector of the patched image reads as a 2336-byte Mode 2 Form 1
// sector,
//
//   bytes 0-3     sub-header 00 00 08 00 (submode: data)
//   bytes 4-7     a copy of it
//   bytes 8-2055  the 2048 bytes of the image's sector
//   2056-2335     zero: the drive puts EDC and ECC there
//
// 598 sectors: 1,396,928 bytes.

#include "videocd/CSorvan_SVCDDATATrack.h"

class CSorvan_SVCDDATATrackEx : public CSorvan_SVCDDATATrack {
public:
    CSorvan_SVCDDATATrackEx(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
        USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset);
    ~CSorvan_SVCDDATATrackEx() override;

    // count / 2336 whole sectors (a remainder is ignored); the image is
    // read 30 sectors at a time at most.
    void Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer) override;
    ULONGLONG* GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs) override;
};
typedef CSorvan_SVCDDATATrackEx* PCSorvan_SVCDDATATrackEx;
