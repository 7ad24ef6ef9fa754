/*
 * Computes a SHA-256 digest from data that arrives in pieces. Update gathers the bytes into
 * 64-byte blocks, and Block expands each into 64 words and runs 64 rounds that change the eight
 * words of m__State. Finish pads the message by way of Update, so its last block takes the same
 * path as the others, and then stores the state. Words and the length are big-endian throughout.
 */
#include "grabbing/CSorvan_Sha256Digest.h"

#include <cstring>

namespace {

constexpr uint32_t k__Rounds[64] = {
    0x428a2f98,
    0x71374491,
    0xb5c0fbcf,
    0xe9b5dba5,
    0x3956c25b,
    0x59f111f1,
    0x923f82a4,
    0xab1c5ed5,
    0xd807aa98,
    0x12835b01,
    0x243185be,
    0x550c7dc3,
    0x72be5d74,
    0x80deb1fe,
    0x9bdc06a7,
    0xc19bf174,
    0xe49b69c1,
    0xefbe4786,
    0x0fc19dc6,
    0x240ca1cc,
    0x2de92c6f,
    0x4a7484aa,
    0x5cb0a9dc,
    0x76f988da,
    0x983e5152,
    0xa831c66d,
    0xb00327c8,
    0xbf597fc7,
    0xc6e00bf3,
    0xd5a79147,
    0x06ca6351,
    0x14292967,
    0x27b70a85,
    0x2e1b2138,
    0x4d2c6dfc,
    0x53380d13,
    0x650a7354,
    0x766a0abb,
    0x81c2c92e,
    0x92722c85,
    0xa2bfe8a1,
    0xa81a664b,
    0xc24b8b70,
    0xc76c51a3,
    0xd192e819,
    0xd6990624,
    0xf40e3585,
    0x106aa070,
    0x19a4c116,
    0x1e376c08,
    0x2748774c,
    0x34b0bcb5,
    0x391c0cb3,
    0x4ed8aa4a,
    0x5b9cca4f,
    0x682e6ff3,
    0x748f82ee,
    0x78a5636f,
    0x84c87814,
    0x8cc70208,
    0x90befffa,
    0xa4506ceb,
    0xbef9a3f7,
    0xc67178f2,
};

uint32_t RotateRight(uint32_t p__Value, unsigned p__Bits) { return (p__Value >> p__Bits) | (p__Value << (32 - p__Bits)); }

} // namespace

CSorvan_Sha256Digest::CSorvan_Sha256Digest()
    : m__State { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 }
{
}

void CSorvan_Sha256Digest::Block(const uint8_t* p__Block64)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p__Block64[4 * i]) << 24 | uint32_t(p__Block64[4 * i + 1]) << 16 | uint32_t(p__Block64[4 * i + 2]) << 8
            | uint32_t(p__Block64[4 * i + 3]);
    // Each further word mixes four earlier ones, so the loop must run upwards: w[16] comes from
    // w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m__State[0], b = m__State[1], c = m__State[2], d = m__State[3];
    uint32_t e = m__State[4], f = m__State[5], g = m__State[6], h = m__State[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t S1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + S1 + ch + k__Rounds[i] + w[i];
        const uint32_t S0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = S0 + maj;
        // The variables move down one place, from h back to a, so that each is read before it is
        // overwritten; e needs the old d, and t1 and t2 were computed from the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the state the block started from, which chains the blocks, so they
    // must come in message order.
    m__State[0] += a;
    m__State[1] += b;
    m__State[2] += c;
    m__State[3] += d;
    m__State[4] += e;
    m__State[5] += f;
    m__State[6] += g;
    m__State[7] += h;
}

void CSorvan_Sha256Digest::Update(const uint8_t* p__Data, size_t p__Length)
{
    m__Bytes += p__Length;
    while (p__Length > 0) {
        if (m__PendingLength == 0 && p__Length >= 64) {
            Block(p__Data);
            p__Data += 64;
            p__Length -= 64;
            continue;
        }
        // Never more than the room left in m__Pending; a full buffer is hashed and emptied at
        // once, so fewer than 64 bytes are pending between calls.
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

void CSorvan_Sha256Digest::Finish(uint8_t p__Out[32])
{
    // The length covers the message only, so it is fixed before the padding raises m__Bytes.
    const uint64_t l__Bits = m__Bytes * 8;
    static const uint8_t k__One = 0x80;
    static const uint8_t k__Zeros[64] = {};
    Update(&k__One, 1);
    // At most 63 zeros are needed, when 57 bytes are pending, so k__Zeros is long enough.
    Update(k__Zeros, (m__PendingLength <= 56 ? 56 : 120) - m__PendingLength);
    uint8_t l__Length[8];
    for (int i = 0; i < 8; ++i)
        l__Length[i] = uint8_t(l__Bits >> (56 - 8 * i));
    // These 8 bytes fill the block exactly, which makes Update hash it; m__State is final only
    // after this call.
    Update(l__Length, 8);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            p__Out[4 * i + k] = uint8_t(m__State[i] >> (24 - 8 * k));
}
