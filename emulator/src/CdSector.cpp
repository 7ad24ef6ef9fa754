// Addresses, headers and whole raw sectors (ECMA-130 clause 14).

#include "sorvanvr/CdSector.h"

#include <cstring>

namespace sorvanvr::cd {
namespace {

    constexpr uint8_t kSync[12] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };

    // MMC maps the lead-in LBAs below -150 onto the top of the MSF range.
    constexpr int32_t kLeadInWrap = 450150;
    constexpr int32_t kLeadInMinute = 90;

    constexpr int kMode1EdcOffset = 2064;
    constexpr int kMode1ZeroOffset = 2068;
    constexpr int kSubheaderOffset = 16;
    constexpr int kForm1EdcOffset = 2072;
    constexpr int kForm2EdcOffset = 2348;
    constexpr int kParityOffset = 2076;

    void PutLe32(uint8_t* p, uint32_t v)
    {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }

    uint32_t GetLe32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
            | static_cast<uint32_t>(p[3]) << 24;
    }

    void PutSubheader(const uint8_t subheader[4], uint8_t* out)
    {
        std::memcpy(out + kSubheaderOffset, subheader, 4);
        std::memcpy(out + kSubheaderOffset + 4, subheader, 4);
    }

    bool SyncAndModeAre(const uint8_t raw[2352], uint8_t mode) { return std::memcmp(raw, kSync, sizeof kSync) == 0 && raw[15] == mode; }

    // Recomputes P and Q of a copy and compares them with the sector's own.
    bool ParityMatches(const uint8_t raw[2352], bool zeroHeader)
    {
        uint8_t copy[kRawSectorSize];
        std::memcpy(copy, raw, kRawSectorSize);
        ComputeParity(copy, zeroHeader);
        return std::memcmp(copy + kParityOffset, raw + kParityOffset, kRawSectorSize - kParityOffset) == 0;
    }

} // namespace

void FramesToMsf(int32_t frames, uint8_t& m, uint8_t& s, uint8_t& f)
{
    uint32_t v = frames < 0 ? 0u - static_cast<uint32_t>(frames) : static_cast<uint32_t>(frames);
    m = static_cast<uint8_t>(v / kFramesPerMinute);
    s = static_cast<uint8_t>(v / kFramesPerSecond % 60);
    f = static_cast<uint8_t>(v % kFramesPerSecond);
}

void LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f)
{
    FramesToMsf(lba >= -kMsfOffset ? lba + kMsfOffset : lba + kLeadInWrap, m, s, f);
}

int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f)
{
    int32_t frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
    return m >= kLeadInMinute ? frames - kLeadInWrap : frames - kMsfOffset;
}

uint8_t ToBcd(uint8_t v) { return static_cast<uint8_t>((v / 10 % 10) * 16 + v % 10); }

uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

void WriteSyncAndHeader(int32_t lba, uint8_t mode, uint8_t out[16])
{
    std::memcpy(out, kSync, sizeof kSync);
    uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    out[12] = ToBcd(m);
    out[13] = ToBcd(s);
    out[14] = ToBcd(f);
    out[15] = mode;
}

void EncodeMode1(int32_t lba, const uint8_t user[2048], uint8_t out[2352])
{
    WriteSyncAndHeader(lba, 1, out);
    std::memcpy(out + 16, user, kUserSize);
    PutLe32(out + kMode1EdcOffset, Edc(out, kMode1EdcOffset));
    std::memset(out + kMode1ZeroOffset, 0, kParityOffset - kMode1ZeroOffset);
    ComputeParity(out, false);
}

void EncodeMode2Form1(int32_t lba, const uint8_t subheader[4], const uint8_t user[2048], uint8_t out[2352])
{
    WriteSyncAndHeader(lba, 2, out);
    PutSubheader(subheader, out);
    std::memcpy(out + 24, user, kUserSize);
    PutLe32(out + kForm1EdcOffset, Edc(out + kSubheaderOffset, kForm1EdcOffset - kSubheaderOffset));
    ComputeParity(out, true);
}

void EncodeMode2Form2(int32_t lba, const uint8_t subheader[4], const uint8_t user[2324], uint8_t out[2352], bool withEdc)
{
    WriteSyncAndHeader(lba, 2, out);
    PutSubheader(subheader, out);
    std::memcpy(out + 24, user, kForm2UserSize);
    PutLe32(out + kForm2EdcOffset, withEdc ? Edc(out + kSubheaderOffset, kForm2EdcOffset - kSubheaderOffset) : 0);
}

void EncodeMode2Formless(int32_t lba, const uint8_t data[2336], uint8_t out[2352])
{
    WriteSyncAndHeader(lba, 2, out);
    std::memcpy(out + 16, data, kMode2Size);
}

bool CheckMode1(const uint8_t raw[2352])
{
    return SyncAndModeAre(raw, 1) && Edc(raw, kMode1EdcOffset) == GetLe32(raw + kMode1EdcOffset) && ParityMatches(raw, false);
}

bool CheckMode2Form1(const uint8_t raw[2352])
{
    return SyncAndModeAre(raw, 2) && Edc(raw + kSubheaderOffset, kForm1EdcOffset - kSubheaderOffset) == GetLe32(raw + kForm1EdcOffset)
        && ParityMatches(raw, true);
}

bool CheckMode2Form2(const uint8_t raw[2352])
{
    if (!SyncAndModeAre(raw, 2))
        return false;
    uint32_t stored = GetLe32(raw + kForm2EdcOffset);
    return stored == 0 || stored == Edc(raw + kSubheaderOffset, kForm2EdcOffset - kSubheaderOffset);
}

} // namespace sorvanvr::cd
