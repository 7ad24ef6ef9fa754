#pragma once
// A CD-audio wave file as a link: the samples after the canonical 44-byte
// header (16-bit stereo PCM at 44100 Hz), marked as audio. Files whose
// "data" chunk follows other chunks (LIST, as ffmpeg and sox write them)
// are read from the start of that chunk's data.

#include "sorvan.h"
#include "streams/CSorvan_DiskFile.h"

// TRUE exactly when the 44 bytes are the canonical CD-audio header: RIFF,
// WAVE, a 16-byte PCM "fmt " chunk for 2 channels, 44100 Hz, 176400 bytes
// per second, 4-byte blocks, 16 bits, then "data". The two size fields are
// not examined. Internal to the library despite its name: it has no ordinal
// and never leaves the shared object (a DLL exports only what its module
// definition names).
#if defined(_WIN32)
#define SORVAN_INTERNAL
#else
#define SORVAN_INTERNAL __attribute__((visibility("hidden")))
#endif
SORVAN_INTERNAL BOOLEAN Sorvan_CheckWaveFileHeader(const WAVE_FILE_HEADER* p__PWAVE_FILE_HEADER__Header);

class CSorvan_WaveDiskFile : public CSorvan_DiskFile {
public:
    // The link's size is the "data" chunk's size, or what the file holds
    // after the header when that is less (a file cut short).
    explicit CSorvan_WaveDiskFile(PCSTR p__PCSTR__Path);
    ~CSorvan_WaveDiskFile() override = default;

    // Rewinds to the first sample.
    PCSorvan_File SeekToBeginUnsafe(PLONG p__PLONG__Budget) override;

    const WAVE_FILE_HEADER& GetHeader() const { return m__WAVE_FILE_HEADER__Header; }
    // TRUE when the file ends before the size its "data" chunk gives.
    BOOLEAN IsShort() const { return m__BOOLEAN__IsShort; }

    static constexpr ULONG HeaderSizeInUCHARs = 44;

private:
    WAVE_FILE_HEADER m__WAVE_FILE_HEADER__Header;
    // Where the samples start: 44, or after the chunks before "data".
    ULONG m__ULONG__DataOffsetInUCHARs = HeaderSizeInUCHARs;
    BOOLEAN m__BOOLEAN__IsShort = FALSE;

    // For a header whose format is CD audio but whose bytes 36-43 are not
    // the "data" chunk: steps over the chunks up to "data" and sets the
    // data offset; FALSE when none is found.
    BOOLEAN FindDataChunk();

    // Puts the file at the first sample.
    void SkipHeader();
};
typedef CSorvan_WaveDiskFile* PCSorvan_WaveDiskFile;
