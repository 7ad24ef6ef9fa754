#pragma once
// Byte-order field types and a bounds-checked output cursor for the answers
// the recorder builds. Fields hold bytes, never integers, so a structure made
// of them has alignment 1 and the same layout on every host.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvanvr::wire {

template <size_t N> struct BigEndian {
    uint8_t bytes[N];
    uint64_t get() const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < N; ++i)
            v = (v << 8) | bytes[i];
        return v;
    }
    void set(uint64_t v)
    {
        for (size_t i = 0; i < N; ++i)
            bytes[N - 1 - i] = uint8_t(v >> (8 * i));
    }
};
template <size_t N> struct LittleEndian {
    uint8_t bytes[N];
    uint64_t get() const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < N; ++i)
            v |= uint64_t(bytes[i]) << (8 * i);
        return v;
    }
    void set(uint64_t v)
    {
        for (size_t i = 0; i < N; ++i)
            bytes[i] = uint8_t(v >> (8 * i));
    }
};
using Le32 = LittleEndian<4>;
using Le64 = LittleEndian<8>;
static_assert(sizeof(Le64) == 8 && alignof(Le64) == 1);

using Be16 = BigEndian<2>;
using Be24 = BigEndian<3>;
using Be32 = BigEndian<4>;
static_assert(sizeof(Be16) == 2 && alignof(Be32) == 1);

inline uint32_t GetBe(const uint8_t* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}
inline void PutBe(uint8_t* p, size_t n, uint64_t v)
{
    for (size_t i = 0; i < n; ++i)
        p[n - 1 - i] = uint8_t(v >> (8 * i));
}
inline uint32_t GetLe(const uint8_t* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
inline void PutLe(uint8_t* p, size_t n, uint64_t v)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Output cursor over a growable buffer: append fields, reserve a length
// field and patch it once the rest is known. Reads of the result go through
// bytes(); nothing outside the buffer is ever touched.
class ByteWriter {
public:
    size_t size() const { return buf_.size(); }
    const std::vector<uint8_t>& bytes() const { return buf_; }
    std::vector<uint8_t>& bytes() { return buf_; }

    void u8(uint8_t v) { buf_.push_back(v); }
    void be16(uint32_t v) { be(2, v); }
    void be24(uint32_t v) { be(3, v); }
    void be32(uint32_t v) { be(4, v); }
    void be(size_t n, uint64_t v)
    {
        size_t at = grow(n);
        PutBe(buf_.data() + at, n, v);
    }
    void zeros(size_t n) { grow(n); }
    void raw(const void* p, size_t n)
    {
        size_t at = grow(n);
        if (n)
            std::memcpy(buf_.data() + at, p, n);
    }
    // Returns the offset of an n-byte big-endian field to patch later.
    size_t reserve(size_t n) { return grow(n); }
    void patchBe(size_t at, size_t n, uint64_t v)
    {
        if (at + n <= buf_.size())
            PutBe(buf_.data() + at, n, v);
    }
    void setBits(size_t at, uint8_t mask)
    {
        if (at < buf_.size())
            buf_[at] |= mask;
    }

private:
    size_t grow(size_t n)
    {
        size_t at = buf_.size();
        buf_.resize(at + n, 0);
        return at;
    }
    std::vector<uint8_t> buf_;
};

} // namespace sorvanvr::wire
