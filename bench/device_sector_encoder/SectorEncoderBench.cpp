// Checking and encoding raw CD sectors: the table-driven encoder against a
// plain bitwise one (bit-serial CRC, shift-and-add field multiplication, a
// modulo per Q symbol) on the same reference sectors, and against a memcpy of
// the same bytes measured in the same run: the "x_memcpy" counter is the
// encoder's time per sector over memcpy's.

#include <benchmark/benchmark.h>

#include <ctime>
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
template <typename At> void VectorParity(const uint8_t* block, int data, At at, uint8_t& p0, uint8_t& p1)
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
        VectorParity(
            block, 24, [&](int i) { return column + 86 * i; }, p0, p1);
        if (p0 != sector[2076 + column] || p1 != sector[2076 + 86 + column])
            return false;
    }
    for (int j = 0; j < 26; j++)
        for (int b = 0; b < 2; b++) {
            uint8_t q0, q1;
            VectorParity(
                block, 43, [&](int k) { return (86 * j + 88 * k) % 2236 + b; }, q0, q1);
            if (q0 != sector[2248 + 2 * j + b] || q1 != sector[2248 + 52 + 2 * j + b])
                return false;
        }
    return true;
}

// ---- benchmarks ----

void Report(benchmark::State& state, size_t sectors)
{
    state.counters["sectors"] = benchmark::Counter(static_cast<double>(state.iterations() * sectors), benchmark::Counter::kIsRate);
    state.counters["MB"]
        = benchmark::Counter(static_cast<double>(state.iterations() * sectors * SECTOR) / 1e6, benchmark::Counter::kIsRate);
}

// This thread's processor time in nanoseconds: the machine is shared, and
// wall time would count other processes' turns.
double ThreadNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Nanoseconds per sector of copying the sectors' bytes with memcpy, one
// sector per call, over about 20 ms of processor time.
double MemcpyNanosecondsPerSector(const std::vector<uint8_t>& sectors)
{
    std::vector<uint8_t> copy(sectors.size());
    const size_t count = sectors.size() / SECTOR;
    size_t rounds = 0;
    const double start = ThreadNanoseconds();
    double now = start;
    do {
        for (size_t i = 0; i < count; i++) {
            memcpy(copy.data() + i * SECTOR, sectors.data() + i * SECTOR, SECTOR);
            benchmark::ClobberMemory();
        }
        ++rounds;
        now = ThreadNanoseconds();
    } while (now - start < 20e6);
    benchmark::DoNotOptimize(copy.data());
    return (now - start) / static_cast<double>(rounds * count);
}

// Runs work over every sector for the benchmark's iterations and reports its
// processor time per sector over memcpy's.
template <typename Work> void TimedBesideMemcpy(benchmark::State& state, const std::vector<uint8_t>& sectors, Work work)
{
    const double memcpyNs = MemcpyNanosecondsPerSector(sectors);
    const size_t count = sectors.size() / SECTOR;
    const double start = ThreadNanoseconds();
    for (auto _ : state)
        for (size_t i = 0; i < count; i++)
            work(i);
    const double ns = (ThreadNanoseconds() - start) / static_cast<double>(state.iterations() * count);
    state.counters["ns_per_sector"] = ns;
    state.counters["memcpy_ns"] = memcpyNs;
    state.counters["x_memcpy"] = ns / memcpyNs;
    Report(state, count);
}

void CheckTables(benchmark::State& state, const char* file, bool mode1)
{
    const CSorvan_SectorEncoder encoder;
    const std::vector<uint8_t> sectors = ReadSectors(file);
    TimedBesideMemcpy(state, sectors, [&](size_t i) {
        if (!encoder.CheckSector(sectors.data() + i * SECTOR, mode1))
            state.SkipWithError("reference sector rejected");
    });
}

// Encoding: EDC and parity fields zeroed, then filled, as a writer of raw
// sectors does.
void EncodeTables(benchmark::State& state, const char* file, bool mode1)
{
    const CSorvan_SectorEncoder encoder;
    const std::vector<uint8_t> sectors = ReadSectors(file);
    std::vector<uint8_t> work(sectors);
    const size_t edcAt = mode1 ? 2064 : 2072;
    TimedBesideMemcpy(state, sectors, [&](size_t i) {
        uint8_t* sector = work.data() + i * SECTOR;
        memset(sector + edcAt, 0, SECTOR - edcAt);
        encoder.FillEdc(sector, mode1 ? CSorvan_SectorEncoder::MODE1 : CSorvan_SectorEncoder::MODE2_FORM1);
        encoder.FillParityP(sector);
        encoder.FillParityQ(sector);
        benchmark::DoNotOptimize(sector);
    });
    if (work != sectors)
        state.SkipWithError("encoded sectors differ from the reference");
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
void BM_Encode_Mode1(benchmark::State& state) { EncodeTables(state, "mode1_all16.bin", true); }
void BM_BitwiseReference_Mode1(benchmark::State& state) { CheckBitwise(state, "mode1_all16.bin", true); }
void BM_BitwiseReference_Mode2Form1(benchmark::State& state) { CheckBitwise(state, "mode2form1_all8.bin", false); }

} // namespace

BENCHMARK(BM_CheckSector_Mode1);
BENCHMARK(BM_CheckSector_Mode2Form1);
BENCHMARK(BM_Encode_Mode1);
BENCHMARK(BM_BitwiseReference_Mode1);
BENCHMARK(BM_BitwiseReference_Mode2Form1);
