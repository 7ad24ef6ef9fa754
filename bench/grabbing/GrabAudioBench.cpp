// sorvan grab audio of a 74-minute audio CD (333,000 sectors) from the
// virtual recorder, beside one raw read of the same sectors (the recorder's
// READ CD of 2352-byte audio sectors, 26 at a time) measured in the same
// run. The grab reads every sector twice, compares the reads, computes the
// checksums and writes the wave files: its time over the raw read's is
// what all of that costs (ratio; two reads alone make it 2); beside it the
// tool's own single read of the track into a wave file (grab track). The disc is
// sparse (holes read as silence), so its size costs no disk; the files go
// to memory when /dev/shm is there.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ProcessRun.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/VirtualDrive.h"

namespace {

using sorvanbench::Spawn;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool SparseAudioDisc(const std::string& path, int32_t blocks)
{
    sorvanvr::DiscLayout d;
    d.profile = sorvanvr::Profile::CdRom;
    d.capacity = blocks;
    d.status = sorvanvr::DiscStatus::Complete;
    d.appendable = false;
    sorvanvr::SessionRecord s;
    s.closed = true;
    s.leadOut = blocks;
    d.sessions.push_back(s);
    sorvanvr::TrackRecord t;
    t.mode = sorvanvr::TrackMode::Audio;
    t.control = 0;
    t.modeFixed = true;
    t.pregapStart = -150;
    t.end = t.fixedEnd = blocks;
    t.status = sorvanvr::TrackStatus::Complete;
    d.tracks.push_back(t);
    std::string err;
    return sorvanvr::DiscFile::Create(path, d, &err) != nullptr;
}

void BM_GrabAudio(benchmark::State& state)
{
    const int32_t blocks = int32_t(state.range(0));
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string tmpl = (root / "sorvan-grab-audio-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    const std::filesystem::path dir = tmpl;
    const std::string disc = (dir / "audio.svd").string();
    if (!SparseAudioDisc(disc, blocks)) {
        state.SkipWithError("cannot make the disc");
        return;
    }
    double grab = 0, raw = 0, once = 0;
    for (auto _ : state) {
        auto since = std::chrono::steady_clock::now();
        const int code = Spawn({ SORVAN_CLI, "grab", "audio", "-d", "virtual:" + disc, dir.string() }).exitCode;
        grab = Seconds(since);
        if (code != 0) {
            state.SkipWithError("sorvan grab audio failed");
            break;
        }
        std::filesystem::remove(dir / "01.wav", ec);
        // The tool's single read of the track into a wave file.
        since = std::chrono::steady_clock::now();
        if (Spawn({ SORVAN_CLI, "grab", "track", "1", "-d", "virtual:" + disc, "-o", (dir / "once.wav").string() }).exitCode != 0) {
            state.SkipWithError("sorvan grab track failed");
            break;
        }
        once = Seconds(since);
        std::filesystem::remove(dir / "once.wav", ec);

        sorvanvr::VirtualDrive drive;
        std::string err;
        if (!drive.InsertDisc(disc, &err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        std::vector<uint8_t> buffer(26 * 2352);
        since = std::chrono::steady_clock::now();
        for (int32_t lba = 0; lba < blocks; lba += 26) {
            const uint32_t n = uint32_t(std::min(26, blocks - lba)), a = uint32_t(lba);
            const uint8_t cdb[12]
                = { 0xBE, 0x04, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, 0, uint8_t(n), 0x10, 0, 0 };
            drive.Execute(cdb, 12, sorvanvr::Direction::In, buffer.data(), uint32_t(buffer.size()));
        }
        raw = Seconds(since);
    }
    std::filesystem::remove_all(dir, ec);
    state.counters["grab_audio_s"] = grab;
    state.counters["raw_read_s"] = raw;
    state.counters["ratio"] = raw > 0 ? grab / raw : 0;
    state.counters["grab_track_s"] = once;
    state.counters["ratio_to_grab_track"] = once > 0 ? grab / once : 0;
    state.counters["grab_x_speed"] = grab > 0 ? blocks / 75.0 / grab : 0;
}

// A tenth of a 74-minute CD and the whole of one.
BENCHMARK(BM_GrabAudio)->Arg(33300)->Arg(333000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
