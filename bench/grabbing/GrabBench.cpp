// A whole raw CD (2448-byte sectors, read mode 3) and a whole DVD (split
// into parts) grabbed from the virtual recorder through the public C API,
// each beside the recorder's own READ CD / READ(10) throughput over the same
// sectors measured in the same run. The discs are sparse (holes read as
// zero sectors, fully encoded on every read), so their size costs no disk.
//
// Counters: grab and drive sectors per second, their ratio (the target is
// at least 0.9), the ratio to the drive's reads plus writing the same bytes
// to a file (ratio_to_read_write: what the grab adds of its own), and the
// growth of the peak resident size during the grab (flat in the disc size:
// compare the two sizes of each benchmark).
//
// BM_GrabCdBesideDd and BM_GrabTrackBesideDd: the tool's `sorvan grab cd`
// (raw, 2448-byte sectors) and `sorvan grab track` (user data) of a
// 700 MiB Mode 1 CD, each as a process, alternating with `dd bs=1M
// conv=fdatasync` of the very bytes it wrote (its output, from the page
// cache, into a new file), in the temporary folder (TMPDIR; on disk, since
// both flush). Medians of the rounds (SORVAN_BENCH_ROUNDS, 3): wall and
// CPU seconds of each and their ratios (goals: grab cd <= 1.2x dd's wall,
// grab track <= 1.1x), the process's peak resident size, the load average,
// and the floor of the recorder itself: a bare READ CD loop of the same
// sectors in this process, as the grab issues it. SORVAN_BENCH_SMOKE=1: an
// 8 MiB disc, one round.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/SparseDisc.h"
#include "support/ProcessRun.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvanbench::SparseDisc;

using sorvanbench::Median;
using sorvanbench::Run;
using sorvanbench::Spawn;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Scratch {
    Scratch()
    {
        // Memory-backed when the system has it: the output disk is not what
        // is measured.
        std::error_code ec;
        const std::filesystem::path root
            = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string tmpl = (root / "sorvan-grab-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            dir = tmpl;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

// The recorder's own reads of the whole disc, as the grab issues them.
double DriveSectorsPerSecond(sorvanvr::VirtualDrive& drive, bool cd, int32_t blocks)
{
    std::vector<uint8_t> buffer(61440);
    const uint32_t chunk = cd ? 25 : 30;
    auto since = std::chrono::steady_clock::now();
    for (int32_t lba = 0; lba < blocks; lba += int32_t(chunk)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(chunk), blocks - lba)), a = uint32_t(lba);
        std::vector<uint8_t> cdb = cd
            ? std::vector<uint8_t> { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0xF8, 1,
                  0 }
            : std::vector<uint8_t> { 0x28, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0 };
        drive.Execute(cdb.data(), uint8_t(cdb.size()), sorvanvr::Direction::In, buffer.data(), uint32_t(buffer.size()));
    }
    return blocks / Seconds(since);
}

// The same reads, each chunk then written to a new file as the grab writes
// its image (2448 bytes a CD sector, 2048 a DVD sector): the bound for a grab
// that must also store what it reads, since here the recorder reads faster
// than a file in memory is written.
double DriveAndWriteSectorsPerSecond(sorvanvr::VirtualDrive& drive, bool cd, int32_t blocks, const std::string& path)
{
    std::vector<uint8_t> buffer(61440);
    const uint32_t chunk = cd ? 25 : 30;
    const size_t sectorInFile = cd ? 2448 : 2048;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    auto since = std::chrono::steady_clock::now();
    for (int32_t lba = 0; lba < blocks; lba += int32_t(chunk)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(chunk), blocks - lba)), a = uint32_t(lba);
        std::vector<uint8_t> cdb = cd
            ? std::vector<uint8_t> { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0xF8, 1,
                  0 }
            : std::vector<uint8_t> { 0x28, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0 };
        drive.Execute(cdb.data(), uint8_t(cdb.size()), sorvanvr::Direction::In, buffer.data(), uint32_t(buffer.size()));
        if (write(fd, buffer.data(), n * sectorInFile) != ssize_t(n * sectorInFile))
            break;
    }
    fsync(fd);
    const double rate = blocks / Seconds(since);
    close(fd);
    unlink(path.c_str());
    return rate;
}

void GrabDisc(benchmark::State& state, bool cd)
{
    const int32_t blocks = int32_t(state.range(0));
    Scratch scratch;
    if (!SparseDisc(scratch.Path("disc.svd"), cd ? sorvanvr::Profile::CdRom : sorvanvr::Profile::DvdRom, blocks)) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    auto drive = std::make_shared<sorvanvr::VirtualDrive>();
    std::string err;
    if (!drive->InsertDisc(scratch.Path("disc.svd"), &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
    void* handle = nullptr;
    char text[512] = {};
    int32_t os = 0;
    ScsiFailureInfo failure;
    if (Sorvan_CdvdBurnerGrabber_Create(&handle, text, sizeof text, &os, &failure, nullptr, 0, 0, 0, 0, 0, 1) != EN_SUCCESS) {
        state.SkipWithError(text);
        return;
    }
    double grab = 0, own = 0, ownWrite = 0;
    long growth = 0;
    for (auto _ : state) {
        const long before = PeakKiB();
        auto since = std::chrono::steady_clock::now();
        const std::string base = scratch.Path("image");
        const int32_t status = cd
            ? Sorvan_CdvdBurnerGrabber_GrabCD(handle, text, sizeof text, &os, &failure, base.c_str(), 3, 0, 0, 0, 0, 0)
            : Sorvan_CdvdBurnerGrabber_GrabDVD(handle, text, sizeof text, &os, &failure, base.c_str(), 1024, 0, 0, 0, 0);
        grab = blocks / Seconds(since);
        growth = PeakKiB() - before;
        if (status != EN_SUCCESS) {
            state.SkipWithError(text);
            break;
        }
        for (const auto& entry : std::filesystem::directory_iterator(scratch.dir))
            if (entry.path().filename().string().rfind("image.", 0) == 0)
                std::filesystem::remove(entry.path());
        own = DriveSectorsPerSecond(*drive, cd, blocks);
        ownWrite = DriveAndWriteSectorsPerSecond(*drive, cd, blocks, scratch.Path("bound.bin"));
    }
    Sorvan_Destroy(&handle);
    ClearHostAdaptersForTesting();
    state.counters["grab_sectors_per_s"] = grab;
    state.counters["drive_sectors_per_s"] = own;
    state.counters["ratio"] = own > 0 ? grab / own : 0;
    state.counters["read_write_sectors_per_s"] = ownWrite;
    state.counters["ratio_to_read_write"] = ownWrite > 0 ? grab / ownWrite : 0;
    state.counters["peak_growth_KiB"] = double(growth);
}

// The recorder's own READ CD of every sector, as the grab asks for it:
// raw with the 96 P-W bytes (25 a chunk), or user data (30 a chunk).
double BareReadCdSeconds(const std::string& disc, bool raw, int32_t blocks)
{
    sorvanvr::VirtualDrive drive;
    std::string err;
    if (!drive.InsertDisc(disc, &err))
        return 0;
    std::vector<uint8_t> buffer(61440);
    const int32_t chunk = raw ? 25 : 30;
    const auto since = std::chrono::steady_clock::now();
    for (int32_t lba = 0; lba < blocks; lba += chunk) {
        const uint32_t n = uint32_t(std::min(chunk, blocks - lba)), a = uint32_t(lba);
        const uint8_t cdb[12] = { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n),
            uint8_t(raw ? 0xF8 : 0x10), uint8_t(raw ? 1 : 0), 0 };
        drive.Execute(cdb, 12, sorvanvr::Direction::In, buffer.data(), uint32_t(buffer.size()));
    }
    return Seconds(since);
}

void GrabBesideDd(benchmark::State& state, bool raw)
{
    const bool smoke = std::getenv("SORVAN_BENCH_SMOKE") && std::string(std::getenv("SORVAN_BENCH_SMOKE")) == "1";
    const int32_t blocks = smoke ? 4096 : 358400;
    int rounds = smoke ? 1 : 3;
    if (const char* r = std::getenv("SORVAN_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(r));
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path() / "sorvan-grab-dd-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    const std::filesystem::path dir = tmpl;
    const std::string disc = (dir / "disc.svd").string();
    if (!SparseDisc(disc, sorvanvr::Profile::CdRom, blocks)) {
        std::filesystem::remove_all(dir, ec);
        state.SkipWithError("cannot make the disc");
        return;
    }
    const std::string output = (dir / (raw ? "image.xmf" : "track.iso")).string();
    const std::string copy = (dir / "dd.out").string();
    std::vector<double> grabWall, grabCpu, ddWall, ddCpu, floor;
    long grabPeak = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const Run grab = raw ? Spawn({ SORVAN_CLI, "grab", "cd", "-d", "virtual:" + disc, (dir / "image").string() })
                                 : Spawn({ SORVAN_CLI, "grab", "track", "1", "-d", "virtual:" + disc, "-o", output });
            if (grab.exitCode != 0) {
                state.SkipWithError(raw ? "sorvan grab cd failed" : "sorvan grab track failed");
                break;
            }
            const Run dd = Spawn({ "dd", "if=" + output, "of=" + copy, "bs=1M", "conv=fdatasync" });
            if (dd.exitCode != 0) {
                state.SkipWithError("dd is not there or failed");
                break;
            }
            grabWall.push_back(grab.seconds);
            grabCpu.push_back(grab.cpuSeconds);
            ddWall.push_back(dd.seconds);
            ddCpu.push_back(dd.cpuSeconds);
            grabPeak = std::max(grabPeak, grab.peakKiB);
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.path().filename() != "disc.svd")
                    std::filesystem::remove(entry.path(), ec);
            floor.push_back(BareReadCdSeconds(disc, raw, blocks));
        }
    }
    std::filesystem::remove_all(dir, ec);
    double load[3] = {};
    getloadavg(load, 3);
    const double wall = Median(grabWall), ddW = Median(ddWall), cpu = Median(grabCpu), ddC = Median(ddCpu);
    state.counters["sorvan_s"] = wall;
    state.counters["dd_fdatasync_s"] = ddW;
    state.counters["ratio_wall"] = ddW > 0 ? wall / ddW : 0;
    state.counters["sorvan_cpu_s"] = cpu;
    state.counters["dd_cpu_s"] = ddC;
    state.counters["ratio_cpu"] = ddC > 0 ? cpu / ddC : 0;
    state.counters["recorder_read_s"] = Median(floor);
    state.counters["sorvan_peak_MiB"] = grabPeak / 1024.0;
    state.counters["load_1min"] = load[0];
    std::printf("%s: sorvan %.2f s (CPU %.2f s), dd conv=fdatasync %.2f s (CPU %.2f s): %.2fx the wall, %.2fx the CPU; "
                "the recorder's bare READ CD loop %.2f s; load %.1f\n",
        raw ? "grab cd" : "grab track", wall, cpu, ddW, ddC, ddW > 0 ? wall / ddW : 0, ddC > 0 ? cpu / ddC : 0, Median(floor), load[0]);
}

void BM_GrabCdBesideDd(benchmark::State& state) { GrabBesideDd(state, true); }
void BM_GrabTrackBesideDd(benchmark::State& state) { GrabBesideDd(state, false); }

void BM_GrabRawCd(benchmark::State& state) { GrabDisc(state, true); }
void BM_GrabDvd(benchmark::State& state) { GrabDisc(state, false); }

// A tenth of a CD and a full 74-minute CD; a tenth of a DVD and a third.
BENCHMARK(BM_GrabRawCd)->Arg(33300)->Arg(333000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GrabCdBesideDd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GrabTrackBesideDd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GrabDvd)->Arg(229510)->Arg(765034)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
