#pragma once
// The Mode 2 Form 1 presentation of an image builder for session-at-once
// recording of CD-ROM XA sessions: every 2048-byte sector of the wrapped
// builder's stream reads as a 2336-byte Mode 2 sector,
//
//   bytes 0-3     sub-header: file number, channel number, submode, coding information
//   bytes 4-7     a copy of the sub-header
//   bytes 8-2055  the 2048 bytes of the wrapped sector
//   2056-2335     zero: the drive puts EDC and ECC there
//
// with an all-zero sub-header (submode 0: Form 1, no file, no real-time
// data). The wrapper reads through the wrapped builder's links from where
// that builder stands, without moving the builder's own read position; the
// builder must stay alive and unchanged until the wrapper is destroyed,
// which destroys nothing of it.

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "scsi/UserBlockSize.h"

class CSorvan_XADATATrack : public CSorvan_ISO9660FileTree {
public:
    static constexpr ULONG Mode2SectorSize = 2336;
    static constexpr ULONG SubHeaderSize = 4;
    // One read of the wrapped stream covers at most this much: 30 sectors.
    static constexpr ULONG WorkBufferSize = 61440;

    explicit CSorvan_XADATATrack(CSorvan_ISO9660FileTree* p__PCSorvan_ISO9660FileTree__Wrapped);
    ~CSorvan_XADATATrack() override;

    // count / 2336 whole sectors (a remainder is ignored); the wrapped
    // stream is read 30 sectors at a time at most.
    void Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer) override;
    // (size of the wrapped stream / 2048) * 2336.
    ULONGLONG* GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs) override;

    CSorvan_ISO9660FileTree* GetWrapped() const { return m__PCSorvan_ISO9660FileTree__Wrapped; }

    // Builds sectors 2336-byte Mode 2 sectors at out from as many 2048-byte
    // sectors at user, each with the sub-header given (4 bytes) twice.
    static void PresentSectors(
        const UCHAR* p__PUCHAR__User, ULONG p__ULONG__Sectors, const UCHAR* p__PUCHAR__SubHeader, PUCHAR p__PUCHAR__Out);

private:
    CSorvan_ISO9660FileTree* m__PCSorvan_ISO9660FileTree__Wrapped;
};
typedef CSorvan_XADATATrack* PCSorvan_XADATATrack;
