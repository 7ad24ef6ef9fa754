#pragma once
// MD5 (RFC 1321) of a byte sequence given in pieces.

#include <cstddef>
#include <cstdint>

class CSorvan_Md5Digest {
public:
    CSorvan_Md5Digest();
    void Update(const uint8_t* p__Data, size_t p__Length);
    // The 16 bytes of the digest; the object is spent afterwards.
    void Finish(uint8_t p__Out[16]);

private:
    void Block(const uint8_t* p__Block64);
    uint32_t m__State[4];
    uint64_t m__Bytes = 0;
    uint8_t m__Pending[64];
    size_t m__PendingLength = 0;
};
