#pragma once
// The data track of a Video CD: a template image of 598 sectors of 2048
// bytes ("VCD.ISO", see VideoCdTemplate.h) patched in memory with this
// disc's values, read by the recorder as the image stream of an image
// builder whose tree stays empty.
//
// Patched on construction (offsets into the image; sector s at s * 2048):
//   directory record + 10 / + 14   the MPEG file's data length, little- and
//                                  big-endian: (size / 2324 + 60) * 2048, the
//                                  movie's units and the 60 filler units
//                                  around them
//   sector 150 + 10, 16 bytes      album identifier: the label's first 16
//                                  characters, padded with spaces
//   sector 150 + 26, + 28          volume count, volume number (big-endian)
//   sector 150 + 30, bit 0         PAL flag of the MPEG track, when the MPEG
//                                  file's first sequence header tells
//   sector 16 + 40, 32 bytes       volume identifier: the label cut, zeros
//   sector 16 + 190, 128 bytes     volume set identifier: the label cut, zeros
//
// The template states the MPEG track where session-at-once puts it (LBA
// 750). A burn that puts it elsewhere calls SetMpegTrackStart before the
// track is read.

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "platform/WinTypes.h"
#include "streams/CSorvan_MemoryFile.h"

class CSorvan_VCDDATATrack : public CSorvan_ISO9660FileTree {
public:
    // Reads the template (the current directory first, see
    // sorvan::videocd::OpenTemplate) and the MPEG file's size, and patches
    // the image; the stream is ready to be read from its start. The
    // directory record offset is where the MPEG file's record lies in the
    // image (43104 for "VCD.ISO", 41056 for "SVCD.ISO").
    CSorvan_VCDDATATrack(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount, USHORT p__USHORT__VolumeNumber,
        PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset);
    ~CSorvan_VCDDATATrack() override;

    // Makes every field that names where the MPEG track lies state the LBA
    // given as its first sector (its filler units included):
    //   the MPEG file's extent, directory record + 2 / + 6, little- and
    //   big-endian: lba;
    //   the first entry point (sector 151 + 12): track 2 at the movie's first
    //   unit, lba + 30, as BCD minute/second/frame of lba + 30 + 150.
    // For a track-at-once burn, once the address of track 2 is known; call it
    // before the recorder reads the stream. lba is 0 .. 404,819.
    void SetMpegTrackStart(LONG p__LONG__Lba);
    // The LBA the image now states for the MPEG track.
    LONG GetMpegTrackStart() const;

    // The patched image (1,224,704 bytes) and the MPEG file's size.
    const UCHAR* GetImage() const { return m__PUCHAR__Memory; }
    LONGLONG GetMPEG12SizeInUCHARs() const { return m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart; }

protected:
    // Reads count / 2336 whole sectors of the image, each as a 2336-byte Mode
    // 2 Form 1 sector with the sub-header 00 00 08 00 twice (the
    // presentation of the session-at-once variants).
    void ReadAsMode2Form1(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer);
    // (image size / 2048) * 2336.
    ULONGLONG* GetSizeAsMode2Form1(ULONGLONG* p__PULONGLONG__SizeInUCHARs);

    PCSorvan_MemoryFile m__PCSorvan_MemoryFile__DATATrack;
    PUCHAR m__PUCHAR__Memory;
    LARGE_INTEGER m__LARGE_INTEGER__MPEG12SizeInUCHARs;
    LONG m__LONG__DirectoryRecordOffset;
    // What the MPEG file's first sequence header says: 1 PAL (25 pictures a
    // second), 0 another rate, -1 no header found.
    LONG m__LONG__IsPal;

private:
    void Construct(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount, USHORT p__USHORT__VolumeNumber,
        PCSTR p__PCSTR__TemplateFileName);
    void Release();
};
typedef CSorvan_VCDDATATrack* PCSorvan_VCDDATATrack;
