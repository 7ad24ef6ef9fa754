#pragma once
// What the grabbers share: the chunk arithmetic, the read modes of the raw
// reader and the wave header of audio tracks.

#include "platform/WinTypes.h"
#include "sorvan.h"

namespace sorvan {

// The grab buffer: one transfer of the transport's limit.
inline constexpr ULONG GrabBufferLength = 61440;
// Fewer sectors than this before the end of a track: single-block reads,
// and a failed read there is not read again.
inline constexpr LONG NearEndSectors = 150;
inline constexpr ULONG RawMainChannel = 2352;
// Re-reads go one level deeper per retry: the count is bounded so that a
// sector that never reads cannot take the grab arbitrarily deep.
inline constexpr LONG MaxGrabRetries = 255;

// The bytes one chunk may carry: the transport's limit, never more than the
// grab buffer holds.
inline ULONG ChunkLimit(ULONG p__ULONG__MaxTransferInUCHARs)
{
    return p__ULONG__MaxTransferInUCHARs == 0 || p__ULONG__MaxTransferInUCHARs > GrabBufferLength ? GrabBufferLength
                                                                                                  : p__ULONG__MaxTransferInUCHARs;
}

// Read mode 1: main channel only; 2: with the 16 formatted-Q bytes; 3: with
// the 96 raw P-W bytes. The READ CD sub-channel selection and the bytes per
// sector the drive delivers.
inline constexpr bool IsRawReadMode(LONG p__LONG__ReadMode) { return p__LONG__ReadMode >= 1 && p__LONG__ReadMode <= 3; }
inline UCHAR RawSubChannelSelection(LONG p__LONG__ReadMode) { return p__LONG__ReadMode == 2 ? 2 : p__LONG__ReadMode == 3 ? 1 : 0; }
inline ULONG RawReadStride(LONG p__LONG__ReadMode) { return p__LONG__ReadMode == 2 ? 2368 : p__LONG__ReadMode == 3 ? 2448 : 2352; }

// The block a raw image holds where no sector could be read: sync, the
// header address of the LBA, the mode byte, CCh in the rest of the main
// channel, and no sub-channel (the caller generates Q and P over it).
void BuildReplacementBlock(LONG p__LONG__Lba, UCHAR p__UCHAR__Mode, PUCHAR p__PUCHAR__Block2448);

// The 44-byte RIFF/WAVE header of 16-bit stereo PCM at 44,100 Hz in front
// of dataLength bytes of samples.
inline constexpr ULONG WaveHeaderLength = 44;
void BuildWaveHeader(ULONG p__ULONG__DataLength, PUCHAR p__PUCHAR__Header44);

// Whether the name is something other than a regular file (a device, a
// pipe, or a link to one) before the grab opens it: such an output is
// written but never deleted when the grab fails.
bool OutputIsNoRegularFile(PCSTR p__PCSTR__Name);

} // namespace sorvan
