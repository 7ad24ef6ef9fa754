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
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"
#include "sorvan.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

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

bool SparseDisc(const std::string& path, sorvanvr::Profile media, int32_t blocks)
{
    sorvanvr::DiscLayout d;
    d.profile = media;
    d.capacity = blocks;
    d.status = sorvanvr::DiscStatus::Complete;
    d.appendable = false;
    sorvanvr::SessionRecord s;
    s.closed = true;
    s.leadOut = blocks;
    d.sessions.push_back(s);
    sorvanvr::TrackRecord t;
    t.mode = sorvanvr::TrackMode::Mode1;
    t.modeFixed = true;
    t.pregapStart = media == sorvanvr::Profile::CdRom ? -150 : 0;
    t.end = t.fixedEnd = blocks;
    t.status = sorvanvr::TrackStatus::Complete;
    d.tracks.push_back(t);
    std::string err;
    return sorvanvr::DiscFile::Create(path, d, &err) != nullptr;
}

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

void BM_GrabRawCd(benchmark::State& state) { GrabDisc(state, true); }
void BM_GrabDvd(benchmark::State& state) { GrabDisc(state, false); }

// A tenth of a CD and a full 74-minute CD; a tenth of a DVD and a third.
BENCHMARK(BM_GrabRawCd)->Arg(33300)->Arg(333000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GrabDvd)->Arg(229510)->Arg(765034)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
