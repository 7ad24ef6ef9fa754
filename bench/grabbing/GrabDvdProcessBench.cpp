// The whole `sorvan grab dvd` process (a 4 GiB DVD-ROM into parts of
// 1 GiB, each part flushed) beside `dd bs=1M conv=fdatasync` of the same
// bytes into one file, in the same run, the two alternating round after
// round. dd reads the disc file's sector store, where the pressed image's
// bytes lie end to end; `dd bs=61440` (the grab's transfer size, one READ
// per 30 sectors) is run beside them for reference.
//
// Counters are medians over the rounds:
//   grab_s, dd_s, dd_61440_s     wall-clock seconds
//   grab_over_dd                 the grab beside dd bs=1M (goal: 1.1 at most)
//   grab_over_dd_61440           the grab beside dd bs=61440
//   grab_cpu_s, dd_cpu_s         CPU of the two processes
//
// Environment:
//   SORVAN_BENCH_DVD_MB   data of the disc in MiB (default 4096)
//   SORVAN_BENCH_ROUNDS   rounds (default 5)
//   SORVAN_BENCH_DIR      folder of the disc and the images (default: the
//                         temporary folder; a disk folder measures the
//                         flushes, a memory one only the copies)
//   SORVAN                the sorvan tool (default: the one built beside)
// With SORVAN_BENCH_SMOKE=1 the disc holds 64 MiB and one round runs. The
// folder needs room for the disc and two copies of its data.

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
#include "sorvanvr/DiscFile.h"

namespace {

namespace fs = std::filesystem;

using sorvanbench::EnvNumber;
using sorvanbench::Median;
using sorvanbench::Run;
using sorvanbench::Smoke;
using sorvanbench::Spawn;
using sorvanbench::Tool;

// Bytes that neither compress nor read as holes.
bool WritePattern(const fs::path& path, uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    uint32_t x = 2654435761u;
    for (uint64_t done = 0; done < bytes && out;) {
        for (char& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const uint64_t n = std::min<uint64_t>(chunk.size(), bytes - done);
        out.write(chunk.data(), std::streamsize(n));
        done += n;
    }
    return bool(out);
}

void RemoveOutputs(const fs::path& dir)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("image.", 0) == 0 || name.rfind("dd.", 0) == 0)
            fs::remove(entry.path(), ignored);
    }
}

void BM_GrabDvdBesideDd(benchmark::State& state)
{
    const long mebibytes = Smoke() ? 64 : EnvNumber("SORVAN_BENCH_DVD_MB", 4096);
    const long rounds = Smoke() ? 1 : EnvNumber("SORVAN_BENCH_ROUNDS", 5);
    const char* base = std::getenv("SORVAN_BENCH_DIR");
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "%s/sorvan-grabdvd-bench-XXXXXX", base && *base ? base : fs::temp_directory_path().c_str());
    if (!mkdtemp(pattern)) {
        state.SkipWithError("cannot make the bench folder");
        return;
    }
    const fs::path dir = pattern;
    const fs::path disc = dir / "disc.svd";
    const uint64_t bytes = uint64_t(mebibytes) << 20;
    bool made = WritePattern(dir / "source.iso", bytes);
    made = made && Spawn({ Tool(), "vdisc", "new", "--media", "dvd-rom", "--from", (dir / "source.iso").string(), disc.string() }).ok;
    std::error_code ignored;
    fs::remove(dir / "source.iso", ignored);
    if (!made) {
        state.SkipWithError("the disc could not be made");
        fs::remove_all(dir, ignored);
        return;
    }
    // A pressed disc's sectors follow the header of its file, in order.
    const std::string skip = "skip=" + std::to_string(sorvanvr::DiscFile::kHeaderSize);
    const std::string device = "virtual:" + disc.string();
    std::vector<double> grab, dd, dd61440, grabCpu, ddCpu;
    for (auto _ : state) {
        for (long round = 0; round < rounds; ++round) {
            RemoveOutputs(dir);
            const Run g = Spawn(
                { Tool(), "-q", "grab", "dvd", "-d", device, "--split", "1024", (dir / "image").string() }, (dir / "grab.err").string());
            RemoveOutputs(dir);
            const Run d = Spawn({ "dd", "if=" + disc.string(), "of=" + (dir / "dd.out").string(), "bs=1M", "iflag=skip_bytes,count_bytes",
                skip, "count=" + std::to_string(bytes), "conv=fdatasync", "status=none" });
            RemoveOutputs(dir);
            const Run s = Spawn({ "dd", "if=" + disc.string(), "of=" + (dir / "dd.out").string(), "bs=61440",
                "iflag=skip_bytes,count_bytes", skip, "count=" + std::to_string(bytes), "conv=fdatasync", "status=none" });
            if (!g.ok || !d.ok || !s.ok) {
                // The grab's own sentence says why (a full disk, most often).
                std::ifstream text(dir / "grab.err");
                std::string line, last;
                while (std::getline(text, line))
                    if (!line.empty())
                        last = line;
                const std::string why = !g.ok ? "the grab failed: " + last : "dd failed";
                state.SkipWithError(why.c_str());
                break;
            }
            grab.push_back(g.seconds);
            grabCpu.push_back(g.cpuSeconds);
            dd.push_back(d.seconds);
            ddCpu.push_back(d.cpuSeconds);
            dd61440.push_back(s.seconds);
        }
    }
    RemoveOutputs(dir);
    fs::remove_all(dir, ignored);
    state.counters["MiB"] = double(mebibytes);
    state.counters["grab_s"] = Median(grab);
    state.counters["dd_s"] = Median(dd);
    state.counters["dd_61440_s"] = Median(dd61440);
    state.counters["grab_over_dd"] = Median(dd) > 0 ? Median(grab) / Median(dd) : 0;
    state.counters["grab_over_dd_61440"] = Median(dd61440) > 0 ? Median(grab) / Median(dd61440) : 0;
    state.counters["goal_grab_over_dd"] = 1.1;
    state.counters["grab_cpu_s"] = Median(grabCpu);
    state.counters["dd_cpu_s"] = Median(ddCpu);
}
BENCHMARK(BM_GrabDvdBesideDd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
