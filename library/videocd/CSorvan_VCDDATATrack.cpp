#include "videocd/CSorvan_VCDDATATrack.h"

#include <cstring>
#include <new>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "mastering/CSorvan_XADATATrack.h"
#include "streams/CSorvan_DiskFile.h"
#include "scsi/UserBlockSize.h"
#include "videocd/VideoCdTemplate.h"

using namespace sorvan::videocd;

namespace {

constexpr ULONG MpegPieceSizeInUCHARs = 2324;
// A directory record's fixed part: what the patches and a reader touch.
constexpr LONG DirectoryRecordFixedSize = 34;
// How much of the MPEG file is searched for its first sequence header.
constexpr ULONG SequenceHeaderSearchSize = 65536;

// The label's first size bytes; the rest of the field filled.
void PutLabel(PUCHAR p, size_t size, PCSTR label, UCHAR fill)
{
    const size_t length = strnlen(label, size);
    memcpy(p, label, length);
    memset(p + length, fill, size - length);
}

// 1 for a sequence header at 25 or 50 pictures a second (PAL), 0 for any
// other rate, -1 when the bytes hold none.
LONG PalOfSequenceHeader(const UCHAR* p, size_t size)
{
    for (size_t at = 0; at + 8 <= size; ++at) {
        if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || p[at + 3] != 0xB3)
            continue;
        const UCHAR rate = p[at + 7] & 0x0F;
        if (rate == 3 || rate == 6)
            return 1;
        if (rate >= 1 && rate <= 8)
            return 0;
        return -1;
    }
    return -1;
}

} // namespace

CSorvan_VCDDATATrack::CSorvan_VCDDATATrack(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
    USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName, LONG p__LONG__DirectoryRecordOffset)
    : CSorvan_ISO9660FileTree(nullptr, 0, FALSE, FALSE)
    , m__PCSorvan_MemoryFile__DATATrack(nullptr)
    , m__PUCHAR__Memory(nullptr)
    , m__LARGE_INTEGER__MPEG12SizeInUCHARs()
    , m__LONG__DirectoryRecordOffset(p__LONG__DirectoryRecordOffset)
    , m__LONG__IsPal(-1)
{
    m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart = 0;
    try {
        Construct(p__PCSTR__MPEGFilePath, p__PCSTR__Label, p__USHORT__VolumeCount, p__USHORT__VolumeNumber, p__PCSTR__TemplateFileName);
    } catch (CSorvan_Exception*) {
        Release();
        throw;
    }
}

void CSorvan_VCDDATATrack::Construct(PCSTR p__PCSTR__MPEGFilePath, PCSTR p__PCSTR__Label, USHORT p__USHORT__VolumeCount,
    USHORT p__USHORT__VolumeNumber, PCSTR p__PCSTR__TemplateFileName)
{
    // The patches write a directory record's fixed part at this offset.
    if (m__LONG__DirectoryRecordOffset < 0
        || m__LONG__DirectoryRecordOffset > static_cast<LONG>(TemplateSizeInUCHARs) - DirectoryRecordFixedSize)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): directory record offset %ld is outside the image of %ld UCHARs!!!\n",
            m__LONG__DirectoryRecordOffset, static_cast<LONG>(TemplateSizeInUCHARs));

    PCSorvan_DiskFile l__PCSorvan_DiskFile__Template = OpenTemplate(p__PCSTR__TemplateFileName);
    PCSorvan_DiskFile l__PCSorvan_DiskFile__MPEG12 = nullptr;
    try {
        const LONGLONG l__LARGE_INTEGER__DATATrackSizeInUCHARs = static_cast<LONGLONG>(l__PCSorvan_DiskFile__Template->GetSizeInUCHARs());
        if (l__LARGE_INTEGER__DATATrackSizeInUCHARs < static_cast<LONGLONG>(TemplateSizeInUCHARs))
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0,
                "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): l__LARGE_INTEGER__DATATrackSizeInUCHARs is %I64d instead of at least "
                "%I64d!!!\n",
                l__LARGE_INTEGER__DATATrackSizeInUCHARs, static_cast<LONGLONG>(TemplateSizeInUCHARs));

        m__PUCHAR__Memory = new (std::nothrow) UCHAR[TemplateSizeInUCHARs];
        if (!m__PUCHAR__Memory)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): m__PUCHAR__Memory == NULL!!!\n");
        m__PCSorvan_MemoryFile__DATATrack = new (std::nothrow) CSorvan_MemoryFile(m__PUCHAR__Memory, TemplateSizeInUCHARs);
        if (!m__PCSorvan_MemoryFile__DATATrack) {
            delete[] m__PUCHAR__Memory;
            m__PUCHAR__Memory = nullptr;
            CSorvan_Exception::Throw(
                EN_OUT_OF_MEMORY, 0, "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): m__PCSorvan_MemoryFile__DATATrack == NULL!!!\n");
        }
        AddChainTail(m__PCSorvan_MemoryFile__DATATrack);
        memset(m__PUCHAR__Memory, 0, TemplateSizeInUCHARs);
        l__PCSorvan_DiskFile__Template->Read(TemplateSizeInUCHARs, m__PUCHAR__Memory);

        l__PCSorvan_DiskFile__MPEG12 = new (std::nothrow) CSorvan_DiskFile(p__PCSTR__MPEGFilePath);
        if (!l__PCSorvan_DiskFile__MPEG12)
            CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "\nCSorvan_VCDDATATrack::CSorvan_VCDDATATrack(): CSorvan_DiskFile == NULL!!!\n");
        m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart = static_cast<LONGLONG>(l__PCSorvan_DiskFile__MPEG12->GetSizeInUCHARs());
        // The picture rate of the first sequence header tells a PAL movie.
        UCHAR l__UCHAR__Start[SequenceHeaderSearchSize];
        const ULONGLONG l__ULONGLONG__Searched
            = m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart < static_cast<LONGLONG>(sizeof(l__UCHAR__Start))
            ? static_cast<ULONGLONG>(m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart)
            : sizeof(l__UCHAR__Start);
        l__PCSorvan_DiskFile__MPEG12->Read(l__ULONGLONG__Searched, l__UCHAR__Start);
        m__LONG__IsPal = PalOfSequenceHeader(l__UCHAR__Start, static_cast<size_t>(l__ULONGLONG__Searched));
    } catch (CSorvan_Exception*) {
        delete l__PCSorvan_DiskFile__MPEG12;
        delete l__PCSorvan_DiskFile__Template;
        throw;
    }
    delete l__PCSorvan_DiskFile__MPEG12;
    delete l__PCSorvan_DiskFile__Template;

    // The directory record of the MPEG file: the movie's units and the
    // filler units around them.
    const ULONG l__ULONG__DataLength = static_cast<ULONG>(
        (static_cast<ULONGLONG>(m__LARGE_INTEGER__MPEG12SizeInUCHARs.QuadPart) / MpegPieceSizeInUCHARs + 2 * FillerUnits) * UserBlockSize);
    PUCHAR l__PUCHAR__Record = m__PUCHAR__Memory + m__LONG__DirectoryRecordOffset;
    sorvan::WriteLittleEndian(l__PUCHAR__Record + DataLengthOffset, 4, l__ULONG__DataLength);
    sorvan::WriteBigEndian(l__PUCHAR__Record + DataLengthOffset + 4, 4, l__ULONG__DataLength);

    // The information record.
    const PCSTR l__PCSTR__Label = p__PCSTR__Label ? p__PCSTR__Label : "";
    PUCHAR l__PUCHAR__Info = m__PUCHAR__Memory + InfoSector * UserBlockSize;
    PutLabel(l__PUCHAR__Info + AlbumIdentifierOffset, AlbumIdentifierSize, l__PCSTR__Label, ' ');
    sorvan::WriteBigEndian(l__PUCHAR__Info + VolumeCountOffset, 2, p__USHORT__VolumeCount);
    sorvan::WriteBigEndian(l__PUCHAR__Info + VolumeNumberOffset, 2, p__USHORT__VolumeNumber);
    if (m__LONG__IsPal >= 0)
        l__PUCHAR__Info[PalFlagsOffset] = static_cast<UCHAR>((l__PUCHAR__Info[PalFlagsOffset] & ~1u) | (m__LONG__IsPal ? 1u : 0u));

    // The primary volume descriptor.
    PUCHAR l__PUCHAR__Pvd = m__PUCHAR__Memory + PrimaryVolumeDescriptorSector * UserBlockSize;
    PutLabel(l__PUCHAR__Pvd + VolumeIdentifierOffset, VolumeIdentifierSize, l__PCSTR__Label, 0);
    PutLabel(l__PUCHAR__Pvd + VolumeSetIdentifierOffset, VolumeSetIdentifierSize, l__PCSTR__Label, 0);
}

void CSorvan_VCDDATATrack::Release()
{
    // The memory link leaves the chain before it goes.
    m__PCSorvan_File__Head = nullptr;
    m__PCSorvan_File__LastTouched = nullptr;
    m__ULONGLONG__SizeInUCHARs = 0;
    delete[] m__PUCHAR__Memory;
    m__PUCHAR__Memory = nullptr;
    delete m__PCSorvan_MemoryFile__DATATrack;
    m__PCSorvan_MemoryFile__DATATrack = nullptr;
}

CSorvan_VCDDATATrack::~CSorvan_VCDDATATrack() { Release(); }

void CSorvan_VCDDATATrack::SetMpegTrackStart(LONG p__LONG__Lba)
{
    // The last LBA a minute/second/frame address of the movie's start can
    // name (99:59:74, less the 150 sectors before LBA 0 and the fillers).
    constexpr LONG l__LONG__Last = 99 * 4500 + 59 * 75 + 74 - 150 - static_cast<LONG>(FillerUnits);
    if (p__LONG__Lba < 0 || p__LONG__Lba > l__LONG__Last)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "CSorvan_VCDDATATrack::SetMpegTrackStart(): LBA %ld is outside 0 .. %ld!!!",
            p__LONG__Lba, l__LONG__Last);

    CSorvan_CriticalSectionLock l__Lock(GetTreeLock());
    PUCHAR l__PUCHAR__Record = m__PUCHAR__Memory + m__LONG__DirectoryRecordOffset;
    sorvan::WriteLittleEndian(l__PUCHAR__Record + ExtentOffset, 4, static_cast<ULONG>(p__LONG__Lba));
    sorvan::WriteBigEndian(l__PUCHAR__Record + ExtentOffset + 4, 4, static_cast<ULONG>(p__LONG__Lba));

    const ULONG l__ULONG__Frames = static_cast<ULONG>(p__LONG__Lba) + FillerUnits + 150;
    PUCHAR l__PUCHAR__Entry = m__PUCHAR__Memory + EntriesSector * UserBlockSize + FirstEntryOffset;
    l__PUCHAR__Entry[0] = sorvan::BcdOf(MpegTrackNumber);
    l__PUCHAR__Entry[1] = sorvan::BcdOf(l__ULONG__Frames / 4500);
    l__PUCHAR__Entry[2] = sorvan::BcdOf(l__ULONG__Frames / 75 % 60);
    l__PUCHAR__Entry[3] = sorvan::BcdOf(l__ULONG__Frames % 75);
}

LONG CSorvan_VCDDATATrack::GetMpegTrackStart() const
{
    const UCHAR* l__PUCHAR__Extent = m__PUCHAR__Memory + m__LONG__DirectoryRecordOffset + ExtentOffset;
    return static_cast<LONG>(static_cast<ULONG>(l__PUCHAR__Extent[0]) | static_cast<ULONG>(l__PUCHAR__Extent[1]) << 8
        | static_cast<ULONG>(l__PUCHAR__Extent[2]) << 16 | static_cast<ULONG>(l__PUCHAR__Extent[3]) << 24);
}

void CSorvan_VCDDATATrack::ReadAsMode2Form1(ULONGLONG p__ULONGLONG__Count, PVOID p__PVOID__Buffer)
{
    static constexpr UCHAR s__UCHAR__SubHeader[CSorvan_XADATATrack::SubHeaderSize] = { 0x00, 0x00, 0x08, 0x00 };
    constexpr ULONGLONG l__ULONGLONG__SectorsPerRead = CSorvan_XADATATrack::WorkBufferSize / UserBlockSize;

    PUCHAR l__PUCHAR__Out = static_cast<PUCHAR>(p__PVOID__Buffer);
    UCHAR l__UCHAR__Work[CSorvan_XADATATrack::WorkBufferSize];
    for (ULONGLONG l__ULONGLONG__Sectors = p__ULONGLONG__Count / CSorvan_XADATATrack::Mode2SectorSize; l__ULONGLONG__Sectors > 0;) {
        const ULONGLONG l__ULONGLONG__Now
            = l__ULONGLONG__Sectors < l__ULONGLONG__SectorsPerRead ? l__ULONGLONG__Sectors : l__ULONGLONG__SectorsPerRead;
        memset(l__UCHAR__Work, 0, sizeof(l__UCHAR__Work));
        CSorvan_ISO9660FileTree::Read(l__ULONGLONG__Now * UserBlockSize, l__UCHAR__Work);
        CSorvan_XADATATrack::PresentSectors(l__UCHAR__Work, static_cast<ULONG>(l__ULONGLONG__Now), s__UCHAR__SubHeader, l__PUCHAR__Out);
        l__PUCHAR__Out += l__ULONGLONG__Now * CSorvan_XADATATrack::Mode2SectorSize;
        l__ULONGLONG__Sectors -= l__ULONGLONG__Now;
    }
}

ULONGLONG* CSorvan_VCDDATATrack::GetSizeAsMode2Form1(ULONGLONG* p__PULONGLONG__SizeInUCHARs)
{
    ULONGLONG l__ULONGLONG__Size = 0;
    CSorvan_ISO9660FileTree::GetSizeInUCHARs(&l__ULONGLONG__Size);
    *p__PULONGLONG__SizeInUCHARs = l__ULONGLONG__Size / UserBlockSize * CSorvan_XADATATrack::Mode2SectorSize;
    return p__PULONGLONG__SizeInUCHARs;
}
