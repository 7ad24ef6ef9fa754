#include "grabbing/SubChannel.h"

#include <array>
#include <cstring>

#include "core/ByteOrderFields.h"

namespace sorvan {
namespace {

constexpr uint16_t QGenerator = 0x1021;

// The register change for each leading byte, generated beside its use.
constexpr std::array<uint16_t, 256> MakeQCrcTable()
{
    std::array<uint16_t, 256> l__Table {};
    for (unsigned v = 0; v < 256; ++v) {
        uint16_t r = static_cast<uint16_t>(v << 8);
        for (int b = 0; b < 8; ++b)
            r = static_cast<uint16_t>((r & 0x8000u) ? (r << 1) ^ QGenerator : r << 1);
        l__Table[v] = r;
    }
    return l__Table;
}
constexpr std::array<uint16_t, 256> QCrcTable = MakeQCrcTable();

void PutBcdTime(int32_t p__Frames, uint8_t* p__Out)
{
    const uint32_t f = static_cast<uint32_t>(p__Frames < 0 ? -p__Frames : p__Frames);
    p__Out[0] = BcdOf(f / 4500);
    p__Out[1] = BcdOf(f % 4500 / 75);
    p__Out[2] = BcdOf(f % 75);
}

} // namespace

uint16_t QSubChannelCrc(const uint8_t* p__Q10)
{
    uint16_t r = 0;
    for (int i = 0; i < 10; ++i)
        r = static_cast<uint16_t>((r << 8) ^ QCrcTable[((r >> 8) ^ p__Q10[i]) & 0xFF]);
    return r;
}

void BcdMsfOfLba(int32_t p__Lba, uint8_t* p__Msf3)
{
    int32_t l__Frames;
    if (p__Lba >= -150 && p__Lba <= 449999)
        l__Frames = p__Lba + 150;
    else if (p__Lba >= -45150 && p__Lba < -150)
        l__Frames = p__Lba + 450150;
    else {
        p__Msf3[0] = p__Msf3[1] = p__Msf3[2] = 0xFF;
        return;
    }
    PutBcdTime(l__Frames, p__Msf3);
}

void BuildQSubChannel(const QSubChannelFrame& p__Frame, uint8_t* p__Q12)
{
    p__Q12[0] = static_cast<uint8_t>((p__Frame.control & 0x0F) << 4 | 0x01);
    p__Q12[1] = BcdOf(p__Frame.track);
    p__Q12[2] = BcdOf(p__Frame.index);
    PutBcdTime(p__Frame.relative, p__Q12 + 3);
    p__Q12[6] = 0;
    BcdMsfOfLba(p__Frame.lba, p__Q12 + 7);
    const uint16_t l__Stored = static_cast<uint16_t>(~QSubChannelCrc(p__Q12));
    WriteBigEndian(p__Q12 + 10, 2, l__Stored);
}

void DeinterleaveSubChannel(const uint8_t* p__Raw96, uint8_t* p__Channels96)
{
    memset(p__Channels96, 0, SubChannelBytes);
    for (unsigned n = 0; n < SubChannelBytes; ++n) {
        const uint8_t l__Byte = p__Raw96[n];
        if (!l__Byte)
            continue;
        const unsigned k = n / 8;
        const uint8_t l__Bit = static_cast<uint8_t>(0x80 >> (n % 8));
        for (unsigned c = 0; c < 8; ++c)
            if (l__Byte & (0x80 >> c))
                p__Channels96[c * ChannelBytes + k] |= l__Bit;
    }
}

void InterleaveSubChannel(const uint8_t* p__Channels96, uint8_t* p__Raw96)
{
    memset(p__Raw96, 0, SubChannelBytes);
    for (unsigned c = 0; c < 8; ++c)
        for (unsigned k = 0; k < ChannelBytes; ++k) {
            const uint8_t l__Byte = p__Channels96[c * ChannelBytes + k];
            if (!l__Byte)
                continue;
            for (unsigned j = 0; j < 8; ++j)
                if (l__Byte & (0x80 >> j))
                    p__Raw96[8 * k + j] |= static_cast<uint8_t>(0x80 >> c);
        }
}

} // namespace sorvan
