// Reading a chain of many disk links the way the recorder does (61,440 bytes
// per read) against reading the same files with plain read(2). The
// "chain_over_read" counter is the chain's time over that of plain reads of
// the same files, interleaved with it in the same process (1.0 = no cost).

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "streams/CSorvan_DiskFile.h"
#include "streams/CSorvan_FileChain.h"
#include "streams/CSorvan_UnLockedDiskFile.h"

namespace {

constexpr size_t ReadSize = 61440;
constexpr int FileCount = 256;
constexpr size_t FileSize = 256 * 1024 + 1000; // not a multiple of the read size

struct Corpus {
    Corpus()
    {
        char l__Template[] = "/tmp/sorvan-bench-XXXXXX";
        Root = mkdtemp(l__Template);
        std::vector<char> l__Data(FileSize);
        for (size_t i = 0; i < FileSize; ++i)
            l__Data[i] = static_cast<char>(i * 31);
        for (int i = 0; i < FileCount; ++i) {
            Paths.push_back(Root + "/f" + std::to_string(i));
            std::ofstream(Paths.back(), std::ios::binary).write(l__Data.data(), l__Data.size());
        }
    }
    ~Corpus()
    {
        std::error_code l__Ignored;
        std::filesystem::remove_all(Root, l__Ignored);
    }
    std::string Root;
    std::vector<std::string> Paths;
};

Corpus& TheCorpus()
{
    static Corpus c;
    return c;
}

// The same bytes with read(2): each file opened, read in 61,440-byte pieces
// (the last short) and closed.
double PlainPass(std::vector<char>& p__Buffer)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& p : TheCorpus().Paths) {
        const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        while (read(fd, p__Buffer.data(), ReadSize) > 0) { }
        close(fd);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PlainRead(benchmark::State& state)
{
    std::vector<char> l__Buffer(ReadSize);
    for (auto _ : state) {
        PlainPass(l__Buffer);
        benchmark::DoNotOptimize(l__Buffer.data());
    }
    const double l__Bytes = static_cast<double>(state.iterations()) * FileCount * FileSize;
    state.SetBytesProcessed(static_cast<int64_t>(l__Bytes));
}

template <typename Link> void ChainBenchmark(benchmark::State& state)
{
    std::vector<std::unique_ptr<Link>> l__Links;
    CSorvan_FileChain l__Chain;
    for (const std::string& p : TheCorpus().Paths) {
        l__Links.push_back(std::make_unique<Link>(p.c_str(), FileSize));
        l__Chain.AddChainTail(l__Links.back().get());
    }
    ULONGLONG l__Total = 0;
    l__Chain.GetSizeInUCHARs(&l__Total);
    std::vector<UCHAR> l__Buffer(ReadSize);
    std::vector<char> l__PlainBuffer(ReadSize);

    double l__ChainSeconds = 0, l__PlainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        l__Chain.SeekToBegin();
        for (ULONGLONG l__Done = 0; l__Done < l__Total; l__Done += ReadSize)
            l__Chain.Read(std::min<ULONGLONG>(ReadSize, l__Total - l__Done), l__Buffer.data());
        benchmark::DoNotOptimize(l__Buffer.data());
        l__ChainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The plain pass runs interleaved, under the same cache conditions,
        // and outside the measured time.
        state.PauseTiming();
        l__PlainSeconds += PlainPass(l__PlainBuffer);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l__Total));
    state.counters["chain_over_read"] = l__PlainSeconds > 0 ? l__ChainSeconds / l__PlainSeconds : 0;
    state.counters["links"] = FileCount;
}

void BM_ChainOfDiskLinks(benchmark::State& state) { ChainBenchmark<CSorvan_DiskFile>(state); }
void BM_ChainOfUnLockedDiskLinks(benchmark::State& state) { ChainBenchmark<CSorvan_UnLockedDiskFile>(state); }

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainOfDiskLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainOfUnLockedDiskLinks)->Unit(benchmark::kMillisecond);
