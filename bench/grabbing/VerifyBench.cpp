// Verify of a whole 700 MB CD and a 4 GB DVD through the public C API
// (Sorvan_CdvdBurnerGrabber_VerifyTrack against an image file), beside the
// read bound of the same bytes measured in the same run: the recorder's own
// reads of the track in the chunks verify reads (READ CD user data on the
// CD, READ(10) on the DVD) and the image file read alongside. The disc and
// the image are sparse (zero sectors), so their size costs no disk and the
// recorder reads as fast as memory: the figure is what the comparison and
// the two digests (MD5, SHA-256) add of their own.
//
// A second pair runs the recorder at the read speed a drive reaches (CD
// 52x, 7,800 kB/s; DVD 16x, 22,160 kB/s) over 100 MB: there the drive is
// the bound, as on real hardware.
//
// Counters: verify and bound sectors per second and their ratio (the
// target is at least 0.9 of the bound).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/SparseDisc.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvanbench::SparseDisc;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Scratch {
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sorvan-verify-bench-XXXXXX").string();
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

// The bound: the recorder's reads of the track and the image's bytes, chunk
// by chunk, with nothing done with them.
double BoundSectorsPerSecond(sorvanvr::VirtualDrive& drive, bool cd, int32_t blocks, const std::string& image)
{
    std::vector<uint8_t> buffer(61440), source(61440);
    const uint32_t chunk = 30;
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    auto since = std::chrono::steady_clock::now();
    for (int32_t lba = 0; lba < blocks; lba += int32_t(chunk)) {
        const uint32_t n = uint32_t(std::min<int32_t>(int32_t(chunk), blocks - lba)), a = uint32_t(lba);
        std::vector<uint8_t> cdb = cd
            ? std::vector<uint8_t> { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0x10, 0,
                  0 }
            : std::vector<uint8_t> { 0x28, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0 };
        drive.Execute(cdb.data(), uint8_t(cdb.size()), sorvanvr::Direction::In, buffer.data(), uint32_t(buffer.size()));
        if (read(fd, source.data(), n * 2048) != ssize_t(n * 2048))
            break;
    }
    const double rate = blocks / Seconds(since);
    close(fd);
    return rate;
}

void VerifyDisc(benchmark::State& state, bool cd, uint32_t readKBps = 0)
{
    const int32_t blocks = int32_t(state.range(0));
    Scratch scratch;
    if (!SparseDisc(scratch.Path("disc.svd"), cd ? sorvanvr::Profile::CdRom : sorvanvr::Profile::DvdRom, blocks)) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    const std::string image = scratch.Path("image.iso");
    {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, off_t(blocks) * 2048) != 0) {
            state.SkipWithError("cannot make the image");
            return;
        }
        close(fd);
    }
    sorvanvr::DriveKnobs knobs;
    knobs.readSpeedKBps = readKBps;
    auto drive = std::make_shared<sorvanvr::VirtualDrive>(knobs);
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
    double verify = 0, bound = 0;
    for (auto _ : state) {
        SORVAN_VERIFY_RESULT result;
        auto since = std::chrono::steady_clock::now();
        const int32_t status = Sorvan_CdvdBurnerGrabber_VerifyTrack(handle, text, sizeof text, &os, &failure, 1, image.c_str(), 0, &result);
        verify = blocks / Seconds(since);
        if (status != EN_SUCCESS) {
            state.SkipWithError(text);
            break;
        }
        bound = BoundSectorsPerSecond(*drive, cd, blocks, image);
    }
    Sorvan_Destroy(&handle);
    ClearHostAdaptersForTesting();
    state.counters["verify_sectors_per_s"] = verify;
    state.counters["bound_sectors_per_s"] = bound;
    state.counters["verify_MB_per_s"] = verify * 2048 / 1e6;
    state.counters["ratio"] = bound > 0 ? verify / bound : 0;
}

void BM_VerifyCd(benchmark::State& state) { VerifyDisc(state, true); }
void BM_VerifyDvd(benchmark::State& state) { VerifyDisc(state, false); }
void BM_VerifyCdAtDriveSpeed(benchmark::State& state) { VerifyDisc(state, true, 7800); }
void BM_VerifyDvdAtDriveSpeed(benchmark::State& state) { VerifyDisc(state, false, 22160); }

// A 700 MB CD (80 minutes, 360,000 blocks) and a 4 GB DVD (2,097,152 blocks).
BENCHMARK(BM_VerifyCd)->Arg(360000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_VerifyDvd)->Arg(2097152)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// 100 MB at the speed of a drive.
BENCHMARK(BM_VerifyCdAtDriveSpeed)->Arg(51200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_VerifyDvdAtDriveSpeed)->Arg(51200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
