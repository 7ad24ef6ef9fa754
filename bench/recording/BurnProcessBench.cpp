// The whole `sorvan burn` process beside `dd bs=61440 conv=fdatasync`, in
// the same run: the burn of an image onto a virtual CD-R at unlimited speed
// against a plain copy of the image to a file of the same folder, flushed
// to the disk. Both read the same image (in the page cache after the first
// pair) and both end with their data on the disk, so the difference is what
// the burn adds: the library's reader and writer threads, the recorder's
// command handling, the disc file's layout and its commits.
//
// Each pair runs, alternating which goes first:
//   - the burn and dd of the image;
//   - the burn and dd of a tiny image (2 MB): their fixed cost. A burn's
//     fixed cost is mostly the transport's one wait of 100 ms: the recorder,
//     like a real drive, answers the first command after the medium is
//     loaded with a unit attention (06/28/00), which the transport retries
//     after 100 ms;
//   - fifo_copy (built beside this bench) of the image through the write
//     cache's rules alone, no library and no recorder: a reader thread
//     filling 61,440-byte buffers of a pool, polling every 4 ms when none is
//     free, a writer that waits for the pool to fill; once with the default
//     cache's 1,092 buffers (64 MB) and once with 64 (3.75 MB). Each buffer
//     of the deep pool has left the processor's caches by the time it is
//     written, and each is touched for the first time while the pool fills.
//
// Counters are medians over the pairs:
//   burn_s, dd_s, burn_cpu_ms_per_MB, dd_cpu_ms_per_MB
//   burn_over_dd, cpu_over_dd     the whole-process ratios (per pair); the
//                                 goals are <= 1.15 and <= 1.3
//   burn_fixed_s, burn_fixed_cpu_ms, dd_fixed_s   the tiny image's runs
//   burn_over_dd_marginal, cpu_over_dd_marginal   the ratios of what the
//                                 image costs beyond the tiny one:
//                                 (burn - tiny burn) / (dd - tiny dd)
//   burn_over_dd_without_retry    (burn_s - 0.1) / dd_s: the ratio the one
//                                 100 ms retry leaves
//   fifo64_cpu_over_dd, fifo4_cpu_over_dd   the copy through the deep and
//                                 the shallow pool, CPU beside dd's
//   deep_cache_cpu_ms_per_MB      fifo64's CPU minus fifo4's, per MB: what
//                                 the 64 MB cache itself costs per byte
//   cpu_over_fifo64               the burn's CPU beside fifo64's: what the
//                                 library and the recorder add to the rules
//
// Environment:
//   SORVAN_BENCH_BURN_MB  image size in MB (default 700)
//   SORVAN_BENCH_PAIRS    pairs of runs (default 5)
//   SORVAN_BENCH_DIR      folder of the image, the disc file and dd's copy
//                         (default: the temporary folder; choose a disk
//                         folder, since both flush to the disk)
//   SORVAN                the sorvan tool to run (default: the one built
//                         beside this bench)
// With SORVAN_BENCH_SMOKE=1 (a brief run) the image is 16 MB and one pair
// runs. Not timed in CI: a real run writes four 700 MB files per pair.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProcessRun.h"

namespace {

namespace fs = std::filesystem;

using sorvanbench::Median;
using sorvanbench::Run;
using sorvanbench::Smoke;
using sorvanbench::Spawn;
using sorvanbench::Tool;

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    const uint64_t n = v && *v ? std::strtoull(v, nullptr, 10) : 0;
    return n ? n : fallback;
}

struct Scratch {
    std::string dir;
    std::string image;
    std::string tinyImage;
    ~Scratch()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

const Scratch& TheScratch()
{
    static const Scratch s = [] {
        Scratch r;
        const char* base = std::getenv("SORVAN_BENCH_DIR");
        std::string tmpl = (base && *base ? fs::path(base) : fs::temp_directory_path()) / "sorvan-burnproc-XXXXXX";
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        if (!::mkdtemp(b.data()))
            return r;
        r.dir = b.data();
        r.image = r.dir + "/image.iso";
        r.tinyImage = r.dir + "/tiny.iso";
        std::vector<char> chunk(1 << 20);
        uint32_t x = 1;
        for (auto& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const auto make = [&](const std::string& path, uint64_t mb) {
            std::ofstream out(path, std::ios::binary);
            for (uint64_t i = 0; i < mb; ++i) {
                chunk[i % chunk.size()] ^= char(i); // no two megabytes alike
                out.write(chunk.data(), std::streamsize(chunk.size()));
            }
        };
        make(r.image, EnvNumber("SORVAN_BENCH_BURN_MB", Smoke() ? 16 : 700));
        make(r.tinyImage, 2);
        return r;
    }();
    return s;
}

Run Burn(const Scratch& s, const std::string& image)
{
    const std::string disc = s.dir + "/disc.svd";
    std::error_code ec;
    fs::remove(disc, ec);
    // A blank 80-minute CD-R, made outside the timing.
    if (!Spawn({ Tool(), "vdisc", "new", "--media", "cd-r", "--capacity", "359847", disc }).ok)
        return {};
    Run r = Spawn({ Tool(), "burn", "-d", "virtual:" + disc + "?wspeed=0", "--image", image });
    fs::remove(disc, ec);
    return r;
}

Run Dd(const Scratch& s, const std::string& image)
{
    const std::string copy = s.dir + "/dd.out";
    std::error_code ec;
    fs::remove(copy, ec);
    Run r = Spawn({ "dd", "if=" + image, "of=" + copy, "bs=61440", "conv=fdatasync", "status=none" });
    fs::remove(copy, ec);
    return r;
}

// The copy through a pool of `objects` buffers of 61,440 bytes.
Run Fifo(const Scratch& s, int objects)
{
    const std::string copy = s.dir + "/fifo.out";
    std::error_code ec;
    fs::remove(copy, ec);
    Run r = Spawn({ FIFO_COPY, s.image, copy, std::to_string(objects) });
    fs::remove(copy, ec);
    return r;
}

constexpr int DefaultCacheObjects = 1092; // 64 MB in 61,440-byte objects
constexpr int ShallowCacheObjects = 64;
constexpr double RetrySeconds = 0.1; // the transport's wait before a retry

void BM_BurnProcessBesideDd(benchmark::State& state)
{
    const Scratch& s = TheScratch();
    if (s.dir.empty()) {
        state.SkipWithError("cannot make the scratch folder");
        return;
    }
    const double mb = double(fs::file_size(s.image)) / 1e6;
    const uint64_t pairs = EnvNumber("SORVAN_BENCH_PAIRS", Smoke() ? 1 : 5);
    for (auto _ : state) {
        Dd(s, s.image); // warms the page cache with the images
        Dd(s, s.tinyImage);
        std::vector<double> burnS, ddS, burnCpu, ddCpu, ratio, cpuRatio;
        std::vector<double> fixedS, fixedCpu, ddFixedS, marginal, cpuMarginal, withoutRetry;
        std::vector<double> deepRatio, shallowRatio, deepCost, overDeep;
        for (uint64_t i = 0; i < pairs; ++i) {
            Run b, d, bt, dt, deep, shallow;
            if (i % 2 == 0) {
                b = Burn(s, s.image);
                d = Dd(s, s.image);
                bt = Burn(s, s.tinyImage);
                dt = Dd(s, s.tinyImage);
                deep = Fifo(s, DefaultCacheObjects);
                shallow = Fifo(s, ShallowCacheObjects);
            } else {
                shallow = Fifo(s, ShallowCacheObjects);
                deep = Fifo(s, DefaultCacheObjects);
                dt = Dd(s, s.tinyImage);
                bt = Burn(s, s.tinyImage);
                d = Dd(s, s.image);
                b = Burn(s, s.image);
            }
            if (!b.ok || !bt.ok) {
                state.SkipWithError("sorvan burn failed");
                return;
            }
            if (!d.ok || !dt.ok) {
                state.SkipWithError("dd failed");
                return;
            }
            if (!deep.ok || !shallow.ok) {
                state.SkipWithError("fifo_copy failed");
                return;
            }
            burnS.push_back(b.seconds);
            ddS.push_back(d.seconds);
            burnCpu.push_back(b.cpuSeconds * 1000 / mb);
            ddCpu.push_back(d.cpuSeconds * 1000 / mb);
            ratio.push_back(b.seconds / d.seconds);
            cpuRatio.push_back(b.cpuSeconds / d.cpuSeconds);

            fixedS.push_back(bt.seconds);
            fixedCpu.push_back(bt.cpuSeconds * 1000);
            ddFixedS.push_back(dt.seconds);
            marginal.push_back((b.seconds - bt.seconds) / (d.seconds - dt.seconds));
            cpuMarginal.push_back((b.cpuSeconds - bt.cpuSeconds) / (d.cpuSeconds - dt.cpuSeconds));
            withoutRetry.push_back((b.seconds - RetrySeconds) / d.seconds);

            deepRatio.push_back(deep.cpuSeconds / d.cpuSeconds);
            shallowRatio.push_back(shallow.cpuSeconds / d.cpuSeconds);
            deepCost.push_back((deep.cpuSeconds - shallow.cpuSeconds) * 1000 / mb);
            overDeep.push_back(b.cpuSeconds / deep.cpuSeconds);
        }
        state.counters["burn_s"] = Median(burnS);
        state.counters["dd_s"] = Median(ddS);
        state.counters["burn_cpu_ms_per_MB"] = Median(burnCpu);
        state.counters["dd_cpu_ms_per_MB"] = Median(ddCpu);
        state.counters["burn_over_dd"] = Median(ratio);
        state.counters["cpu_over_dd"] = Median(cpuRatio);
        state.counters["burn_fixed_s"] = Median(fixedS);
        state.counters["burn_fixed_cpu_ms"] = Median(fixedCpu);
        state.counters["dd_fixed_s"] = Median(ddFixedS);
        state.counters["burn_over_dd_marginal"] = Median(marginal);
        state.counters["cpu_over_dd_marginal"] = Median(cpuMarginal);
        state.counters["burn_over_dd_without_retry"] = Median(withoutRetry);
        state.counters["fifo64_cpu_over_dd"] = Median(deepRatio);
        state.counters["fifo4_cpu_over_dd"] = Median(shallowRatio);
        state.counters["deep_cache_cpu_ms_per_MB"] = Median(deepCost);
        state.counters["cpu_over_fifo64"] = Median(overDeep);
    }
}
BENCHMARK(BM_BurnProcessBesideDd)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
