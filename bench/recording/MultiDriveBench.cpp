// One image burned at the recorder's rated speed to several drives at once,
// each case beside one drive alone burning the same image in the same run:
// CD-Rs at 40x (2, 4 and 8 with `sorvan burn --drives`, beside `sorvan burn
// -d`) and DVD+Rs at 16x (4 the same way); one drive through the fan-out
// (which the tool leaves to -d) is burned in this process through the
// public interface, beside the same drive burned from the file. The runs
// alternate, one alone and N, the order swapped every round, and each
// case's ratio is the median of its rounds. With the source read once and
// every drive writing at its own pace, N drives should take the wall time
// of one (the goal: at most 1.1 times); every fan-out burn also reports the
// bytes it read from the source, which should be the image's size.
//
// Counters:
//   cd_one_s, dvd_one_s        one drive alone (sorvan burn -d), median
//   cdN_over_one, dvdN_over_one  N drives' wall time beside one alone
//   source_read_over_size      the largest bytes read / image size of all
//                              fan-out burns (1: read once)
//   load_before, load_after    the machine's 1-minute load average
//
// The discs are files of the virtual recorder: in /dev/shm when it can be
// written, so that what is measured is the burn and not a disk shared with
// everything else the machine does (the recorder commits a disc's state
// every few megabytes with fdatasync); SORVAN_BENCH_MULTI_DIR puts them
// elsewhere. SORVAN_BENCH_MULTI_MB: the CD image in MB (default 48; the
// DVD image is 2.5 times as large); SORVAN_BENCH_MULTI_ROUNDS: rounds
// (default 3, a few minutes); SORVAN_BENCH_SMOKE=1: 2 MB, one round.
// SORVAN: the tool (default: the one built).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessRun.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/VirtualDrive.h"

extern char** environ;

namespace {

using sorvanbench::Median;

namespace fs = std::filesystem;

constexpr uint32_t kDvdPlusR16xKBps = 22160; // the medium's rating: 16 x 1385 kB/s

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Tool()
{
    const char* tool = std::getenv("SORVAN");
    return tool && *tool ? tool : SORVAN_CLI;
}

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

fs::path DiscDirectory()
{
    const char* dir = std::getenv("SORVAN_BENCH_MULTI_DIR");
    if (dir && *dir)
        return dir;
    if (access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// Runs the tool; its standard output, and the wall time in seconds (-1
// when it failed).
double Run(const std::vector<std::string>& args, const fs::path& dir, std::string* out)
{
    const fs::path output = dir / "tool.out";
    std::vector<std::string> all { Tool() };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    const double seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(output);
    out->assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(output);
    return status == 0 ? seconds : -1;
}

struct Burns {
    fs::path dir;
    std::string cdImage, dvdImage;
    uint64_t cdBytes = 0, dvdBytes = 0;
    int serial = 0;      // names every disc anew: each burn gets blanks
    double mostRead = 0; // the largest bytes read / size of a fan-out
    std::string failure; // the first burn that failed

    std::string NextDisc() { return (dir / ("disc-" + std::to_string(++serial) + ".vdisc")).string(); }
    void Clean()
    {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".vdisc")
                fs::remove(entry.path());
    }
    void Fail(const std::string& what)
    {
        if (failure.empty())
            failure = what;
    }

    // `sorvan burn` to `drives` new blank discs (-d for one, --drives for
    // more); the wall time.
    double WithTool(bool dvd, int drives)
    {
        std::string list;
        for (int i = 0; i < drives; ++i)
            list += (i ? "," : "") + ("virtual:" + NextDisc() + (dvd ? "?media=dvd+r&wspeed=22160" : "?media=cd-r"));
        const std::string& image = dvd ? dvdImage : cdImage;
        std::string out;
        const double seconds = drives == 1 ? Run({ "burn", "-d", list, "--image", image }, dir, &out)
                                           : Run({ "burn", "--json", "--drives", list, "--image", image }, dir, &out);
        if (seconds < 0)
            Fail("sorvan burn to " + std::to_string(drives) + (dvd ? " DVD+Rs" : " CD-Rs") + " failed");
        const size_t at = out.find("\"sourceBytesRead\": ");
        if (drives > 1 && at != std::string::npos)
            mostRead = std::max(mostRead, double(std::strtoull(out.c_str() + at + 19, nullptr, 10)) / double(dvd ? dvdBytes : cdBytes));
        Clean();
        return seconds;
    }

    // One drive burned in this process, from the image file or through a
    // fan-out of one consumer, and its session closed, as the tool does;
    // the wall time from opening the drive to its release.
    double InProcess(bool dvd, bool fanOut)
    {
        sorvanvr::DriveKnobs knobs;
        knobs.readSpeedKBps = 0;
        if (dvd)
            knobs.writeSpeedKBps = kDvdPlusR16xKBps;
        auto drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
        std::string error;
        if (!drive->InsertDisc(NextDisc(), dvd ? sorvanvr::Profile::DvdPlusR : sorvanvr::Profile::CdR, 0, &error)) {
            Fail("no blank disc: " + error);
            return -1;
        }
        SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(drive) });
        const std::string& image = dvd ? dvdImage : cdImage;
        char text[512] = {};
        int32_t osError = 0;
        ScsiFailureInfo failure {};
        const auto start = Clock::now();
        void* handle = nullptr;
        int32_t status = Sorvan_CdvdBurnerGrabber_Create(&handle, text, sizeof text, &osError, &failure, nullptr, 0, 0, 0, 0, 0, 0);
        void* source = nullptr;
        if (status == EN_SUCCESS && fanOut) {
            status = Sorvan_FanOut_CreateFromFile(&source, text, sizeof text, &osError, image.c_str(), 1, 0);
            if (status == EN_SUCCESS)
                status = Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(
                    handle, text, sizeof text, &osError, &failure, source, 0, 0, 0, 0, 0, 0);
        } else if (status == EN_SUCCESS) {
            status
                = Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(handle, text, sizeof text, &osError, &failure, image.c_str(), 0, 0, 0, 0, 0);
        }
        if (status == EN_SUCCESS)
            status = Sorvan_CdvdBurnerGrabber_CloseSessionEx(handle, text, sizeof text, &osError, &failure, 1);
        if (handle)
            Sorvan_Destroy(&handle);
        const double seconds = Seconds(start);
        if (source) {
            uint32_t high = 0;
            const uint32_t low = Sorvan_FanOut_GetSourceSizeRead(source, &high);
            mostRead = std::max(mostRead, double((uint64_t(high) << 32) | low) / double(dvd ? dvdBytes : cdBytes));
            Sorvan_Destroy(&source);
        }
        ClearHostAdaptersForTesting();
        drive.reset();
        Clean();
        if (status != EN_SUCCESS) {
            Fail(std::string("the burn in this process failed: ") + text);
            return -1;
        }
        return seconds;
    }
};

void WriteImage(const fs::path& path, uint64_t size)
{
    std::ofstream image(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t x = 7;
    for (char& c : block) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    for (uint64_t done = 0; done < size; done += block.size())
        image.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), size - done)));
}

void MultiDrive(benchmark::State& state)
{
    const char* smoke = std::getenv("SORVAN_BENCH_SMOKE");
    const bool isSmoke = smoke && std::string(smoke) == "1";
    const char* mb = std::getenv("SORVAN_BENCH_MULTI_MB");
    const char* roundsText = std::getenv("SORVAN_BENCH_MULTI_ROUNDS");
    const uint64_t cdMB = isSmoke ? 2 : mb && *mb ? std::max<uint64_t>(1, std::strtoull(mb, nullptr, 10)) : 48;
    const int rounds = isSmoke ? 1 : roundsText && *roundsText ? std::max(1, std::atoi(roundsText)) : 3;

    Burns burns;
    burns.dir = DiscDirectory() / ("sorvan-multi-bench-" + std::to_string(getpid()));
    fs::create_directories(burns.dir);
    burns.cdBytes = cdMB << 20;
    burns.dvdBytes = cdMB * 5 / 2 << 20;
    burns.cdImage = (burns.dir / "cd.iso").string();
    burns.dvdImage = (burns.dir / "dvd.iso").string();
    WriteImage(burns.cdImage, burns.cdBytes);
    WriteImage(burns.dvdImage, burns.dvdBytes);
    std::fprintf(stderr, "multi_drive_bench: discs and images in %s, %llu MB to CD-Rs at 40x, %llu MB to DVD+Rs at 16x, %d rounds\n",
        burns.dir.c_str(), static_cast<unsigned long long>(cdMB), static_cast<unsigned long long>(cdMB * 5 / 2), rounds);

    struct Case {
        const char* counter;
        bool dvd;
        int drives;
        std::vector<double> one, many;
    };
    std::vector<Case> cases { { "cd1_over_one", false, 1, {}, {} }, { "cd2_over_one", false, 2, {}, {} },
        { "cd4_over_one", false, 4, {}, {} }, { "cd8_over_one", false, 8, {}, {} }, { "dvd1_over_one", true, 1, {}, {} },
        { "dvd4_over_one", true, 4, {}, {} } };
    std::vector<double> cdOne, dvdOne;
    const double loadBefore = LoadAverage();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (Case& c : cases) {
                // One alone and N, the first of the two swapped each round.
                double one = 0, many = 0;
                for (int k = 0; k < 2; ++k) {
                    const bool alone = (k == 0) == (round % 2 == 0);
                    double& seconds = alone ? one : many;
                    if (c.drives == 1)
                        seconds = burns.InProcess(c.dvd, !alone);
                    else
                        seconds = burns.WithTool(c.dvd, alone ? 1 : c.drives);
                }
                if (one <= 0 || many <= 0)
                    continue;
                c.one.push_back(one);
                c.many.push_back(many);
                if (c.drives > 1)
                    (c.dvd ? dvdOne : cdOne).push_back(one);
                std::fprintf(stderr, "round %d: %d %s: %.2f s, one alone %.2f s, %.3fx\n", round + 1, c.drives, c.dvd ? "DVD+R" : "CD-R",
                    many, one, many / one);
            }
        }
    }
    if (!burns.failure.empty())
        state.SkipWithError(burns.failure.c_str());
    for (const Case& c : cases) {
        std::vector<double> ratios;
        for (size_t i = 0; i < c.one.size(); ++i)
            ratios.push_back(c.many[i] / c.one[i]);
        state.counters[c.counter] = Median(ratios);
    }
    state.counters["cd_one_s"] = Median(cdOne);
    state.counters["dvd_one_s"] = Median(dvdOne);
    state.counters["source_read_over_size"] = burns.mostRead;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = LoadAverage();
    fs::remove_all(burns.dir);
}

BENCHMARK(MultiDrive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
