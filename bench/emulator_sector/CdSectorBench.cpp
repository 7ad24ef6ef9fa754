// Throughput of the virtual recorder's raw sector encoder and checker, in
// sectors per second (items) and bytes of raw sector per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sorvanvr/CdSector.h"

using namespace sorvanvr::cd;

namespace {

std::vector<uint8_t> UserData()
{
    std::vector<uint8_t> user(kUserSize);
    uint32_t x = 12345;
    for (uint8_t& b : user) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return user;
}

void BM_EncodeMode1(benchmark::State& state)
{
    std::vector<uint8_t> user = UserData();
    uint8_t out[kRawSectorSize];
    int32_t lba = 0;
    for (auto _ : state) {
        EncodeMode1(lba++, user.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kRawSectorSize);
}
BENCHMARK(BM_EncodeMode1);

void BM_EncodeMode2Form1(benchmark::State& state)
{
    std::vector<uint8_t> user = UserData();
    const uint8_t subheader[4] = { 0, 0, 0x08, 0 };
    uint8_t out[kRawSectorSize];
    int32_t lba = 0;
    for (auto _ : state) {
        EncodeMode2Form1(lba++, subheader, user.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kRawSectorSize);
}
BENCHMARK(BM_EncodeMode2Form1);

void BM_CheckMode1(benchmark::State& state)
{
    std::vector<uint8_t> user = UserData();
    uint8_t sector[kRawSectorSize];
    EncodeMode1(1000, user.data(), sector);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckMode1(sector));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kRawSectorSize);
}
BENCHMARK(BM_CheckMode1);

void BM_Edc(benchmark::State& state)
{
    std::vector<uint8_t> user = UserData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Edc(user.data(), user.size()));
    state.SetBytesProcessed(state.iterations() * kUserSize);
}
BENCHMARK(BM_Edc);

} // namespace
