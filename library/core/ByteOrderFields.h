#pragma once
// The byte-order family for wire and on-disc records: big-endian,
// little-endian and both-endian (little-endian half first, big-endian half
// after it, as ECMA-119 7.2.3 and 7.3.3 lay them out) fields of N bytes.
// Each holds the bytes of its field, alignment 1, and converts by shifts,
// never by casting a buffer to a wider integer. The functions below read and
// write the same encodings at a byte position of a buffer, for answers read
// in place.

#include <cstdint>
#include <type_traits>

namespace sorvan {

// The unsigned type that holds a field of N bytes.
template <unsigned N> using ByteOrderValue = std::conditional_t<(N <= 4), uint32_t, uint64_t>;

// Reads a big-endian value of n bytes at p.
constexpr uint64_t ReadBigEndian64(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Reads a little-endian value of n bytes at p.
constexpr uint64_t ReadLittleEndian64(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = n; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// Reads a big-endian value of n (at most 4) bytes at p.
constexpr uint32_t ReadBigEndian(const uint8_t* p, unsigned n) { return static_cast<uint32_t>(ReadBigEndian64(p, n)); }

// Reads a little-endian value of n (at most 4) bytes at p.
constexpr uint32_t ReadLittleEndian(const uint8_t* p, unsigned n) { return static_cast<uint32_t>(ReadLittleEndian64(p, n)); }

// Writes the low n bytes of v big-endian at p.
constexpr void WriteBigEndian(uint8_t* p, unsigned n, uint64_t v)
{
    for (unsigned i = 0; i < n; ++i)
        p[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the low n bytes of v little-endian at p.
constexpr void WriteLittleEndian(uint8_t* p, unsigned n, uint64_t v)
{
    for (unsigned i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

enum class ByteOrder { Big, Little };

// A number of N bytes in the given byte order.
template <unsigned N, ByteOrder Order> struct ByteOrderField {
    static_assert(N >= 1 && N <= 8);
    uint8_t bytes[N];

    constexpr ByteOrderValue<N> get() const
    {
        return static_cast<ByteOrderValue<N>>(Order == ByteOrder::Big ? ReadBigEndian64(bytes, N) : ReadLittleEndian64(bytes, N));
    }
    constexpr void set(ByteOrderValue<N> v)
    {
        if constexpr (Order == ByteOrder::Big)
            WriteBigEndian(bytes, N, v);
        else
            WriteLittleEndian(bytes, N, v);
    }
};

template <unsigned N> using BigEndianField = ByteOrderField<N, ByteOrder::Big>;
template <unsigned N> using LittleEndianField = ByteOrderField<N, ByteOrder::Little>;

// Both byte orders of one number; read from the little-endian half.
template <unsigned N> struct BothEndianField {
    LittleEndianField<N> le;
    BigEndianField<N> be;

    constexpr ByteOrderValue<N> get() const { return le.get(); }
    constexpr void set(ByteOrderValue<N> v)
    {
        le.set(v);
        be.set(v);
    }
};

using BE16 = BigEndianField<2>;
using BE24 = BigEndianField<3>;
using BE32 = BigEndianField<4>;
using LE16 = LittleEndianField<2>;
using LE32 = LittleEndianField<4>;
using LE64 = LittleEndianField<8>;
using Both16 = BothEndianField<2>;
using Both32 = BothEndianField<4>;

static_assert(sizeof(BE16) == 2 && alignof(BE16) == 1);
static_assert(sizeof(BE24) == 3 && alignof(BE24) == 1);
static_assert(sizeof(BE32) == 4 && alignof(BE32) == 1);
static_assert(sizeof(LE16) == 2 && alignof(LE16) == 1);
static_assert(sizeof(LE32) == 4 && alignof(LE32) == 1);
static_assert(sizeof(LE64) == 8 && alignof(LE64) == 1);
static_assert(sizeof(Both16) == 4 && alignof(Both16) == 1);
static_assert(sizeof(Both32) == 8 && alignof(Both32) == 1);

} // namespace sorvan
