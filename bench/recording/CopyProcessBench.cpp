// `sorvan copy` beside the same copy made as two commands (`sorvan grab cd`
// then `sorvan burn --image BASE.xmd`) and beside the bound of its bytes:
// the grabbed image's data file (every sector of the disc with its
// sub-channel) read once and written once to a file, flushed (dd
// conv=fdatasync), in the same run. The source is a virtual CD-R of a data
// track and an audio track burned from a cue sheet; every burn goes to a
// fresh virtual CD-R at unlimited speed in the same folder.
//
// Counters are medians over the rounds:
//   copy_s, two_commands_s, bound_s    wall-clock seconds of each way
//   copy_over_bound                    what the copy costs beside the bound
//   two_commands_over_copy             the two commands beside the copy
//   copy_cpu_s                         the copy process's CPU
//
// Environment:
//   SORVAN_BENCH_COPY_MB  data of the source disc in MB (default 300)
//   SORVAN_BENCH_ROUNDS   rounds (default 3)
//   SORVAN_BENCH_DIR      folder of the discs and images (default: the
//                         temporary folder; a disk folder is better)
//   SORVAN                the sorvan tool (default: the one built beside)
// With SORVAN_BENCH_SMOKE=1 the source holds 8 MB and one round runs.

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

using sorvanbench::EnvNumber;
using sorvanbench::Median;
using sorvanbench::Run;
using sorvanbench::Smoke;
using sorvanbench::Spawn;
using sorvanbench::Tool;

void WritePattern(const fs::path& path, uint64_t bytes, uint32_t seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    uint32_t x = seed * 2654435761u + 1;
    for (uint64_t done = 0; done < bytes;) {
        for (char& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const uint64_t n = std::min<uint64_t>(chunk.size(), bytes - done);
        out.write(chunk.data(), std::streamsize(n));
        done += n;
    }
}

std::string Device(const fs::path& disc) { return "virtual:" + disc.string() + "?media=cd-r&wspeed=unlimited"; }

void BM_CopyBesideGrabAndBurnAndTheBound(benchmark::State& state)
{
    const long megabytes = Smoke() ? 8 : EnvNumber("SORVAN_BENCH_COPY_MB", 300);
    const long rounds = Smoke() ? 1 : EnvNumber("SORVAN_BENCH_ROUNDS", 3);
    const char* base = std::getenv("SORVAN_BENCH_DIR");
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "%s/sorvan-copy-bench-XXXXXX", base && *base ? base : fs::temp_directory_path().c_str());
    if (!mkdtemp(pattern)) {
        state.SkipWithError("cannot make the bench folder");
        return;
    }
    const fs::path dir = pattern;
    // The source: data and 60 seconds of audio, burned from a cue sheet.
    const uint64_t dataSectors = uint64_t(megabytes) * 1024 * 1024 / 2048;
    WritePattern(dir / "data.bin", dataSectors * 2048, 1);
    WritePattern(dir / "audio.bin", 4500ull * 2352, 2);
    std::ofstream(dir / "source.cue") << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                         "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
    const fs::path source = dir / "source.svd";
    if (!Spawn({ Tool(), "burn", "-d", Device(source), "--cue", (dir / "source.cue").string() }).ok) {
        state.SkipWithError("the source could not be burned");
        return;
    }
    const fs::path work = dir / "work";
    fs::create_directory(work);
    const fs::path previous = fs::current_path();
    std::vector<double> copy, two, bound, copyCpu;
    for (auto _ : state) {
        for (long round = 0; round < rounds; ++round) {
            std::error_code ignored;
            fs::remove(dir / "copy.svd", ignored);
            fs::remove(dir / "two.svd", ignored);
            fs::remove(dir / "bound.bin", ignored);
            fs::current_path(work);
            const Run c = Spawn({ Tool(), "copy", "-d", Device(source), "-d", Device(dir / "copy.svd") });
            fs::current_path(previous);
            const Run g = Spawn({ Tool(), "grab", "cd", "-d", Device(source), (dir / "image").string() });
            const Run b = Spawn({ Tool(), "burn", "-d", Device(dir / "two.svd"), "--image", (dir / "image.xmd").string() });
            const Run d = Spawn({ "dd", "if=" + (dir / "image.xmf").string(), "of=" + (dir / "bound.bin").string(), "bs=1M",
                "conv=fdatasync", "status=none" });
            if (!c.ok || !g.ok || !b.ok || !d.ok) {
                state.SkipWithError("a run failed");
                break;
            }
            copy.push_back(c.seconds);
            copyCpu.push_back(c.cpuSeconds);
            two.push_back(g.seconds + b.seconds);
            bound.push_back(d.seconds);
        }
    }
    state.counters["copy_s"] = Median(copy);
    state.counters["two_commands_s"] = Median(two);
    state.counters["bound_s"] = Median(bound);
    state.counters["copy_cpu_s"] = Median(copyCpu);
    state.counters["copy_over_bound"] = Median(bound) > 0 ? Median(copy) / Median(bound) : 0;
    state.counters["two_commands_over_copy"] = Median(copy) > 0 ? Median(two) / Median(copy) : 0;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_CopyBesideGrabAndBurnAndTheBound)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
