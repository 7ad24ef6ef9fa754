#pragma once
// The sub-channel of a raw CD sector as a grabbed image carries it.
//
// A drive delivers the 96 sub-channel bytes of a sector in raw interleaved
// form: byte n carries bit n of each of the eight channels, P in bit 7, Q in
// bit 6, R to W in bits 5 to 0. Held de-interleaved, the channels are eight
// runs of 12 bytes, P in bytes 0-11, Q in 12-23, then R to W; the first bit
// of a channel is bit 7 of its first byte.
//
// The Q channel in mode 1 (ADR 1, ECMA-130 22.3.2) is: CONTROL/ADR, track
// number, index, the relative time in the track (counting down to 0 through
// a pause), a zero byte, the absolute time, all in BCD, and a CRC over the
// first 80 bits (ECMA-130 22.3.6): the remainder of those bits, most
// significant first, divided by x^16 + x^12 + x^5 + 1 with the register
// starting at zero. The disc records that remainder inverted, high byte
// first, and that is what drives hand over in the raw P-W data.

#include <cstdint>

#include "scsi/MsfAddress.h"

namespace sorvan {

inline constexpr unsigned SubChannelBytes = 96;
inline constexpr unsigned ChannelBytes = 12;

// The CRC-16 of Q bytes 0-9, not inverted.
uint16_t QSubChannelCrc(const uint8_t* p__Q10);

// The MSF of LBA + 150 in BCD, for -45,150 <= LBA <= 449,999 (below -150
// the lead-in addresses wrap to LBA + 450,150); FFh FFh FFh otherwise.
void BcdMsfOfLba(int32_t p__Lba, uint8_t* p__Msf3);

// One mode-1 Q frame.
struct QSubChannelFrame {
    uint8_t control;  // CONTROL nibble
    uint8_t track;    // binary
    uint8_t index;    // binary
    int32_t relative; // frames (a count, never negative)
    int32_t lba;      // the sector's address
};

// The 12 Q bytes of a frame, CRC inverted as on the disc.
void BuildQSubChannel(const QSubChannelFrame& p__Frame, uint8_t* p__Q12);

// The Q channel alone in the 96 raw interleaved bytes (bit 6 of each):
// taken out, put in with the other channels' bits kept, or put in beside a
// P channel of all ones (pause) or all zeros and zero R-W.
void QChannelOfRaw(const uint8_t* p__Raw96, uint8_t* p__Q12);
void PutQChannelIntoRaw(const uint8_t* p__Q12, uint8_t* p__Raw96);
void MakeRawOfPAndQ(bool p__Pause, const uint8_t* p__Q12, uint8_t* p__Raw96);

// 96 raw interleaved bytes <-> eight de-interleaved channels of 12 bytes.
void DeinterleaveSubChannel(const uint8_t* p__Raw96, uint8_t* p__Channels96);
void InterleaveSubChannel(const uint8_t* p__Channels96, uint8_t* p__Raw96);

} // namespace sorvan
