// Track-at-once burning of one image file onto a virtual CD-R, through the
// public interface.
//
//   BM_FastestSpeedWithoutUnderrun: burns the image at 52x, then at twice
//     the speed, and so on, until a burn ends in a buffer underrun (the
//     writer never waits for the reader) or the drive's unlimited speed is
//     reached. Counters: the fastest speed that burned (in x of 153.6 kB/s;
//     0 when even 52x underran, -1 when the unlimited drive did not) and the
//     CPU milliseconds per MB of the 52x burn.
//   BM_ReadImageAndWriteDiscBound: the same bytes read from the image and
//     written to the virtual disc with WRITE(10) commands sent straight to
//     the recorder: the cost of the two ends alone, for comparison.
//
// SORVAN_BENCH_BURN_MB sets the image size (default 700). Each burn at a
// fixed speed takes real time (700 MB at 52x is about 90 s): this is not run
// in CI.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

constexpr double kOneXKBps = 153.6; // 75 blocks of 2048 bytes per second

uint64_t ImageBytes()
{
    const char* mb = getenv("SORVAN_BENCH_BURN_MB");
    const uint64_t n = mb && *mb ? strtoull(mb, nullptr, 10) : 700;
    return (n ? n : 1) << 20;
}

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The image file, made once per process.
const std::string& ImageFile()
{
    static const std::string path = [] {
        const std::string p
            = (std::filesystem::temp_directory_path() / ("sorvan-burn-bench-" + std::to_string(getpid()) + ".iso")).string();
        std::ofstream out(p, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        uint32_t x = 1;
        for (auto& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        for (uint64_t done = 0; done < ImageBytes(); done += chunk.size())
            out.write(chunk.data(), std::streamsize(chunk.size()));
        std::atexit([] { std::remove(path.c_str()); });
        return p;
    }();
    return path;
}

int32_t Capacity() { return int32_t(ImageBytes() / 2048) + 10000; }

struct BurnResult {
    int32_t status;
    double seconds;
    double cpuSeconds;
};

// One burn of the image at a recorder speed in kB/s (0: unlimited).
BurnResult Burn(uint32_t kBps)
{
    sorvanvr::DriveKnobs knobs;
    knobs.writeSpeedKBps = kBps;
    auto drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
    drive->InsertBlank(sorvanvr::Profile::CdR, Capacity());
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
    void* handle = nullptr;
    char text[1024] = {};
    int32_t os = 0;
    ScsiFailureInfo failure;
    BurnResult result { Sorvan_CdvdBurnerGrabber_Create(&handle, text, sizeof text, &os, &failure, nullptr, 0, 0, 0, 0, 0, 0), 0, 0 };
    if (result.status == EN_SUCCESS) {
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        result.status
            = Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(handle, text, sizeof text, &os, &failure, ImageFile().c_str(), 0, 0, 0, 0, 0);
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.cpuSeconds = CpuSeconds() - cpu;
        Sorvan_Destroy(&handle);
    }
    ClearHostAdaptersForTesting();
    return result;
}

void BM_FastestSpeedWithoutUnderrun(benchmark::State& state)
{
    ImageFile();
    const double mb = double(ImageBytes()) / 1e6;
    for (auto _ : state) {
        double fastest = 0;
        double cpuAt52 = 0;
        for (uint32_t x = 52;; x *= 2) {
            const uint32_t kBps = x > 52 * 256 ? 0 : uint32_t(x * kOneXKBps);
            const BurnResult r = Burn(kBps);
            if (x == 52)
                cpuAt52 = r.cpuSeconds;
            state.counters[kBps ? std::to_string(x) + "x_MBps" : "unlimited_MBps"] = mb / r.seconds;
            if (r.status != EN_SUCCESS) {
                if (r.status != EN_BUFFER_UNDERRUN)
                    state.SkipWithError(("burn failed with status " + std::to_string(r.status)).c_str());
                break;
            }
            if (kBps == 0) {
                fastest = -1; // even the unlimited drive was fed in time
                break;
            }
            fastest = x;
        }
        state.counters["fastest_x_without_underrun"] = fastest;
        state.counters["cpu_ms_per_MB_at_52x"] = cpuAt52 * 1000 / mb;
    }
}
BENCHMARK(BM_FastestSpeedWithoutUnderrun)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReadImageAndWriteDiscBound(benchmark::State& state)
{
    ImageFile();
    const double mb = double(ImageBytes()) / 1e6;
    for (auto _ : state) {
        sorvanvr::VirtualDrive drive;
        drive.InsertBlank(sorvanvr::Profile::CdR, Capacity());
        // Track-at-once, Mode 1: the write parameters page after the
        // 8-byte mode parameter header.
        uint8_t page[8 + 52] = {};
        page[8] = 0x05;
        page[9] = 0x32;
        page[10] = 0x01;
        page[11] = 0x04;
        page[12] = 0x08;
        uint8_t select[10] = { 0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(sizeof page), 0 };
        drive.Execute(select, 10, sorvanvr::Direction::Out, page, sizeof page);
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        FILE* in = fopen(ImageFile().c_str(), "rb");
        std::vector<uint8_t> chunk(61440);
        uint32_t lba = 0;
        for (;;) {
            const size_t n = fread(chunk.data(), 1, chunk.size(), in);
            if (n < 2048)
                break;
            const uint16_t blocks = uint16_t(n / 2048);
            uint8_t cdb[10] = { 0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, uint8_t(blocks >> 8),
                uint8_t(blocks), 0 };
            const sorvanvr::Answer a = drive.Execute(cdb, 10, sorvanvr::Direction::Out, chunk.data(), uint32_t(blocks) * 2048);
            if (a.status != 0) {
                state.SkipWithError("WRITE failed");
                break;
            }
            lba += blocks;
        }
        fclose(in);
        uint8_t sync[10] = { 0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        drive.Execute(sync, 10, sorvanvr::Direction::None, nullptr, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["MBps"] = mb / seconds;
        state.counters["cpu_ms_per_MB"] = (CpuSeconds() - cpu) * 1000 / mb;
    }
}
BENCHMARK(BM_ReadImageAndWriteDiscBound)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
