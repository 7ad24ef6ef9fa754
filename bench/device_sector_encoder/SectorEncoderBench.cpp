// Checking raw CD sectors: the table-driven encoder against a plain bitwise
// one (bit-serial CRC, shift-and-add field multiplication, a modulo per Q
// symbol) on the same reference sectors.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/CSorvan_SectorEncoder.h"

namespace {

constexpr size_t SECTOR = 2352;

std::vector<uint8_t> ReadSectors(const char* name)
{
    std::ifstream in(std::string(SECTOR_VECTORS_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() % SECTOR)
        throw std::runtime_error(std::string("missing reference sectors ") + name);
    return bytes;
}

// ---- the bitwise reference ----

uint32_t BitwiseEdc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++)
        for (int bit = 0; bit < 8; bit++) {
            const bool feedback = ((crc ^ (bytes[i] >> bit)) & 1) != 0;
            crc = (crc >> 1) ^ (feedback ? 0xD8018001u : 0u);
        }
    return crc;
}

uint8_t Multiply(uint8_t a, uint8_t b)
{
    unsigned x = a, product = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            product ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    return static_cast<uint8_t>(product);
}

uint8_t Power(unsigned exponent)
{
    uint8_t value = 1;
    for (unsigned i = 0; i < exponent % 255; i++)
        value = Multiply(value, 2);
    return value;
}

uint8_t Inverse(uint8_t x)
{
    for (unsigned y = 1; y < 256; y++)
        if (Multiply(x, static_cast<uint8_t>(y)) == 1)
            return static_cast<uint8_t>(y);
    return 0;
}

// Parity of one vector of `data` symbols taken at offsets from `at`:
// p0 = sum d_k (1 + w_k) / (1 + a), p1 = sum d_k (a + w_k) / (1 + a),
// w_k = alpha^(data + 1 - k). The factors are recomputed every time.
template <typename At>
void VectorParity(const uint8_t* block, int data, At at, uint8_t& p0, uint8_t& p1)
{
    const uint8_t divisor = Inverse(1 ^ 2);
    p0 = p1 = 0;
    for (int k = 0; k < data; k++) {
        const uint8_t weight = Power(static_cast<unsigned>(data + 1 - k));
        const uint8_t symbol = block[at(k)];
        p0 ^= Multiply(symbol, Multiply(1 ^ weight, divisor));
        p1 ^= Multiply(symbol, Multiply(2 ^ weight, divisor));
    }
}

bool BitwiseCheck(const uint8_t* sector, bool mode1)
{
    static const uint8_t sync[12] = { 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0 };
    if (memcmp(sector, sync, 12) != 0 || sector[15] != (mode1 ? 1 : 2))
        return false;
    const size_t edcStart = mode1 ? 0 : 16, edcEnd = mode1 ? 2064 : 2072;
    if (!mode1 && memcmp(sector + 16, sector + 20, 4) != 0)
        return false;
    const uint32_t edc = BitwiseEdc(sector + edcStart, edcEnd - edcStart);
    for (int i = 0; i < 4; i++)
        if (sector[edcEnd + i] != static_cast<uint8_t>(edc >> (8 * i)))
            return false;
    uint8_t block[2236];
    memcpy(block, sector + 12, sizeof(block));
    if (!mode1)
        memset(block, 0, 4);
    for (int column = 0; column < 86; column++) {
        uint8_t p0, p1;
        VectorParity(block, 24, [&](int i) { return column + 86 * i; }, p0, p1);
        if (p0 != sector[2076 + column] || p1 != sector[2076 + 86 + column])
            return false;
    }
    for (int j = 0; j < 26; j++)
        for (int b = 0; b < 2; b++) {
            uint8_t q0, q1;
            VectorParity(block, 43, [&](int k) { return (86 * j + 88 * k) % 2236 + b; }, q0, q1);
            if (q0 != sector[2248 + 2 * j + b] || q1 != sector[2248 + 52 + 2 * j + b])
                return false;
        }
    return true;
}

// ---- benchmarks ----

void Report(benchmark::State& state, size_t sectors)
{
    state.counters["sectors"] = benchmark::Counter(static_cast<double>(state.iterations() * sectors), benchmark::Counter::kIsRate);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(state.iterations() * sectors * SECTOR) / 1e6, benchmark::Counter::kIsRate);
}

void CheckTables(benchmark::State& state, const char* file, bool mode1)
{
    const CSorvan_SectorEncoder encoder;
    const std::vector<uint8_t> sectors = ReadSectors(file);
    const size_t count = sectors.size() / SECTOR;
    for (auto _ : state)
        for (size_t i = 0; i < count; i++)
            if (!encoder.CheckSector(sectors.data() + i * SECTOR, mode1))
                state.SkipWithError("reference sector rejected");
    Report(state, count);
}

void CheckBitwise(benchmark::State& state, const char* file, bool mode1)
{
    const std::vector<uint8_t> sectors = ReadSectors(file);
    const size_t count = sectors.size() / SECTOR;
    for (auto _ : state)
        for (size_t i = 0; i < count; i++)
            if (!BitwiseCheck(sectors.data() + i * SECTOR, mode1))
                state.SkipWithError("reference sector rejected");
    Report(state, count);
}

void BM_CheckSector_Mode1(benchmark::State& state) { CheckTables(state, "mode1_all16.bin", true); }
void BM_CheckSector_Mode2Form1(benchmark::State& state) { CheckTables(state, "mode2form1_all8.bin", false); }
void BM_BitwiseReference_Mode1(benchmark::State& state) { CheckBitwise(state, "mode1_all16.bin", true); }
void BM_BitwiseReference_Mode2Form1(benchmark::State& state) { CheckBitwise(state, "mode2form1_all8.bin", false); }

} // namespace

BENCHMARK(BM_CheckSector_Mode1);
BENCHMARK(BM_CheckSector_Mode2Form1);
BENCHMARK(BM_BitwiseReference_Mode1);
BENCHMARK(BM_BitwiseReference_Mode2Form1);
