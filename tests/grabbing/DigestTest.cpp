// The digests verify reports, against values Python's hashlib gives for the
// same bytes: lengths around the padding boundaries (55, 56, 57, 63, 64 and
// 119, 120 bytes), the empty input, and the input given in pieces of every
// size from 1 to 70 bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grabbing/CSorvan_Md5Digest.h"
#include "grabbing/CSorvan_Sha256Digest.h"

namespace {

// The input itself is not stored: Bytes(length) produces it, and both digests are for exactly
// those bytes.
struct Vector {
    size_t length;
    const char* md5;
    const char* sha256;
};

const Vector kVectors[] = {
    { 0, "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { 3, "eb1c1c0a1baa4f725055e88c48ba44b6", "ce562c676ea7aba9812f54db146b0096011bf3e423edfb0a6f8fb2b02674a801" },
    { 55, "8c3eb046bcdb1f0ffe75fdbaf890cf13", "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe" },
    { 56, "d5e0fa3122448ddd3d843a9c5ed9e839", "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5" },
    { 57, "839d97df06aa4f2d02f931151a66111d", "12b234922502022f755ab8550a3d4e202ad39c81d961a4f59ec39d5fd83d15a7" },
    { 63, "1dd0d6ddeb881b118518c2881555f34b", "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3" },
    { 64, "7b412e00d38c31b0845a4f502d39d5e3", "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b" },
    { 65, "ba03b626aceb7b09c86c2d544afe1dce", "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9" },
    { 119, "dac58560b386c3d5b29ebbdec5197e10", "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66" },
    { 120, "6818845a0494b5fade3155f6a8e47b15", "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20" },
    { 1000, "7874d3c13d4ed33f057def947e0621ef", "095ecb62e30793ab4b954cd6a0586d0cc91f7ea5b1332694d8da780e98676d78" },
};

// A fixed pattern that wraps at 256; length 3 gives 01 08 0F. Changing the formula invalidates
// every digest in the table except those of the empty input.
std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}

// Writes the high half of each byte first and in lower case, because the result is compared as
// text with the table.
std::string Hex(const uint8_t* b, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

TEST(Digests, MatchTheKnownValuesWholeAndInPieces)
{
    for (const Vector& v : kVectors) {
        const std::vector<uint8_t> data = Bytes(v.length);
        // Piece sizes run below, at and above the 64-byte block both digests work in. The
        // 1000-byte input takes steps of 23, so only sizes 1, 24, 47 and 70 are tried for it.
        for (size_t piece = 1; piece <= 70; piece += (v.length > 200 ? 23 : 1)) {
            SCOPED_TRACE(std::to_string(v.length) + " bytes in pieces of " + std::to_string(piece));
            // New objects for each piece size, so nothing carries over from a finished digest.
            CSorvan_Md5Digest md5;
            CSorvan_Sha256Digest sha;
            // For length 0 the loop body never runs, so Finish is called without any Update and
            // must still give the digest of the empty input.
            for (size_t at = 0; at < data.size(); at += piece) {
                // The last piece may be shorter: 65 bytes in pieces of 24 go in as 24, 24 and 17.
                const size_t n = std::min(piece, data.size() - at);
                md5.Update(data.data() + at, n);
                sha.Update(data.data() + at, n);
            }
            uint8_t m[16], s[32];
            md5.Finish(m);
            sha.Finish(s);
            EXPECT_EQ(Hex(m, 16), v.md5);
            EXPECT_EQ(Hex(s, 32), v.sha256);
        }
    }
}

} // namespace
