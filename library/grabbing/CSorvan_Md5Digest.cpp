/*
 * Computes an MD5 digest from data handed over in pieces of any size. Update cuts the input into
 * 64-byte blocks and holds an incomplete one in m__Pending, while Block mixes each full block into
 * the four words of m__State. Finish sends the padding and the message length through Update as
 * well, then writes out the state. An object serves one message, as nothing resets the state after
 * Finish.
 */
#include "grabbing/CSorvan_Md5Digest.h"

#include <cstring>

namespace {

constexpr uint32_t k__Sines[64] = {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};
constexpr uint8_t k__Shifts[64] = {
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
};

// p__Bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; k__Shifts holds 4 to
// 23.
uint32_t Rotate(uint32_t p__Value, unsigned p__Bits) { return (p__Value << p__Bits) | (p__Value >> (32 - p__Bits)); }

} // namespace

CSorvan_Md5Digest::CSorvan_Md5Digest()
    : m__State { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 }
{
}

void CSorvan_Md5Digest::Block(const uint8_t* p__Block64)
{
    uint32_t l__Words[16];
    for (int i = 0; i < 16; ++i)
        l__Words[i] = uint32_t(p__Block64[4 * i]) | uint32_t(p__Block64[4 * i + 1]) << 8 | uint32_t(p__Block64[4 * i + 2]) << 16
            | uint32_t(p__Block64[4 * i + 3]) << 24;
    uint32_t a = m__State[0], b = m__State[1], c = m__State[2], d = m__State[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each later round takes the 16 words in another order: here step 16 uses word 1 and
            // step 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved because the next line overwrites it; it reaches a last, as the sum
        // still needs the old a.
        const uint32_t l__Next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + k__Sines[i] + l__Words[g], k__Shifts[i]);
        a = l__Next;
    }
    m__State[0] += a;
    m__State[1] += b;
    m__State[2] += c;
    m__State[3] += d;
}

void CSorvan_Md5Digest::Update(const uint8_t* p__Data, size_t p__Length)
{
    m__Bytes += p__Length;
    while (p__Length > 0) {
        // Whole blocks are hashed straight from the caller's memory, but only with nothing
        // pending, or bytes would be hashed out of order.
        if (m__PendingLength == 0 && p__Length >= 64) {
            Block(p__Data);
            p__Data += 64;
            p__Length -= 64;
            continue;
        }
        // With 36 bytes pending and 30 new ones, 28 complete the block and 2 start the next.
        const size_t l__Take = p__Length < 64 - m__PendingLength ? p__Length : 64 - m__PendingLength;
        memcpy(m__Pending + m__PendingLength, p__Data, l__Take);
        m__PendingLength += l__Take;
        p__Data += l__Take;
        p__Length -= l__Take;
        if (m__PendingLength == 64) {
            Block(m__Pending);
            m__PendingLength = 0;
        }
    }
}

void CSorvan_Md5Digest::Finish(uint8_t p__Out[16])
{
    // Taken before the padding, because Update adds the padding bytes to m__Bytes too.
    const uint64_t l__Bits = m__Bytes * 8;
    static const uint8_t k__One = 0x80;
    static const uint8_t k__Zeros[64] = {};
    Update(&k__One, 1);
    // Zeros run up to byte 56 of a block, leaving 8 for the length. A 3-byte message has 4 bytes
    // pending here and gets 52 zeros; a 60-byte one has 61 and gets 59, spilling into another
    // block.
    Update(k__Zeros, (m__PendingLength <= 56 ? 56 : 120) - m__PendingLength);
    uint8_t l__Length[8];
    for (int i = 0; i < 8; ++i)
        l__Length[i] = uint8_t(l__Bits >> (8 * i));
    Update(l__Length, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            p__Out[4 * i + k] = uint8_t(m__State[i] >> (8 * k));
}
