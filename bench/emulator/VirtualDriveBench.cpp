// What a 61,440-byte WRITE(10) and READ(10) cost on the virtual recorder at
// unlimited speed, next to a plain memcpy and a plain file write of the same
// bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sorvanvr/VirtualDrive.h"

namespace {

constexpr uint32_t kBytes = 61440;
constexpr uint16_t kBlocks = kBytes / 2048;

std::vector<uint8_t> Cdb(uint8_t op, uint32_t lba, uint16_t blocks)
{
    return { op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, uint8_t(blocks >> 8), uint8_t(blocks), 0 };
}

// A formatted DVD+RW: any address can be written again and again.
std::unique_ptr<sorvanvr::VirtualDrive> FormattedDrive()
{
    auto d = std::make_unique<sorvanvr::VirtualDrive>();
    if (!d->InsertBlank(sorvanvr::Profile::DvdPlusRw, 65536))
        return nullptr;
    std::vector<uint8_t> tur(6, 0);
    d->Execute(tur.data(), 6, sorvanvr::Direction::None, nullptr, 0);
    std::vector<uint8_t> fmt = { 0x04, 0x11, 0, 0, 0, 0 };
    std::vector<uint8_t> list = { 0, 0x80, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x26 << 2, 0, 0, 0 };
    d->Execute(fmt.data(), 6, sorvanvr::Direction::Out, list.data(), uint32_t(list.size()));
    return d;
}

void BM_VirtualWrite10(benchmark::State& state)
{
    auto d = FormattedDrive();
    std::vector<uint8_t> data(kBytes, 0x5A);
    uint32_t lba = 0;
    for (auto _ : state) {
        auto cdb = Cdb(0x2A, lba, kBlocks);
        auto a = d->Execute(cdb.data(), 10, sorvanvr::Direction::Out, data.data(), kBytes);
        if (a.status != 0)
            state.SkipWithError("WRITE(10) failed");
        lba = (lba + kBlocks) % 65520;
        d->ClearLog();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_VirtualWrite10);

void BM_VirtualRead10(benchmark::State& state)
{
    auto d = FormattedDrive();
    std::vector<uint8_t> data(kBytes, 0x5A);
    for (uint32_t lba = 0; lba < 65520; lba += kBlocks) {
        auto cdb = Cdb(0x2A, lba, kBlocks);
        d->Execute(cdb.data(), 10, sorvanvr::Direction::Out, data.data(), kBytes);
    }
    d->ClearLog();
    uint32_t lba = 0;
    for (auto _ : state) {
        auto cdb = Cdb(0x28, lba, kBlocks);
        auto a = d->Execute(cdb.data(), 10, sorvanvr::Direction::In, data.data(), kBytes);
        if (a.status != 0)
            state.SkipWithError("READ(10) failed");
        benchmark::DoNotOptimize(data.data());
        lba = (lba + kBlocks) % 65520;
        d->ClearLog();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_VirtualRead10);

// Raw reads build sync, header, EDC and ECC for every sector: 26 sectors of
// 2352 bytes, the most a 61,440-byte transfer holds.
void BM_VirtualReadCdRaw(benchmark::State& state)
{
    auto d = std::make_unique<sorvanvr::VirtualDrive>();
    if (!d->InsertBlank(sorvanvr::Profile::CdR, 333000)) {
        state.SkipWithError("no disc");
        return;
    }
    std::vector<uint8_t> tur(6, 0);
    d->Execute(tur.data(), 6, sorvanvr::Direction::None, nullptr, 0);
    std::vector<uint8_t> data(kBytes, 0x5A);
    for (uint32_t lba = 0; lba < 3000; lba += kBlocks) {
        auto cdb = Cdb(0x2A, lba, kBlocks);
        d->Execute(cdb.data(), 10, sorvanvr::Direction::Out, data.data(), kBytes);
    }
    std::vector<uint8_t> raw(26 * 2352);
    uint32_t lba = 0;
    for (auto _ : state) {
        std::vector<uint8_t> cdb
            = { 0xBE, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 26, 0xF8, 0, 0 };
        auto a = d->Execute(cdb.data(), 12, sorvanvr::Direction::In, raw.data(), uint32_t(raw.size()));
        if (a.status != 0)
            state.SkipWithError("READ CD failed");
        lba = (lba + 26) % 2964;
        d->ClearLog();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}
BENCHMARK(BM_VirtualReadCdRaw);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(kBytes, 0x5A), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_FileWrite(benchmark::State& state)
{
    char path[] = "/tmp/sorvanvr-bench-XXXXXX";
    int fd = ::mkstemp(path);
    ::unlink(path);
    std::vector<uint8_t> data(kBytes, 0x5A);
    off_t at = 0;
    for (auto _ : state) {
        if (::pwrite(fd, data.data(), kBytes, at) != ssize_t(kBytes))
            state.SkipWithError("pwrite failed");
        at = (at + kBytes) % (off_t(65520) * 2048);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_FileWrite);

} // namespace
