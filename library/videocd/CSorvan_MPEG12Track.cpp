#include "videocd/CSorvan_MPEG12Track.h"

#include <new>

#include "core/CSorvan_Exception.h"
#include "streams/MpegUnit.h"

static_assert(CSorvan_MPEG12Track::FillerSizeInUCHARs == CSorvan_MPEG12Track::FillerUnits * sorvan::mpeg::UnitSizeInUCHARs);

CSorvan_MPEG12Track::CSorvan_MPEG12Track(PCSTR p__PCSTR__MpegFilePath)
    : CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE)
    , m__PCSorvan_MPEG12ZeroFile__FrontSide(nullptr)
    , m__PCSorvan_MPEG12ZeroFile__BackSide(nullptr)
    , m__PCSorvan_MPEG12DiskFile(nullptr)
{
    // A failure of the link's own construction (the file cannot be opened)
    // leaves nothing to destroy here.
    m__PCSorvan_MPEG12DiskFile = new (std::nothrow) CSorvan_MPEG12DiskFile(p__PCSTR__MpegFilePath);
    if (!m__PCSorvan_MPEG12DiskFile)
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "\nCSorvan_MPEG12Track::CSorvan_MPEG12Track(): m__PCSorvan_MPEG12DiskFile == NULL!!!\n");

    m__PCSorvan_MPEG12ZeroFile__FrontSide = new (std::nothrow) CSorvan_MPEG12ZeroFile(FillerSizeInUCHARs);
    if (!m__PCSorvan_MPEG12ZeroFile__FrontSide) {
        delete m__PCSorvan_MPEG12DiskFile;
        m__PCSorvan_MPEG12DiskFile = nullptr;
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "\nCSorvan_MPEG12Track::CSorvan_MPEG12Track(): m__PCSorvan_MPEG12ZeroFile__FrontSide == NULL!!!\n");
    }

    m__PCSorvan_MPEG12ZeroFile__BackSide = new (std::nothrow) CSorvan_MPEG12ZeroFile(FillerSizeInUCHARs);
    if (!m__PCSorvan_MPEG12ZeroFile__BackSide) {
        delete m__PCSorvan_MPEG12ZeroFile__FrontSide;
        delete m__PCSorvan_MPEG12DiskFile;
        m__PCSorvan_MPEG12ZeroFile__FrontSide = nullptr;
        m__PCSorvan_MPEG12DiskFile = nullptr;
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "\nCSorvan_MPEG12Track::CSorvan_MPEG12Track(): m__PCSorvan_MPEG12ZeroFile__BackSide == NULL!!!\n");
    }

    try {
        AddChainTail(m__PCSorvan_MPEG12ZeroFile__FrontSide);
        AddChainTail(m__PCSorvan_MPEG12DiskFile);
        AddChainTail(m__PCSorvan_MPEG12ZeroFile__BackSide);
        SeekToBegin();
    } catch (CSorvan_Exception*) {
        // The base destructor must not touch links that are gone.
        m__PCSorvan_File__Head = nullptr;
        m__PCSorvan_File__LastTouched = nullptr;
        delete m__PCSorvan_MPEG12ZeroFile__BackSide;
        delete m__PCSorvan_MPEG12ZeroFile__FrontSide;
        delete m__PCSorvan_MPEG12DiskFile;
        throw;
    }
}

CSorvan_MPEG12Track::~CSorvan_MPEG12Track()
{
    m__PCSorvan_File__Head = nullptr;
    m__PCSorvan_File__LastTouched = nullptr;
    delete m__PCSorvan_MPEG12ZeroFile__FrontSide;
    delete m__PCSorvan_MPEG12DiskFile;
    delete m__PCSorvan_MPEG12ZeroFile__BackSide;
}

ULONGLONG CSorvan_MPEG12Track::GetMovieUnits() const
{
    return m__PCSorvan_MPEG12DiskFile->GetSizeInUCHARs() / sorvan::mpeg::UnitSizeInUCHARs;
}
