#pragma once
// Minute/second/frame addresses and logical block addresses, as MMC
// converts them, and the BCD their Q sub-channel and Video CD forms use: 75 frames a second, LBA 0 at 00:02:00, and minutes from
// 90 upwards standing for the negative addresses of the lead-in.

#include "platform/WinTypes.h"

namespace sorvan {

struct MsfAddress {
    UCHAR m__UCHAR__Minute;
    UCHAR m__UCHAR__Second;
    UCHAR m__UCHAR__Frame;
};

constexpr LONG LbaOfMsf(UCHAR p__UCHAR__Minute, UCHAR p__UCHAR__Second, UCHAR p__UCHAR__Frame)
{
    const LONG l__LONG__Frames = (static_cast<LONG>(p__UCHAR__Minute) * 60 + p__UCHAR__Second) * 75 + p__UCHAR__Frame;
    return p__UCHAR__Minute < 90 ? l__LONG__Frames - 150 : l__LONG__Frames - 450150;
}

// FF FF FF for an address minute/second/frame cannot express.
constexpr MsfAddress MsfOfLba(LONG p__LONG__Lba)
{
    LONG l__LONG__Frames;
    if (p__LONG__Lba >= -150 && p__LONG__Lba < 450000)
        l__LONG__Frames = p__LONG__Lba + 150;
    else if (p__LONG__Lba >= -45150 && p__LONG__Lba <= -151)
        l__LONG__Frames = p__LONG__Lba + 450150;
    else
        return MsfAddress { 0xFF, 0xFF, 0xFF };
    return MsfAddress { static_cast<UCHAR>(l__LONG__Frames / 4500), static_cast<UCHAR>(l__LONG__Frames / 75 % 60),
        static_cast<UCHAR>(l__LONG__Frames % 75) };
}

// BCD of the last two decimal digits of v: (v / 10 mod 10) * 16 + v mod 10.
constexpr UCHAR BcdOf(ULONG v) { return static_cast<UCHAR>((v / 10 % 10) * 16 + v % 10); }

} // namespace sorvan
