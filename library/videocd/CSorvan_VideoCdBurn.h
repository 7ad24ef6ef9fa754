#pragma once
// One Video CD or Super Video CD burn from one MPEG file: the data track
// made from the template and the MPEG track, written track-at-once (two
// tracks, the data track with multi-session so that the MPEG track can
// follow) or session-at-once (the Ex presentations of both, in one pass).
//
// Both tracks name where the movie lies on the disc (the MPEG file's
// directory record and the entry points of the data track), so track 2's
// start is settled before track 1 is written: session-at-once puts it 150
// + 2 sectors after the data track; track-at-once after the data track's
// run-out and the pre-gap the recorder leaves (152 sectors), which is
// checked against the drive's next writable address once track 1 is
// written, before track 2 is.

#include "platform/WinTypes.h"
#include "sorvan.h"

class CSorvan_CdvdBurnerGrabber;
class CSorvan_FileChain;
class CSorvan_MPEG12Track;
class CSorvan_VCDDATATrack;

class CSorvan_VideoCdBurn {
public:
    // The template and the MPEG file's directory record in it.
    static constexpr PCSTR VideoCdTemplate = "VCD.ISO";
    static constexpr LONG VideoCdDirectoryRecordOffset = 43104;
    static constexpr PCSTR SuperVideoCdTemplate = "SVCD.ISO";
    static constexpr LONG SuperVideoCdDirectoryRecordOffset = 41056;

    // Sectors between the end of the data track and the start of track 2:
    // session-at-once writes the 150-sector pre-gap and 2 sectors more;
    // track-at-once leaves 2 run-out blocks and the 150-sector pre-gap.
    static constexpr LONG SessionAtOnceGap = 152;
    static constexpr LONG SessionAtOnceExtraPregap = 2;
    static constexpr LONG TrackAtOnceGap = 152;
    // The recorder's sub-header of the data track's Form 1 sectors.
    static constexpr UCHAR DataSubHeader[4] = { 0x00, 0x00, 0x08, 0x00 };

    // exportName names the failures raised here ("Sorvan.dll:...").
    CSorvan_VideoCdBurn(BOOLEAN p__BOOLEAN__SuperVideoCd, BOOLEAN p__BOOLEAN__SessionAtOnce, PCSTR p__PCSTR__ExportName);
    ~CSorvan_VideoCdBurn();

    CSorvan_VideoCdBurn(const CSorvan_VideoCdBurn&) = delete;
    CSorvan_VideoCdBurn& operator=(const CSorvan_VideoCdBurn&) = delete;

    // The data track, then the MPEG track, both from the MPEG file; a
    // failure of either is thrown, and a data track made before it is
    // destroyed. A track object that cannot be allocated fails with
    // EN_OUT_OF_MEMORY and no text.
    void CreateTracks(PCSTR p__PCSTR__MpegFileName, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount, USHORT p__USHORT__VolumeNumber);

    // Burns both tracks (CreateTracks first).
    void Burn(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds);

    // The session-at-once list of the two tracks: zeroed, two XA records,
    // the second with the extra pre-gap, no post-gaps.
    static void FillSessionTrackList(SESSION_AT_ONCE_TRACK_LIST* p__TrackList);

    CSorvan_VCDDATATrack* GetDataTrack() const { return m__PCSorvan_VCDDATATrack; }
    CSorvan_MPEG12Track* GetMpegTrack() const { return m__PCSorvan_MPEG12Track; }
    // Where track 2 was placed by the last burn (0 before).
    LONG GetMpegTrackStart() const { return m__LONG__MpegTrackStart; }

private:
    void BurnTrackAtOnce(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds);
    void BurnSessionAtOnce(CSorvan_CdvdBurnerGrabber& p__Handle, BOOLEAN p__BOOLEAN__TestWrite, ULONG p__ULONG__ProgressIntervalSeconds,
        ULONG p__ULONG__BufferIntervalSeconds);
    // The data track's sectors as the recorder counts them.
    // A template file that is not a Video CD (Super Video CD) data track
    // fails with EN_INVALID_PARAMETER naming what it lacks.
    void CheckTemplate(const UCHAR* p__PUCHAR__Image, PCSTR p__PCSTR__Template, LONG p__LONG__RecordOffset) const;
    LONG DataTrackSectors(ULONG p__ULONG__SectorSize) const;
    // The next writable address of a CD-R/RW's incomplete track: FALSE
    // when the disc is no CD or the drive names none (the writer then
    // reports what is wrong).
    static BOOLEAN ReadNextWritableAddress(CSorvan_CdvdBurnerGrabber& p__Handle, PLONG p__PLONG__Nwa);

    BOOLEAN m__BOOLEAN__SuperVideoCd;
    BOOLEAN m__BOOLEAN__SessionAtOnce;
    PCSTR m__PCSTR__ExportName;
    CSorvan_VCDDATATrack* m__PCSorvan_VCDDATATrack;
    CSorvan_MPEG12Track* m__PCSorvan_MPEG12Track;
    LONG m__LONG__MpegTrackStart;
};
