// Cost of one command through the transport and the pass-through layer,
// completed at once and through the pending path (a thread per command),
// and of a full retry run of 5000 not-ready answers on the fake clock.

#include <benchmark/benchmark.h>

#include <memory>

#include "ScriptedDevice.h"
#include "platform/Clock.h"
#include "scsi/CSorvan_ScsiTransportASPI.h"
#include "passthrough/HostAdapterTable.h"
#include "passthrough/VirtualBackend.h"

using namespace sorvantest;

namespace {

void ExecuteRead(benchmark::State& state)
{
    auto device = std::make_shared<ScriptedDevice>(5, state.range(0) != 0);
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
    const UCHAR read10[10] = { 0x28, 0, 0, 0, 0, 0, 0, 0, 30, 0 };
    std::vector<UCHAR> buffer(61440);
    for (auto _ : state)
        transport.ExecuteCDB(read10, 10, buffer.data(), ULONG(buffer.size()), 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    ClearHostAdaptersForTesting();
}
BENCHMARK(ExecuteRead)->Arg(0)->Arg(1)->ArgName("pending");

void NotReadyRetryRun(benchmark::State& state)
{
    CSorvan_FakeClock clock;
    auto device = std::make_shared<ScriptedDevice>(5, false);
    SetHostAdaptersForTesting({ std::make_shared<CSorvan_VirtualBackend>(device) });
    CSorvan_ScsiTransportASPI transport(0, 0, 0, 0);
    const UCHAR testUnitReady[6] = {};
    for (auto _ : state) {
        device->SetScript([](uint32_t n) { return n < 5000 ? CheckCondition(2, 0x04, 0x08) : Good(); });
        transport.ExecuteCDB(testUnitReady, 6, nullptr, 0, 0);
    }
    ClearHostAdaptersForTesting();
}
BENCHMARK(NotReadyRetryRun)->Unit(benchmark::kMillisecond);

} // namespace
