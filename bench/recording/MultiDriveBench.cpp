// One image burned at the recorder's rated speed (a CD-R at 40x) to 1, 2, 4
// and 8 virtual CD-Rs at once with `sorvan burn --drives`, beside the same
// burn to one drive alone (`-d`), in the same run: with the source read
// once and every drive writing at its own pace, N drives should take the
// wall time of one (the goal: at most 1.1 times), and the tool reports the
// bytes it read from the source, which should be the image's size.
//
// Counters (one run of each):
//   one_s                    one drive alone
//   two_over_one, four_over_one, eight_over_one   wall time beside one_s
//   source_read_over_size    bytes read from the source / image size (8 drives)
//
// Environment: SORVAN_BENCH_MULTI_MB image size in MB (default 48);
// SORVAN_BENCH_SMOKE=1: 2 MB. SORVAN: the tool (default: the one built).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string Tool()
{
    const char* tool = std::getenv("SORVAN");
    return tool && *tool ? tool : SORVAN_CLI;
}

// Runs the tool; its standard output, and the wall time in seconds.
double Run(const std::vector<std::string>& args, std::string* out)
{
    const fs::path output = fs::temp_directory_path() / ("sorvan-multi-bench-" + std::to_string(getpid()) + ".out");
    std::vector<char*> argv;
    std::vector<std::string> all { Tool() };
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(output);
    out->assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(output);
    return status == 0 ? seconds : -1;
}

void MultiDrive(benchmark::State& state)
{
    const char* smoke = std::getenv("SORVAN_BENCH_SMOKE");
    const char* mb = std::getenv("SORVAN_BENCH_MULTI_MB");
    const uint64_t size = (smoke && std::string(smoke) == "1" ? 2 : mb ? std::strtoull(mb, nullptr, 10) : 48) << 20;
    const fs::path dir = fs::temp_directory_path() / ("sorvan-multi-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream image(dir / "image.iso", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + i / 997);
        for (uint64_t done = 0; done < size; done += block.size())
            image.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), size - done)));
    }
    auto drives = [&](int count, int round) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "")
                + ("virtual:" + (dir / ("d" + std::to_string(round) + "-" + std::to_string(i) + ".vdisc")).string() + "?media=cd-r");
        return list;
    };
    const std::string image = (dir / "image.iso").string();
    for (auto _ : state) {
        std::string out;
        const double one = Run({ "burn", "-d", drives(1, 1), "--image", image }, &out);
        double ratio[3] = {};
        double readOverSize = 0;
        const int counts[3] = { 2, 4, 8 };
        for (int k = 0; k < 3; ++k) {
            ratio[k] = Run({ "burn", "--json", "--drives", drives(counts[k], counts[k]), "--image", image }, &out) / one;
            const size_t at = out.find("\"sourceBytesRead\": ");
            if (at != std::string::npos)
                readOverSize = double(std::strtoull(out.c_str() + at + 19, nullptr, 10)) / double(size);
        }
        state.counters["one_s"] = one;
        state.counters["two_over_one"] = ratio[0];
        state.counters["four_over_one"] = ratio[1];
        state.counters["eight_over_one"] = ratio[2];
        state.counters["source_read_over_size"] = readOverSize;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".vdisc")
                fs::remove(entry.path());
    }
    fs::remove_all(dir);
}

BENCHMARK(MultiDrive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
