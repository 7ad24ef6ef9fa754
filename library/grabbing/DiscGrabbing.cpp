// Disc grabbing: a CD into a descriptor and one data file of 2448-byte raw
// sectors, a DVD into a descriptor and data files of a chosen size. Files of
// an image that failed or was cancelled are removed (the DVD parts already
// completed stay). The descriptor is written as "B.xmd.part" and takes its
// name "B.xmd" only when every data file is complete: a grab killed half-way
// leaves no descriptor that looks like a whole image.
//
// A data track written track-at-once ends in two run-out blocks that lie
// within the range the TOC gives it (before the pre-gap of a following
// track of its session, or before the lead-out) and that no drive reads as
// sectors. A CD grab does not read them: the image holds unread blocks in
// their place (event 4100 names them), so that every track keeps the
// address and the length the TOC gives it, and every session its lead-out.

#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/CSorvan_CdvdBurnerGrabber.h"
#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "grabbing/GrabFileWriter.h"
#include "grabbing/GrabbingSupport.h"
#include "grabbing/ImageFileNames.h"
#include "grabbing/MediaDescriptorRecords.h"
#include "grabbing/RawTrackView.h"
#include "grabbing/TrackReaders.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "scsi/TocInformation.h"

using namespace sorvan;

namespace {

constexpr LONG SmallestSplitSizeInMB = 2;
constexpr LONG RunOutBlocks = 2;

// A created file of the image: closed, and deleted unless kept, when the
// grab leaves it.
class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile() { Abandon(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    void Create(PCSTR p__PCSTR__Name, DWORD p__DWORD__Access, PCSTR p__PCSTR__Failed)
    {
        m__BOOLEAN__NoRegularFile = OutputIsNoRegularFile(p__PCSTR__Name) ? TRUE : FALSE;
        HANDLE l__HANDLE__File = CreateFileA(p__PCSTR__Name, p__DWORD__Access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (l__HANDLE__File == INVALID_HANDLE_VALUE) {
            const DWORD l__DWORD__Error = GetLastError();
            CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error, p__PCSTR__Failed, p__PCSTR__Name, static_cast<LONG>(l__DWORD__Error));
        }
        m__HANDLE__File = l__HANDLE__File;
        memcpy(m__CHAR__Name, p__PCSTR__Name, strlen(p__PCSTR__Name) + 1);
    }
    HANDLE Get() const { return m__HANDLE__File; }
    // Closes the file and keeps it.
    void Keep()
    {
        if (m__HANDLE__File) {
            CloseHandle(m__HANDLE__File);
            m__HANDLE__File = nullptr;
        }
    }
    // Closes the file and gives it its final name (replacing a file of that
    // name); deleted, with a failure thrown, when it cannot have it.
    void KeepAs(PCSTR p__PCSTR__Name, PCSTR p__PCSTR__Failed)
    {
        if (!m__HANDLE__File)
            return;
        CloseHandle(m__HANDLE__File);
        m__HANDLE__File = nullptr;
        std::error_code l__Error;
        std::filesystem::rename(m__CHAR__Name, p__PCSTR__Name, l__Error);
        if (l__Error) {
            DeleteFileA(m__CHAR__Name);
            CSorvan_Exception::Throw(EN_WIN32_ERROR, static_cast<ULONG_PTR>(l__Error.value()), p__PCSTR__Failed, m__CHAR__Name,
                p__PCSTR__Name, static_cast<LONG>(l__Error.value()));
        }
    }
    // Closes the file and deletes it (a device or pipe it named stays).
    void Abandon()
    {
        if (m__HANDLE__File) {
            CloseHandle(m__HANDLE__File);
            m__HANDLE__File = nullptr;
            if (!m__BOOLEAN__NoRegularFile)
                DeleteFileA(m__CHAR__Name);
        }
    }

private:
    HANDLE m__HANDLE__File = nullptr;
    BOOLEAN m__BOOLEAN__NoRegularFile = FALSE;
    CHAR m__CHAR__Name[ImageNameBufferLength + 8] = {};
};

// The name the descriptor is written under until the image is complete.
void FormatPartialDescriptorName(PCHAR p__PCHAR__Buffer, ULONG p__ULONG__Size, PCSTR p__PCSTR__Base)
{
    static constexpr char Suffix[] = ".xmd.part";
    const size_t l__Room = p__ULONG__Size - sizeof(Suffix);
    const size_t l__Length = strnlen(p__PCSTR__Base, l__Room);
    memcpy(p__PCHAR__Buffer, p__PCSTR__Base, l__Length);
    memcpy(p__PCHAR__Buffer + l__Length, Suffix, sizeof(Suffix));
}

void CheckRetries(LONG p__LONG__Retries, PCSTR p__PCSTR__Message)
{
    if (p__LONG__Retries < 0 || p__LONG__Retries > MaxGrabRetries)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, p__PCSTR__Message, p__LONG__Retries, MaxGrabRetries);
}

// The base name must leave room for the longest extension in a name buffer
// and name a file, not a directory.
void CheckBaseName(
    PCSTR p__PCSTR__BaseName, ULONG p__ULONG__LongestExtension, PCSTR p__PCSTR__Null, PCSTR p__PCSTR__TooLong, PCSTR p__PCSTR__NoName)
{
    if (!p__PCSTR__BaseName)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, p__PCSTR__Null);
    const size_t l__Length = strnlen(p__PCSTR__BaseName, ImageNameBufferLength);
    if (l__Length + p__ULONG__LongestExtension >= ImageNameBufferLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, p__PCSTR__TooLong, p__PCSTR__BaseName,
            static_cast<LONG>(ImageNameBufferLength - 1 - p__ULONG__LongestExtension));
    if (l__Length == 0 || p__PCSTR__BaseName[l__Length - 1] == '/')
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, p__PCSTR__NoName, p__PCSTR__BaseName);
}

// The run-out blocks in the image: unread blocks with the track's Q.
void WriteRunOut(const TOC_INFORMATION& p__Record, UCHAR p__UCHAR__TrackNumber, LONG p__LONG__RunOut, GrabFileWriter& p__Writer)
{
    const RawTrackView l__View(p__Record, p__UCHAR__TrackNumber);
    PUCHAR l__PUCHAR__Blocks = RawOutputRoom(p__Writer, RunOutBlocks * RawSectorInFile);
    for (LONG i = 0; i < RunOutBlocks; ++i) {
        const LONG l__LONG__Lba = p__LONG__RunOut + i;
        PUCHAR l__PUCHAR__Out = l__PUCHAR__Blocks + static_cast<size_t>(i) * RawSectorInFile;
        BuildReplacementBlock(l__LONG__Lba, l__View.ModeByteAt(l__LONG__Lba), l__PUCHAR__Out);
        l__View.FinishRawSector(l__LONG__Lba, nullptr, l__PUCHAR__Out);
    }
    p__Writer.Take(RunOutBlocks * RawSectorInFile);
}

} // namespace

void CSorvan_CdvdBurnerGrabber::GrabDisc(PCSTR p__PCSTR__BaseName, LONG p__LONG__ReadMode, LONG p__LONG__Retries,
    BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds,
    BOOLEAN p__BOOLEAN__RawErrorRecovery)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    CheckRetries(p__LONG__Retries, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Retries %ld is outside 0 to %ld!!!");
    CheckBaseName(p__PCSTR__BaseName, 4, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Base name is NULL!!!",
        "CSorvan_CdvdBurnerGrabber::GrabDisc(): Base name '%s' is too long, at most %ld characters are allowed!!!",
        "CSorvan_CdvdBurnerGrabber::GrabDisc(): Base name '%s' names no file!!!");
    TestUnitReady();
    m__BOOLEAN__IsCancel = 0;
    if (p__BOOLEAN__RawErrorRecovery)
        SetRawErrorRecovery();
    else
        RestoreErrorRecoveryDefaults();
    TOC_INFORMATION l__Record;
    ReadTOCInformation(&l__Record);
    if (l__Record.medium == 1)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::GrabDisc(): DVD media is unsupported!!!");

    BOOLEAN l__BOOLEAN__Supported[4] = { 0, 0, 0, 0 };
    for (LONG l__LONG__Mode = 1; l__LONG__Mode <= 3; ++l__LONG__Mode) {
        UCHAR l__UCHAR__Probe[4096];
        memset(l__UCHAR__Probe, 0, sizeof(l__UCHAR__Probe));
        try {
            ReadCd(0, 0, 1, 0, 1, 1, 3, 1, RawSubChannelSelection(l__LONG__Mode), l__UCHAR__Probe, sizeof(l__UCHAR__Probe));
            l__BOOLEAN__Supported[l__LONG__Mode] = 1;
        } catch (CSorvan_Exception* l__PCSorvan_Exception) {
            CSorvan_Exception::Discard(l__PCSorvan_Exception);
        }
    }
    if (!IsRawReadMode(p__LONG__ReadMode) || !l__BOOLEAN__Supported[p__LONG__ReadMode])
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Read mode is unsupported !!!");

    CHAR l__CHAR__Name[ImageNameBufferLength + 8];
    ImageFile l__Descriptor;
    FormatPartialDescriptorName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName);
    l__Descriptor.Create(
        l__CHAR__Name, GENERIC_READ | GENERIC_WRITE, "CSorvan_CdvdBurnerGrabber::GrabDisc(): CreateFile( '%s' ) failed, status %ld!!!");
    ImageFile l__Data;
    FormatImageDataFileName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName, 0);
    l__Data.Create(l__CHAR__Name, GENERIC_WRITE, "CSorvan_CdvdBurnerGrabber::GrabDisc(): CreateFile( '%s' ) failed, status %ld!!!");

    FormatFileMDSForCD(l__Descriptor.Get(), &l__Record, p__PCSTR__BaseName);
    {
        // One writer for the tracks of the data file, flushed once at the
        // end; gone before the file is closed, kept or removed.
        GrabFileWriter l__Writer(l__Data.Get());
        LONG l__LONG__Tracks = l__Record.numberOfTracks;
        for (LONG t = 1; t <= l__LONG__Tracks; ++t) {
            LONG l__LONG__Track = t;
            RaiseEvent(SORVAN_EVENT_CD_TRACK_BEGIN, &l__LONG__Track, &l__LONG__Tracks);
            const UCHAR l__UCHAR__Track = static_cast<UCHAR>(t);
            const LONG l__LONG__RunOut = RunOutStart(&l__Record, l__UCHAR__Track);
            if (l__LONG__RunOut < 0) {
                ReadTrackRaw(*this, l__UCHAR__Track, p__LONG__ReadMode, &l__Record, l__Writer, p__ULONG__ProgressIntervalSeconds, 0,
                    p__LONG__Retries, 0, 0, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads);
            } else {
                // The track up to its run-out, as if it ended there; the
                // run-out unread; then the pre-gap of the track that follows,
                // block by block as the end of a track is read.
                TOC_INFORMATION l__Head = l__Record;
                l__Head.tracks[t - 1].lastLBA = l__LONG__RunOut - 1;
                ReadTrackRaw(*this, l__UCHAR__Track, p__LONG__ReadMode, &l__Head, l__Writer, p__ULONG__ProgressIntervalSeconds, 0,
                    p__LONG__Retries, 0, 0, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads);
                WriteRunOut(l__Record, l__UCHAR__Track, l__LONG__RunOut, l__Writer);
                LONG l__LONG__First = l__LONG__RunOut;
                ULONG l__ULONG__Count = RunOutBlocks;
                RaiseEvent(SORVAN_EVENT_RUN_OUT_LEFT_OUT, &l__LONG__First, &l__ULONG__Count);
                const LONG l__LONG__Last = l__Record.tracks[t - 1].lastLBA;
                if (l__LONG__RunOut + RunOutBlocks <= l__LONG__Last)
                    ReadTrackRaw(*this, l__UCHAR__Track, p__LONG__ReadMode, &l__Record, l__Writer, 0, 1, p__LONG__Retries + 1,
                        l__LONG__RunOut + RunOutBlocks, l__LONG__Last, p__BOOLEAN__IgnoreErrors, p__BOOLEAN__SingleBlockReads);
            }
            RaiseEvent(SORVAN_EVENT_CD_TRACK_END, &l__LONG__Track, &l__LONG__Tracks);
        }
        FinishRawOutput(l__Writer);
    }
    l__Data.Keep();
    FormatImageDescriptorName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName);
    l__Descriptor.KeepAs(l__CHAR__Name, "CSorvan_CdvdBurnerGrabber::GrabDisc(): Renaming '%s' to '%s' failed, status %ld!!!");
}

void CSorvan_CdvdBurnerGrabber::GrabDiscSplit(PCSTR p__PCSTR__BaseName, LONG p__LONG__SplitSizeInMB, LONG p__LONG__Retries,
    BOOLEAN p__BOOLEAN__IgnoreErrors, BOOLEAN p__BOOLEAN__SingleBlockReads, ULONG p__ULONG__ProgressIntervalSeconds)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    CheckRetries(p__LONG__Retries, "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Retries %ld is outside 0 to %ld!!!");
    if (p__LONG__SplitSizeInMB < SmallestSplitSizeInMB)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Split size %ld MB is below %ld MB!!!", p__LONG__SplitSizeInMB,
            SmallestSplitSizeInMB);
    CheckBaseName(p__PCSTR__BaseName, 4, "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Base name is NULL!!!",
        "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Base name '%s' is too long, at most %ld characters are allowed!!!",
        "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Base name '%s' names no file!!!");
    TestUnitReady();
    m__BOOLEAN__IsCancel = 0;
    RestoreErrorRecoveryDefaults();
    TOC_INFORMATION l__Record;
    ReadTOCInformation(&l__Record);
    if (l__Record.medium != 1)
        CSorvan_Exception::Throw(EN_UNEXPECTED_RESULT, 0, "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Non-DVD media is unsupported!!!");

    // P = floor(M / 2) * 1024 sectors of 2048 bytes; N parts cover the disc.
    const LONG l__LONG__LastLba = l__Record.tracks[0].lastLBA;
    const LONGLONG l__LONGLONG__Part = static_cast<LONGLONG>(p__LONG__SplitSizeInMB / 2) * 1024;
    const LONGLONG l__LONGLONG__Sectors = static_cast<LONGLONG>(l__LONG__LastLba) + 1;
    const LONG l__LONG__Parts = static_cast<LONG>((l__LONGLONG__Sectors + l__LONGLONG__Part - 1) / l__LONGLONG__Part);
    const ULONG l__ULONG__LongestExtension = ImageDataFileNameLength("", l__LONG__Parts);
    if (strlen(p__PCSTR__BaseName) + l__ULONG__LongestExtension >= ImageNameBufferLength)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0,
            "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Base name '%s' is too long, at most %ld characters are allowed!!!",
            p__PCSTR__BaseName, static_cast<LONG>(ImageNameBufferLength - 1 - l__ULONG__LongestExtension));

    CHAR l__CHAR__Name[ImageNameBufferLength + 8];
    ImageFile l__Descriptor;
    FormatPartialDescriptorName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName);
    l__Descriptor.Create(l__CHAR__Name, GENERIC_READ | GENERIC_WRITE,
        "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): CreateFile( '%s' ) failed, status %ld!!!");
    ULONG l__ULONG__EndOffset = 0;
    FormatFileMDSForDVD(l__Descriptor.Get(), &l__Record, p__PCSTR__BaseName, &l__ULONG__EndOffset, l__LONG__Parts);

    LONG l__LONG__Count = l__LONG__Parts;
    for (LONG j = 0; j < l__LONG__Parts; ++j) {
        ImageFile l__Part;
        FormatImageDataFileName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName, j);
        l__Part.Create(
            l__CHAR__Name, GENERIC_WRITE, "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): CreateFile( '%s' ) failed, status %ld!!!");
        LONG l__LONG__Index = j;
        RaiseEvent(SORVAN_EVENT_DVD_PART_CREATED, &l__LONG__Index, &l__LONG__Count);
        const LONGLONG l__LONGLONG__First = j * l__LONGLONG__Part;
        LONGLONG l__LONGLONG__Last = l__LONGLONG__First + l__LONGLONG__Part - 1;
        if (l__LONGLONG__Last > l__LONG__LastLba)
            l__LONGLONG__Last = l__LONG__LastLba;
        GrabTrackCooked(1, &l__Record, l__Part.Get(), p__ULONG__ProgressIntervalSeconds, 1, p__LONG__Retries + 1,
            static_cast<LONG>(l__LONGLONG__First), static_cast<LONG>(l__LONGLONG__Last), p__BOOLEAN__IgnoreErrors,
            p__BOOLEAN__SingleBlockReads, 1);
        l__Part.Keep();
        RaiseEvent(SORVAN_EVENT_DVD_PART_DONE, &l__LONG__Index, &l__LONG__Count);
    }
    UpdateMediaTitles(l__Descriptor.Get(), &l__Record, l__ULONG__EndOffset);
    FormatImageDescriptorName(l__CHAR__Name, sizeof(l__CHAR__Name), p__PCSTR__BaseName);
    l__Descriptor.KeepAs(l__CHAR__Name, "CSorvan_CdvdBurnerGrabber::GrabDiscSplit(): Renaming '%s' to '%s' failed, status %ld!!!");
}
