#pragma once
// SHA-256 (FIPS 180-4) of a byte sequence given in pieces.

#include <cstddef>
#include <cstdint>

class CSorvan_Sha256Digest {
public:
    CSorvan_Sha256Digest();
    void Update(const uint8_t* p__Data, size_t p__Length);
    // The 32 bytes of the digest; the object is spent afterwards.
    void Finish(uint8_t p__Out[32]);

private:
    void Block(const uint8_t* p__Block64);
    uint32_t m__State[8];
    uint64_t m__Bytes = 0;
    uint8_t m__Pending[64];
    size_t m__PendingLength = 0;
};
