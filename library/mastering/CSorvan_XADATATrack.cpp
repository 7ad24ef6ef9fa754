#include "mastering/CSorvan_XADATATrack.h"

#include <cstring>

#include "core/CSorvan_Exception.h"
#include "scsi/UserBlockSize.h"

CSorvan_XADATATrack::CSorvan_XADATATrack(CSorvan_ISO9660FileTree* p__PCSorvan_ISO9660FileTree__Wrapped)
    : CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE)
    , m__PCSorvan_ISO9660FileTree__Wrapped(p__PCSorvan_ISO9660FileTree__Wrapped)
{
    // The wrapped builder's position becomes this stream's own: its first
    // link, the link it reads next and its size.
    m__PCSorvan_File__Head = p__PCSorvan_ISO9660FileTree__Wrapped->GetHead();
    m__PCSorvan_File__LastTouched = p__PCSorvan_ISO9660FileTree__Wrapped->GetLastTouched();
    ULONGLONG l__ULONGLONG__Size = 0;
    p__PCSorvan_ISO9660FileTree__Wrapped->CSorvan_ISO9660FileTree::GetSizeInUCHARs(&l__ULONGLONG__Size);
    m__ULONGLONG__SizeInUCHARs = l__ULONGLONG__Size;
}

CSorvan_XADATATrack::~CSorvan_XADATATrack()
{
    // The links are the wrapped builder's.
    m__PCSorvan_File__Head = nullptr;
    m__PCSorvan_File__LastTouched = nullptr;
}

void CSorvan_XADATATrack::PresentSectors(
    const UCHAR* p__PUCHAR__User, ULONG p__ULONG__Sectors, const UCHAR* p__PUCHAR__SubHeader, PUCHAR p__PUCHAR__Out)
{
    for (ULONG l__ULONG__Sector = 0; l__ULONG__Sector < p__ULONG__Sectors; ++l__ULONG__Sector) {
        PUCHAR l__PUCHAR__Sector = p__PUCHAR__Out + static_cast<size_t>(l__ULONG__Sector) * Mode2SectorSize;
        memcpy(l__PUCHAR__Sector, p__PUCHAR__SubHeader, SubHeaderSize);
        memcpy(l__PUCHAR__Sector + SubHeaderSize, p__PUCHAR__SubHeader, SubHeaderSize);
        memcpy(
            l__PUCHAR__Sector + 2 * SubHeaderSize, p__PUCHAR__User + static_cast<size_t>(l__ULONG__Sector) * UserBlockSize, UserBlockSize);
        // Whatever the buffer held before (an earlier track's bytes in a
        // reused cache object) does not go to the drive.
        memset(l__PUCHAR__Sector + 2 * SubHeaderSize + UserBlockSize, 0, Mode2SectorSize - 2 * SubHeaderSize - UserBlockSize);
    }
}

void CSorvan_XADATATrack::Read(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    static constexpr UCHAR s__UCHAR__SubHeader[SubHeaderSize] = { 0, 0, 0, 0 };
    constexpr ULONGLONG l__ULONGLONG__SectorsPerRead = WorkBufferSize / UserBlockSize;

    PUCHAR l__PUCHAR__Out = static_cast<PUCHAR>(p__PVOID__Buffer);
    UCHAR l__UCHAR__Work[WorkBufferSize];
    for (ULONGLONG l__ULONGLONG__Sectors = p__ULONGLONG__Count / Mode2SectorSize; l__ULONGLONG__Sectors > 0;) {
        const ULONGLONG l__ULONGLONG__Now
            = l__ULONGLONG__Sectors < l__ULONGLONG__SectorsPerRead ? l__ULONGLONG__Sectors : l__ULONGLONG__SectorsPerRead;
        memset(l__UCHAR__Work, 0, sizeof(l__UCHAR__Work));
        CSorvan_ISO9660FileTree::Read(l__ULONGLONG__Now * UserBlockSize, l__UCHAR__Work);
        PresentSectors(l__UCHAR__Work, static_cast<ULONG>(l__ULONGLONG__Now), s__UCHAR__SubHeader, l__PUCHAR__Out);
        l__PUCHAR__Out += l__ULONGLONG__Now * Mode2SectorSize;
        l__ULONGLONG__Sectors -= l__ULONGLONG__Now;
    }
}

ULONGLONG* CSorvan_XADATATrack::GetSizeInUCHARs(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    ULONGLONG l__ULONGLONG__Size = 0;
    CSorvan_ISO9660FileTree::GetSizeInUCHARs(&l__ULONGLONG__Size);
    *p__PULONGLONG__SizeInUCHARs = l__ULONGLONG__Size / UserBlockSize * Mode2SectorSize;
    return p__PULONGLONG__SizeInUCHARs;
}
