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
    const MsfAddress l__Msf = MsfOfLba(p__Lba);
    if (l__Msf.m__UCHAR__Minute == 0xFF) {
        p__Msf3[0] = p__Msf3[1] = p__Msf3[2] = 0xFF;
        return;
    }
    p__Msf3[0] = BcdOf(l__Msf.m__UCHAR__Minute);
    p__Msf3[1] = BcdOf(l__Msf.m__UCHAR__Second);
    p__Msf3[2] = BcdOf(l__Msf.m__UCHAR__Frame);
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

// Eight raw bytes carry one bit of each of the eight channels apiece (raw
// byte 8k + j, bit 7 - c = bit 7 - j of channel c's byte k): every group of
// eight is an 8 x 8 bit matrix, transposed in a 64-bit word (row i the byte
// at bits 63-56 minus 8i), by swapping ever larger blocks across the
// diagonal. The transpose is its own inverse, so it serves both ways.
namespace {

    uint64_t TransposeBits(uint64_t x)
    {
        uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
        x ^= t ^ (t << 7);
        t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
        x ^= t ^ (t << 14);
        t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
        x ^= t ^ (t << 28);
        return x;
    }

} // namespace

// Raw bytes 8k to 8k + 7 carry the bits of Q byte k, its most significant
// bit in byte 8k: bit 6 of each of eight bytes, gathered into one byte by a
// multiplication that moves bit 8j to bit 63 - j (no two products meet, so
// nothing carries), and spread out again through a table.
namespace {

    constexpr uint64_t QBits = 0x4040404040404040ull;

    inline uint64_t LoadRaw8(const uint8_t* p__Bytes)
    {
        uint64_t l__Word = 0;
        for (int j = 7; j >= 0; --j)
            l__Word = l__Word << 8 | p__Bytes[j];
        return l__Word;
    }
    inline void StoreRaw8(uint64_t p__Word, uint8_t* p__Bytes)
    {
        for (int j = 0; j < 8; ++j)
            p__Bytes[j] = static_cast<uint8_t>(p__Word >> (8 * j));
    }

    constexpr std::array<uint64_t, 256> MakeQSpread()
    {
        std::array<uint64_t, 256> l__Table {};
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned j = 0; j < 8; ++j)
                if (v & (0x80u >> j))
                    l__Table[v] |= 0x40ull << (8 * j);
        return l__Table;
    }
    constexpr std::array<uint64_t, 256> QSpread = MakeQSpread();

} // namespace

void QChannelOfRaw(const uint8_t* p__Raw96, uint8_t* p__Q12)
{
    for (unsigned k = 0; k < ChannelBytes; ++k) {
        const uint64_t l__Bits = (LoadRaw8(p__Raw96 + 8 * k) >> 6) & 0x0101010101010101ull;
        p__Q12[k] = static_cast<uint8_t>((l__Bits * 0x8040201008040201ull) >> 56);
    }
}

void PutQChannelIntoRaw(const uint8_t* p__Q12, uint8_t* p__Raw96)
{
    for (unsigned k = 0; k < ChannelBytes; ++k)
        StoreRaw8((LoadRaw8(p__Raw96 + 8 * k) & ~QBits) | QSpread[p__Q12[k]], p__Raw96 + 8 * k);
}

void MakeRawOfPAndQ(bool p__Pause, const uint8_t* p__Q12, uint8_t* p__Raw96)
{
    const uint64_t l__P = p__Pause ? 0x8080808080808080ull : 0;
    for (unsigned k = 0; k < ChannelBytes; ++k)
        StoreRaw8(l__P | QSpread[p__Q12[k]], p__Raw96 + 8 * k);
}

void DeinterleaveSubChannel(const uint8_t* p__Raw96, uint8_t* p__Channels96)
{
    for (unsigned k = 0; k < ChannelBytes; ++k) {
        uint64_t l__Rows = 0;
        for (unsigned j = 0; j < 8; ++j)
            l__Rows = l__Rows << 8 | p__Raw96[8 * k + j];
        const uint64_t l__Columns = TransposeBits(l__Rows);
        for (unsigned c = 0; c < 8; ++c)
            p__Channels96[c * ChannelBytes + k] = static_cast<uint8_t>(l__Columns >> (56 - 8 * c));
    }
}

void InterleaveSubChannel(const uint8_t* p__Channels96, uint8_t* p__Raw96)
{
    for (unsigned k = 0; k < ChannelBytes; ++k) {
        uint64_t l__Rows = 0;
        for (unsigned c = 0; c < 8; ++c)
            l__Rows = l__Rows << 8 | p__Channels96[c * ChannelBytes + k];
        const uint64_t l__Columns = TransposeBits(l__Rows);
        for (unsigned j = 0; j < 8; ++j)
            p__Raw96[8 * k + j] = static_cast<uint8_t>(l__Columns >> (56 - 8 * j));
    }
}

} // namespace sorvan
