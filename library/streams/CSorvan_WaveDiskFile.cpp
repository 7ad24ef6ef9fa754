#include "streams/CSorvan_WaveDiskFile.h"

#include <cstring>

#include "core/ByteOrderFields.h"
#include "core/CSorvan_Exception.h"
#include "platform/File.h"
#include "platform/LastError.h"

namespace {

// TRUE when the first 36 bytes are RIFF, WAVE and the 16-byte PCM "fmt "
// chunk of CD audio; the chunk after it is not looked at.
BOOLEAN IsCdAudioFormat(const UCHAR* l__PUCHAR__Header)
{
    return memcmp(l__PUCHAR__Header + 0, "RIFF", 4) == 0 && memcmp(l__PUCHAR__Header + 8, "WAVE", 4) == 0
        && memcmp(l__PUCHAR__Header + 12, "fmt ", 4) == 0 && sorvan::ReadLittleEndian(l__PUCHAR__Header + 16, 4) == 16
        && sorvan::ReadLittleEndian(l__PUCHAR__Header + 20, 2) == 1 && sorvan::ReadLittleEndian(l__PUCHAR__Header + 22, 2) == 2
        && sorvan::ReadLittleEndian(l__PUCHAR__Header + 24, 4) == 44100 && sorvan::ReadLittleEndian(l__PUCHAR__Header + 28, 4) == 176400
        && sorvan::ReadLittleEndian(l__PUCHAR__Header + 32, 2) == 4 && sorvan::ReadLittleEndian(l__PUCHAR__Header + 34, 2) == 16;
}

// Chunks looked at after "fmt " for "data" before the file is refused.
constexpr int MaximumChunksBeforeData = 64;

} // namespace

BOOLEAN Sorvan_CheckWaveFileHeader(const WAVE_FILE_HEADER* p__PWAVE_FILE_HEADER__Header)
{
    // Read as bytes: the header's values are little-endian whatever the host.
    const UCHAR* l__PUCHAR__Header = reinterpret_cast<const UCHAR*>(p__PWAVE_FILE_HEADER__Header);
    return IsCdAudioFormat(l__PUCHAR__Header) && memcmp(l__PUCHAR__Header + 36, "data", 4) == 0;
}

CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(PCSTR p__PCSTR__Path)
    : CSorvan_DiskFile(AllowStreams {}, p__PCSTR__Path)
{
    // A throw from here runs the disk link's destructor, which closes the
    // file.
    memset(&m__WAVE_FILE_HEADER__Header, 0, sizeof(m__WAVE_FILE_HEADER__Header));
    DWORD l__DWORD__Read = 0;
    if (!ReadFile(m__HANDLE__File, &m__WAVE_FILE_HEADER__Header, HeaderSizeInUCHARs, &l__DWORD__Read, nullptr)) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() failed, status %ld!!!", l__DWORD__Error);
    }
    if (l__DWORD__Read != HeaderSizeInUCHARs)
        CSorvan_Exception::Throw(EN_WIN32_ERROR, ERROR_GEN_FAILURE,
            "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): ReadFile() read %ld instead of %ld!!!", static_cast<ULONGLONG>(l__DWORD__Read),
            static_cast<ULONGLONG>(HeaderSizeInUCHARs));
    if (!Sorvan_CheckWaveFileHeader(&m__WAVE_FILE_HEADER__Header) && !FindDataChunk())
        CSorvan_Exception::Throw(
            EN_UNEXPECTED_RESULT, 0, "CSorvan_WaveDiskFile::CSorvan_WaveDiskFile(): Sorvan_CheckWaveFileHeader() failed!!!");

    // A source that reported less than the header just read whole (a FIFO
    // or a device, which report no length, or a file that grew since it was
    // sized) has no samples that can be counted on; subtracting would
    // announce close to 2^64 bytes of audio.
    const ULONGLONG l__ULONGLONG__RestOfFile
        = m__ULONGLONG__SizeInUCHARs > m__ULONG__DataOffsetInUCHARs ? m__ULONGLONG__SizeInUCHARs - m__ULONG__DataOffsetInUCHARs : 0;
    // The samples are the "data" chunk's: what follows them (a LIST or id3
    // chunk at the end) is no audio. A file cut short delivers what it
    // holds; the size it promised stays readable in the header. A size of
    // FFFFFFFFh is the mark of a writer that never knew the length (a
    // stream): the samples then run to the end of the file.
    const ULONG l__ULONG__DataSize = sorvan::ReadLittleEndian(reinterpret_cast<const UCHAR*>(&m__WAVE_FILE_HEADER__Header) + 40, 4);
    m__ULONGLONG__SizeInUCHARs = l__ULONG__DataSize == 0xFFFFFFFFu || l__ULONG__DataSize > l__ULONGLONG__RestOfFile
        ? l__ULONGLONG__RestOfFile
        : l__ULONG__DataSize;
    m__BOOLEAN__IsShort = l__ULONG__DataSize != 0xFFFFFFFFu && l__ULONG__DataSize > l__ULONGLONG__RestOfFile;
    if (m__ULONG__DataOffsetInUCHARs != HeaderSizeInUCHARs)
        SkipHeader();
    m__BOOLEAN__IsAudioStuff = TRUE;
}

PCSorvan_File CSorvan_WaveDiskFile::SeekToBeginUnsafe(PLONG p__PLONG__Budget)
{
    PCSorvan_File l__PCSorvan_File__StoppedAt;
    try {
        l__PCSorvan_File__StoppedAt = CSorvan_DiskFile::SeekToBeginUnsafe(p__PLONG__Budget);
    } catch (CSorvan_Exception*) {
        // A failure further down the chain comes after this link's position
        // went back to 0 and its file to byte 0: finish the rewind here, or
        // the next read would deliver the header as samples. The failure
        // the caller hears is the first one.
        if (m__ULONGLONG__PositionInUCHARs == 0) {
            LONG l__LONG__High = 0;
            SetFilePointer(m__HANDLE__File, static_cast<LONG>(m__ULONG__DataOffsetInUCHARs), &l__LONG__High, FILE_BEGIN);
        }
        throw;
    }
    SkipHeader();
    return l__PCSorvan_File__StoppedAt;
}

void CSorvan_WaveDiskFile::SkipHeader()
{
    LONG l__LONG__High = 0;
    if (SetFilePointer(m__HANDLE__File, static_cast<LONG>(m__ULONG__DataOffsetInUCHARs), &l__LONG__High, FILE_BEGIN)
        == INVALID_SET_FILE_POINTER) {
        const DWORD l__DWORD__Error = GetLastError();
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_WaveDiskFile::SeekToBeginUnsafe(): SetFilePointer() failed, status %ld!!!", l__DWORD__Error);
    }
}

BOOLEAN CSorvan_WaveDiskFile::FindDataChunk()
{
    const UCHAR* l__PUCHAR__Header = reinterpret_cast<const UCHAR*>(&m__WAVE_FILE_HEADER__Header);
    if (!IsCdAudioFormat(l__PUCHAR__Header))
        return FALSE;
    // Chunks (LIST, fact, ...) may stand between "fmt " and "data": each is
    // an identifier, a little-endian size and that many bytes, padded to
    // an even length. Every one is stepped over; the format checks above
    // stay as they are.
    ULONGLONG l__ULONGLONG__Chunk = 36;
    for (int l__int__Count = 0; l__int__Count < MaximumChunksBeforeData; ++l__int__Count) {
        UCHAR l__UCHAR__ChunkHeader[8];
        LONG l__LONG__High = static_cast<LONG>(l__ULONGLONG__Chunk >> 32);
        DWORD l__DWORD__Read = 0;
        if (SetFilePointer(m__HANDLE__File, static_cast<LONG>(l__ULONGLONG__Chunk & 0xFFFFFFFFu), &l__LONG__High, FILE_BEGIN)
                == INVALID_SET_FILE_POINTER
            || !ReadFile(m__HANDLE__File, l__UCHAR__ChunkHeader, sizeof(l__UCHAR__ChunkHeader), &l__DWORD__Read, nullptr)
            || l__DWORD__Read != sizeof(l__UCHAR__ChunkHeader))
            return FALSE;
        const ULONG l__ULONG__Size = sorvan::ReadLittleEndian(l__UCHAR__ChunkHeader + 4, 4);
        if (memcmp(l__UCHAR__ChunkHeader, "data", 4) == 0) {
            if (l__ULONGLONG__Chunk + 8 > 0x7FFFFFFFu)
                return FALSE;
            m__ULONG__DataOffsetInUCHARs = static_cast<ULONG>(l__ULONGLONG__Chunk + 8);
            // The header the link shows is the canonical one: "data" and
            // its size in their places.
            memcpy(reinterpret_cast<UCHAR*>(&m__WAVE_FILE_HEADER__Header) + 36, l__UCHAR__ChunkHeader, 8);
            return TRUE;
        }
        l__ULONGLONG__Chunk += 8 + static_cast<ULONGLONG>(l__ULONG__Size) + (l__ULONG__Size & 1u);
    }
    return FALSE;
}
