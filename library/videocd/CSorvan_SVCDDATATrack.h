#pragma once
// The data track of a Super Video CD: the Video CD data track over the
// template "SVCD.ISO", with TRACKS.SVD (sector 211) also patched:
//   sector 211 + 11   minutes of playing time, BCD: MPEG size / 10,485,760
//   sector 211 + 12   seconds, BCD: the remainder of that division in
//                     sixtieths of 10,485,760 (0 .. 59)
//   sector 211 + 13   frames: 0
//   sector 211 + 14   bits 2-4, the video kind: 7 PAL, 3 NTSC, when the
//                     MPEG file's first sequence header tells

#include "videocd/CSorvan_VCDDATATrack.h"

class CSorvan_SVCDDATATrack : public CSorvan_VCDDATATrack {
public:
    CSorvan_SVCDDATATrack(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
        USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset);
    ~CSorvan_SVCDDATATrack() override;
};
typedef CSorvan_SVCDDATATrack* PCSorvan_SVCDDATATrack;
