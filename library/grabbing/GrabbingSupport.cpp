/*
 * Builds in memory the header of a wave file and the raw block written for a sector that could not
 * be read, and classifies an output name before it is opened. The functions share no state and
 * need no order of calls. Both builders fill the caller's buffer from its first byte and check
 * nothing, so the buffer must be large enough.
 */
#include "grabbing/GrabbingSupport.h"

#include <cstring>
#include <filesystem>

#include "core/ByteOrderFields.h"
#include "grabbing/MediaDescriptorRecords.h"
#include "grabbing/SubChannel.h"
#include "sorvan.h"

namespace sorvan {

namespace {
    // WAVE_FILE_HEADER with its numbers in byte-order fields.
    struct WaveHeaderFields {
        char riff[4];          // BP(0, 3)   "RIFF"
        LE32 riffSize;         // BP(4, 7)   data length + 36
        char wave[4];          // BP(8, 11)  "WAVE"
        char fmt[4];           // BP(12, 15) "fmt "
        LE32 fmtSize;          // BP(16, 19) 16
        LE16 formatTag;        // BP(20, 21) 1, PCM
        LE16 channels;         // BP(22, 23) 2
        LE32 samplesPerSecond; // BP(24, 27) 44100
        LE32 bytesPerSecond;   // BP(28, 31) 176400
        LE16 blockAlign;       // BP(32, 33) 4
        LE16 bitsPerSample;    // BP(34, 35) 16
        char data[4];          // BP(36, 39) "data"
        LE32 dataSize;         // BP(40, 43)
    };
    // The structure is copied out as one piece, so padding between fields would shift the header.
    static_assert(sizeof(WaveHeaderFields) == WaveHeaderLength && sizeof(WAVE_FILE_HEADER) == WaveHeaderLength);
    static_assert(offsetof(WaveHeaderFields, dataSize) == 40);
} // namespace

void BuildWaveHeader(ULONG p__ULONG__DataLength, PUCHAR p__PUCHAR__Header44)
{
    WaveHeaderFields h;
    memset(&h, 0, sizeof(h));
    memcpy(h.riff, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 bytes of samples give 1036.
    h.riffSize.set(p__ULONG__DataLength + 36);
    memcpy(h.wave, "WAVE", 4);
    memcpy(h.fmt, "fmt ", 4);
    h.fmtSize.set(16);
    h.formatTag.set(1);
    h.channels.set(2);
    h.samplesPerSecond.set(44100);
    h.bytesPerSecond.set(176400);
    h.blockAlign.set(4);
    h.bitsPerSample.set(16);
    memcpy(h.data, "data", 4);
    h.dataSize.set(p__ULONG__DataLength);
    memcpy(p__PUCHAR__Header44, &h, sizeof(h));
}

void BuildReplacementBlock(LONG p__LONG__Lba, UCHAR p__UCHAR__Mode, PUCHAR p__PUCHAR__Block2448)
{
    memset(p__PUCHAR__Block2448, 0, RawSectorInFile);
    // Bytes 0 and 11 keep the zero of the memset, which completes the sync pattern 00, ten times
    // FF, 00.
    memset(p__PUCHAR__Block2448 + 1, 0xFF, 10);
    BcdMsfOfLba(p__LONG__Lba, p__PUCHAR__Block2448 + 12);
    p__PUCHAR__Block2448[15] = p__UCHAR__Mode;
    memset(p__PUCHAR__Block2448 + 16, 0xCC, RawMainChannel - 16);
}

bool OutputIsNoRegularFile(PCSTR p__PCSTR__Name)
{
    std::error_code l__Error;
    const std::filesystem::file_status l__Status = std::filesystem::status(p__PCSTR__Name, l__Error);
    // A name that does not exist yet gives false, and the error code overload keeps a failed query
    // from throwing.
    return std::filesystem::exists(l__Status) && !std::filesystem::is_regular_file(l__Status);
}

} // namespace sorvan
