#pragma once
// The MPEG track presented for session-at-once recording: every 2332-byte
// unit reads as a 2336-byte Mode 2 sector,
//
//   bytes 0-3      the unit's subheader
//   bytes 4-7      its copy
//   bytes 8-2331   the unit's 2324 data bytes
//   2332-2335      zero: the drive puts the EDC there

#include "videocd/CSorvan_MPEG12Track.h"

class CSorvan_MPEG12TrackEx : public CSorvan_MPEG12Track {
public:
    static constexpr ULONG Mode2SectorSize = 2336;
    // One read of the units covers at most this much: 26 units.
    static constexpr ULONG WorkBufferSize = 61440;

    explicit CSorvan_MPEG12TrackEx(PCSTR p__PCSTR__MpegFilePath);
    ~CSorvan_MPEG12TrackEx() override = default;

    // count / 2336 whole sectors (a remainder is ignored).
    void Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer) override;
    // (size of the units / 2332) * 2336.
    ULONGLONG* GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs) override;
};
typedef CSorvan_MPEG12TrackEx* PCSorvan_MPEG12TrackEx;
