// A raw (bin/cue) export of a 700 MB CD beside `dd bs=1M` of the same
// bytes (the exported bin copied to a new file) and beside the cooked (ISO)
// export of the same disc, the three alternating in the same run: the raw
// export synthesises sync, header, EDC and ECC for every sector, the cooked
// one copies user data, dd only copies. The goal is a raw export within 1.5
// times dd; the medians' ratios are the counters "raw_over_dd" and
// "raw_over_cooked" of the raw row. The drive's READ CD alone, user data
// against whole raw sectors, is measured too.
//
// The disc is generated: a CD-ROM of 341,828 Mode 1 sectors whose user
// data is a cheap pattern (20,000 sectors when SORVAN_BENCH_SMOKE=1, so
// that a smoke run stays short), its slots written directly, so that the
// drive builds every sector's EDC and ECC when it is read (the raw row's
// argument 0). Argument 1 exports the same data pressed from an ISO image,
// whose sectors the recorder encoded once when it pressed them. Files go to
// SORVAN_BENCH_DIR, else to /dev/shm when there is one, so that the bench
// measures the recorder, not the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/ProcessRun.h"
#include "sorvanvr/CdSector.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvanbench::Median;
using sorvanbench::Run;
using sorvanbench::Spawn;

namespace fs = std::filesystem;

int32_t DiscBlocks()
{
    const char* smoke = std::getenv("SORVAN_BENCH_SMOKE");
    return smoke && std::string(smoke) == "1" ? 20000 : 341828;
}

// SORVAN_BENCH_DIR, else /dev/shm when there is one, else the temporary
// folder.
std::string BenchFolder()
{
    const char* chosen = std::getenv("SORVAN_BENCH_DIR");
    if (chosen && *chosen)
        return chosen;
    return fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
}

struct Disc {
    std::string dir;
    std::string path;
    int32_t blocks = 0;
    double cookedSeconds = 0; // the last cooked export, for the ratio
    ~Disc()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

Disc& TheDisc()
{
    static Disc d = [] {
        Disc disc;
        std::string base = BenchFolder();
        std::string tmpl = base + "/sorvan-rawexport-XXXXXX";
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        if (!::mkdtemp(b.data()))
            return disc;
        disc.dir = b.data();
        disc.path = disc.dir + "/disc.svd";
        disc.blocks = DiscBlocks();
        sorvanvr::DiscLayout layout;
        layout.profile = sorvanvr::Profile::CdRom;
        layout.capacity = disc.blocks;
        layout.status = sorvanvr::DiscStatus::Complete;
        layout.appendable = false;
        sorvanvr::SessionRecord s;
        s.closed = true;
        s.leadOut = disc.blocks;
        layout.sessions.push_back(s);
        sorvanvr::TrackRecord t;
        t.modeFixed = true;
        t.pregapStart = -150;
        t.start = 0;
        t.end = t.fixedEnd = disc.blocks;
        t.status = sorvanvr::TrackStatus::Complete;
        layout.tracks.push_back(t);
        std::string error;
        auto f = sorvanvr::DiscFile::Create(disc.path, layout, &error, sorvanvr::DiscFile::FirstCommit::Deferred);
        if (!f)
            return disc;
        const int32_t chunk = 256;
        std::vector<uint8_t> slots(size_t(chunk) * 2352);
        for (int32_t lba = 0; lba < disc.blocks; lba += chunk) {
            int32_t n = std::min(chunk, disc.blocks - lba);
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* slot = slots.data() + size_t(i) * 2352;
                std::memset(slot, 0, 2352);
                sorvanvr::cd::WriteSyncAndHeader(lba + i, 1, slot);
                for (int k = 0; k < 2048; k += 4) {
                    uint32_t v = uint32_t(lba + i) * 2654435761u + uint32_t(k);
                    std::memcpy(slot + 16 + k, &v, 4);
                }
            }
            f->writeSlots(lba, uint32_t(n), slots.data());
        }
        f->commit(layout);
        return disc;
    }();
    return d;
}

// The same user data pressed from an ISO image.
Disc& ThePressedDisc()
{
    static Disc d = [] {
        Disc disc;
        std::string base = BenchFolder();
        std::string tmpl = base + "/sorvan-rawexport-XXXXXX";
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        if (!::mkdtemp(b.data()))
            return disc;
        disc.dir = b.data();
        disc.blocks = DiscBlocks();
        const std::string iso = disc.dir + "/pressed.iso";
        {
            std::ofstream out(iso, std::ios::binary);
            std::vector<uint8_t> block(2048);
            for (int32_t lba = 0; lba < disc.blocks; ++lba) {
                for (int k = 0; k < 2048; k += 4) {
                    uint32_t v = uint32_t(lba) * 2654435761u + uint32_t(k);
                    std::memcpy(block.data() + k, &v, 4);
                }
                out.write(reinterpret_cast<const char*>(block.data()), 2048);
            }
        }
        std::string error;
        if (sorvanvr::ImportIso(iso, sorvanvr::Profile::CdRom, disc.dir + "/disc.svd", &error))
            disc.path = disc.dir + "/disc.svd";
        fs::remove(iso);
        return disc;
    }();
    return d;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_CookedIsoExport(benchmark::State& state)
{
    Disc& d = TheDisc();
    if (d.path.empty()) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    const std::string iso = d.dir + "/out.iso";
    for (auto _ : state) {
        auto from = std::chrono::steady_clock::now();
        std::string error;
        if (!sorvanvr::ExportIso(d.path, iso, &error))
            state.SkipWithError(error.c_str());
        d.cookedSeconds = Seconds(from);
        state.PauseTiming();
        fs::remove(iso);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * d.blocks * 2048);
    state.counters["sectors"] = d.blocks;
}
BENCHMARK(BM_CookedIsoExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawBinCueExport(benchmark::State& state)
{
    Disc& d = state.range(0) ? ThePressedDisc() : TheDisc();
    if (d.path.empty()) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    const std::string cue = d.dir + "/out.cue";
    const std::string bin = d.dir + "/out.bin";
    const std::string copy = d.dir + "/dd.bin";
    std::vector<double> raw, dd, cooked;
    for (auto _ : state) {
        auto from = std::chrono::steady_clock::now();
        std::string error;
        if (!sorvanvr::ExportCue(d.path, cue, &error))
            state.SkipWithError(error.c_str());
        raw.push_back(Seconds(from));
        state.PauseTiming();
        // dd of the same bytes, from a file in the page cache as the disc
        // file is, right beside the export.
        const Run copyRun = Spawn({ "dd", "if=" + bin, "of=" + copy, "bs=1M", "status=none" });
        const double copied = copyRun.ok ? copyRun.seconds : -1;
        if (copied < 0)
            state.SkipWithError("dd failed");
        dd.push_back(copied);
        fs::remove(copy);
        fs::remove(cue);
        fs::remove(bin);
        // The cooked export measured again right beside them.
        auto started = std::chrono::steady_clock::now();
        std::string e2;
        sorvanvr::ExportIso(d.path, d.dir + "/out.iso", &e2);
        cooked.push_back(Seconds(started));
        fs::remove(d.dir + "/out.iso");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * d.blocks * 2352);
    state.counters["sectors"] = d.blocks;
    state.counters["raw_ms"] = Median(raw) * 1000;
    state.counters["dd_ms"] = Median(dd) * 1000;
    state.counters["raw_over_dd"] = Median(dd) > 0 ? Median(raw) / Median(dd) : 0;
    state.counters["goal_raw_over_dd"] = 1.5;
    state.counters["raw_over_cooked"] = Median(cooked) > 0 ? Median(raw) / Median(cooked) : 0;
}
BENCHMARK(BM_RawBinCueExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// READ CD of the whole disc in commands of 448 sectors, no files written:
// the drive's own cost. Argument 0x10 selects user data only, 0xF8 the whole
// raw sector; the user-data row reports its time over the raw row's,
// measured right beside it ("user_over_raw").
double ReadAll(Disc& d, uint8_t selection, std::vector<uint8_t>& buf)
{
    sorvanvr::VirtualDrive drive;
    std::string error;
    if (!drive.InsertDisc(d.path, &error, sorvanvr::DiscFile::Access::ReadOnly))
        return -1;
    const uint8_t tur[6] = {};
    drive.Execute(tur, 6, sorvanvr::Direction::None, nullptr, 0);
    auto from = std::chrono::steady_clock::now();
    const int32_t per = 448;
    for (int32_t lba = 0; lba < d.blocks; lba += per) {
        uint32_t n = uint32_t(std::min(per, d.blocks - lba));
        uint32_t a = uint32_t(lba);
        const uint8_t cdb[12] = { 0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(n >> 16),
            uint8_t(n >> 8), uint8_t(n), selection, 0, 0 };
        auto answer = drive.Execute(cdb, 12, sorvanvr::Direction::In, buf.data(), uint32_t(buf.size()));
        if (answer.status != 0)
            return -1;
    }
    return Seconds(from);
}

void BM_DriveReadCd(benchmark::State& state)
{
    Disc& d = TheDisc();
    if (d.path.empty()) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    const uint8_t selection = uint8_t(state.range(0));
    std::vector<uint8_t> buf(size_t(448) * 2352);
    double mine = 0, raw = 0;
    for (auto _ : state) {
        double s = ReadAll(d, selection, buf);
        if (s < 0) {
            state.SkipWithError("READ CD failed");
            return;
        }
        mine += s;
        state.PauseTiming();
        raw += ReadAll(d, 0xF8, buf);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * d.blocks * (selection == 0x10 ? 2048 : 2352));
    state.counters["sectors"] = d.blocks;
    if (selection != 0xF8)
        state.counters["user_over_raw"] = raw > 0 ? mine / raw : 0;
}
BENCHMARK(BM_DriveReadCd)->Arg(0x10)->Arg(0xF8)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
