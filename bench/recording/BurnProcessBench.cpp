// The whole `sorvan burn` process beside `dd bs=61440 conv=fdatasync`, in
// the same run: the burn of an image onto a virtual CD-R at unlimited speed
// against a plain copy of the image to a file of the same folder, flushed
// to the disk. Both read the same image (in the page cache after the first
// pair) and both end with their data on the disk, so the difference is what
// the burn adds: the library's reader and writer threads, the recorder's
// command handling, the disc file's layout and its commits.
//
// The two run in pairs, alternating which goes first; the counters are the
// medians over the pairs: wall seconds and CPU milliseconds per MB of each,
// and the median of the per-pair ratios (burn_over_dd, cpu_over_dd). The
// goals are burn_over_dd <= 1.15 and cpu_over_dd <= 1.3.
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
// runs. Not timed in CI: a real run writes two 700 MB files per pair.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool Smoke()
{
    const char* smoke = std::getenv("SORVAN_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1";
}

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    const uint64_t n = v && *v ? std::strtoull(v, nullptr, 10) : 0;
    return n ? n : fallback;
}

struct Scratch {
    std::string dir;
    std::string image;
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
        std::ofstream out(r.image, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        uint32_t x = 1;
        for (auto& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const uint64_t mb = EnvNumber("SORVAN_BENCH_BURN_MB", Smoke() ? 16 : 700);
        for (uint64_t i = 0; i < mb; ++i) {
            chunk[i % chunk.size()] ^= char(i); // no two megabytes alike
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
        return r;
    }();
    return s;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the child
};

// Runs argv to its end with standard output and error thrown away.
Run Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage {};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Tool()
{
    const char* tool = std::getenv("SORVAN");
    return tool && *tool ? tool : SORVAN_CLI;
}

Run Burn(const Scratch& s)
{
    const std::string disc = s.dir + "/disc.svd";
    std::error_code ec;
    fs::remove(disc, ec);
    // A blank 80-minute CD-R, made outside the timing.
    if (!Spawn({ Tool(), "vdisc", "new", "--media", "cd-r", "--capacity", "359847", disc }).ok)
        return {};
    Run r = Spawn({ Tool(), "burn", "-d", "virtual:" + disc + "?wspeed=0", "--image", s.image });
    fs::remove(disc, ec);
    return r;
}

Run Dd(const Scratch& s)
{
    const std::string copy = s.dir + "/dd.out";
    std::error_code ec;
    fs::remove(copy, ec);
    Run r = Spawn({ "dd", "if=" + s.image, "of=" + copy, "bs=61440", "conv=fdatasync", "status=none" });
    fs::remove(copy, ec);
    return r;
}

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
        Dd(s); // warms the page cache with the image
        std::vector<double> burnS, ddS, burnCpu, ddCpu, ratio, cpuRatio;
        for (uint64_t i = 0; i < pairs; ++i) {
            Run b, d;
            if (i % 2 == 0) {
                b = Burn(s);
                d = Dd(s);
            } else {
                d = Dd(s);
                b = Burn(s);
            }
            if (!b.ok || !d.ok) {
                state.SkipWithError(b.ok ? "dd failed" : "sorvan burn failed");
                return;
            }
            burnS.push_back(b.seconds);
            ddS.push_back(d.seconds);
            burnCpu.push_back(b.cpuSeconds * 1000 / mb);
            ddCpu.push_back(d.cpuSeconds * 1000 / mb);
            ratio.push_back(b.seconds / d.seconds);
            cpuRatio.push_back(b.cpuSeconds / d.cpuSeconds);
        }
        state.counters["burn_s"] = Median(burnS);
        state.counters["dd_s"] = Median(ddS);
        state.counters["burn_cpu_ms_per_MB"] = Median(burnCpu);
        state.counters["dd_cpu_ms_per_MB"] = Median(ddCpu);
        state.counters["burn_over_dd"] = Median(ratio);
        state.counters["cpu_over_dd"] = Median(cpuRatio);
    }
}
BENCHMARK(BM_BurnProcessBesideDd)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
