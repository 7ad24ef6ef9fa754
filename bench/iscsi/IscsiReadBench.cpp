// READ(10) of 32 blocks over loopback from tgt's CD/DVD target: through the
// whole stack (transport, pass-through layer, iSCSI adapter) and, in the
// same run, a plain libiscsi loop on a connection of its own. The Sorvan
// figure carries its share of the plain loop's blocks/s (target: 0.9 or
// more).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}

#include "TgtTarget.h"
#include "core/CSorvan_Exception.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"

namespace {

constexpr int kBlocks = 32;
constexpr int kUnitBlocks = 16384; // 32 MiB

struct Target {
    iscsitest::TgtTarget tgt;
    std::string url;
    bool up = false;

    Target()
    {
        if (!iscsitest::TgtTarget::Installed() || !tgt.Start())
            return;
        std::string image = tgt.Directory() + "/unit.iso";
        if (iscsitest::RunProgram({ "/usr/bin/truncate", "-s", std::to_string(kUnitBlocks * 2048), image }) != 0)
            return;
        url = tgt.AddCdTarget(1, "iqn.2026-12.org.sorvan.bench:rom", image);
        setenv("SORVAN_DEVICES", url.c_str(), 1);
        up = true;
    }
};

Target& TheTarget()
{
    static Target target;
    return target;
}

double g_plainBlocksPerSecond = 0;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void PlainLibiscsi(benchmark::State& state)
{
    Target& target = TheTarget();
    if (!target.up) {
        state.SkipWithError("tgt is not installed or did not start");
        return;
    }
    iscsi_context* context = iscsi_create_context("iqn.2026-12.org.sorvan:bench");
    iscsi_url* url = iscsi_parse_full_url(context, target.url.c_str());
    iscsi_set_targetname(context, url->target);
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    if (iscsi_full_connect_sync(context, url->portal, url->lun) != 0) {
        state.SkipWithError(iscsi_get_error(context));
        iscsi_destroy_url(url);
        iscsi_destroy_context(context);
        return;
    }
    int lun = url->lun;
    iscsi_destroy_url(url);
    std::vector<unsigned char> buffer(kBlocks * 2048);
    uint32_t lba = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scsi_task* task = iscsi_read10_sync(context, lun, lba, kBlocks * 2048, 2048, 0, 0, 0, 0, 0);
        if (!task || task->status != SCSI_STATUS_GOOD) {
            state.SkipWithError("READ(10) failed");
            if (task)
                scsi_free_scsi_task(task);
            break;
        }
        memcpy(buffer.data(), task->datain.data, std::min<size_t>(buffer.size(), task->datain.size));
        scsi_free_scsi_task(task);
        lba = (lba + kBlocks) % kUnitBlocks;
    }
    const double elapsed = Seconds(start);
    iscsi_destroy_context(context);
    if (elapsed > 0)
        g_plainBlocksPerSecond = double(state.iterations() * kBlocks) / elapsed;
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations() * kBlocks), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(buffer.data());
}

void SorvanStack(benchmark::State& state)
{
    Target& target = TheTarget();
    if (!target.up) {
        state.SkipWithError("tgt is not installed or did not start");
        return;
    }
    std::unique_ptr<CSorvan_ScsiTransportASPI> transport;
    try {
        transport = std::make_unique<CSorvan_ScsiTransportASPI>(0, 0, 0, 0);
    } catch (CSorvan_Exception* e) {
        CSorvan_Exception::Discard(e);
        state.SkipWithError("the iSCSI drive did not open");
        return;
    }
    std::vector<unsigned char> buffer(kBlocks * 2048);
    uint32_t lba = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const UCHAR cdb[10] = { 0x28, 0, UCHAR(lba >> 24), UCHAR(lba >> 16), UCHAR(lba >> 8), UCHAR(lba), 0, 0, kBlocks, 0 };
        try {
            transport->ExecuteCDB(cdb, 10, buffer.data(), ULONG(buffer.size()), 0);
        } catch (CSorvan_Exception* e) {
            CSorvan_Exception::Discard(e);
            state.SkipWithError("READ(10) failed");
            break;
        }
        lba = (lba + kBlocks) % kUnitBlocks;
    }
    const double elapsed = Seconds(start);
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations() * kBlocks), benchmark::Counter::kIsRate);
    if (elapsed > 0 && g_plainBlocksPerSecond > 0)
        state.counters["share_of_plain"] = double(state.iterations() * kBlocks) / elapsed / g_plainBlocksPerSecond;
    benchmark::DoNotOptimize(buffer.data());
}

} // namespace

BENCHMARK(PlainLibiscsi)->MinTime(1.0)->UseRealTime();
BENCHMARK(SorvanStack)->MinTime(1.0)->UseRealTime();
