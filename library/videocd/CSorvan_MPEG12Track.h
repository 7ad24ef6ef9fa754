#pragma once
// The movie track of a Video CD or Super Video CD as an image stream: the
// MPEG file cut into 2332-byte Mode 2 units (subheader twice, then 2324
// bytes of the program stream), with 30 filler units before and 30 after
// it. The recorder writes the units as they are, the subheader inside each
// sector's data.
//
// The tree of the image builder stays empty; only its stream is used.

#include "mastering/CSorvan_ISO9660FileTree.h"
#include "streams/CSorvan_MPEG12DiskFile.h"
#include "streams/CSorvan_MPEG12ZeroFile.h"

class CSorvan_MPEG12Track : public CSorvan_ISO9660FileTree {
public:
    // Filler units on each side of the movie.
    static constexpr ULONG FillerUnits = 30;
    static constexpr ULONGLONG FillerSizeInUCHARs = 69960;

    // The stream is rewound and ready when the constructor returns. A file
    // that cannot be opened fails with the MPEG link's own status and text.
    explicit CSorvan_MPEG12Track(PCSTR p__PCSTR__MpegFilePath);
    ~CSorvan_MPEG12Track() override;

    // The units of the MPEG file, without the fillers.
    ULONGLONG GetMovieUnits() const;

protected:
    PCSorvan_MPEG12ZeroFile m__PCSorvan_MPEG12ZeroFile__FrontSide;
    PCSorvan_MPEG12ZeroFile m__PCSorvan_MPEG12ZeroFile__BackSide;
    PCSorvan_MPEG12DiskFile m__PCSorvan_MPEG12DiskFile;
};
typedef CSorvan_MPEG12Track* PCSorvan_MPEG12Track;
