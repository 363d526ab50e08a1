// Thread throughput on a platform that scales: the same core as the library,
// linked against the stub platform (stub_platform.cpp), whose calls complete
// at once without locks. 1, 2, 4 and 8 threads, each on a device of its own.
// items_per_second counts export calls over all threads; the scaling is
// items_per_second against the 1-thread run. Each benchmark has a bare twin
// (name ending in _bare) that makes the same platform call sequence directly.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "io/driver_interface.h"
#include "quelvix.h"
#include "bench/bare_sequence.h"
#include "bench/scaling/stub_platform.h"

namespace {

using namespace bench;

constexpr int DEVICES = 8;
constexpr DWORD LENGTH = 64;
constexpr DWORD TIMEOUT_MS = 1000;

// The paths the bare twins open, prepared once outside the timed loops.
std::vector<std::string> devicePaths;
std::vector<std::string> pipePaths;  // "<device>\PIPE01"

// --- the benchmarks ---------------------------------------------------------

// Runs `calls` (which makes `callsPerIteration` export calls on the thread's
// own device) in every thread; reports calls and the thread's allocations.
template <typename Calls>
void Throughput(benchmark::State& state, int callsPerIteration, Calls calls) {
    const int id = state.thread_index();
    uint8_t buffer[LENGTH] = {7};
    const long allocationsBefore = stub::ThreadAllocations();
    for (auto _ : state) {
        if (!calls(id, buffer)) {
            state.SkipWithError("a call failed");
            break;
        }
    }
    const double made = (double)state.iterations() * callsPerIteration;
    state.SetItemsProcessed((int64_t)made);
    state.counters["allocs_per_call"] = benchmark::Counter(
        made > 0 ? (double)(stub::ThreadAllocations() - allocationsBefore) / made : 0,
        benchmark::Counter::kAvgThreads);
}

void Scaling_WriteRead(benchmark::State& state) {
    Throughput(state, 2, [](int id, uint8_t* buffer) {
        return Multi_WriteData(id, 1, buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH &&
               Multi_ReadData(id, 1, buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH;
    });
}

void Scaling_WriteRead_bare(benchmark::State& state) {
    Throughput(state, 2, [](int id, uint8_t* buffer) {
        return BareTransfer(WRITE, pipePaths[id], buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH &&
               BareTransfer(READ, pipePaths[id], buffer, LENGTH, TIMEOUT_MS) == (int32_t)LENGTH;
    });
}

void Scaling_Vender_Read(benchmark::State& state) {
    Throughput(state, 1, [](int id, uint8_t* buffer) { return Multi_Vender_Read(id, buffer) == 0; });
}

void Scaling_Vender_Read_bare(benchmark::State& state) {
    Throughput(state, 1, [](int id, uint8_t* buffer) {
        return BareVendor(devicePaths[id], quelvix::IOCTL_VENDOR_IN, 0, quelvix::VREQ_READ, buffer, 1) == 0;
    });
}

}  // namespace

BENCHMARK(Scaling_WriteRead)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_WriteRead_bare)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_Vender_Read)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Scaling_Vender_Read_bare)->ThreadRange(1, DEVICES)->UseRealTime();

// The devices are listed once, before any benchmark thread starts: every
// thread then only reads the device table, as the library's rules allow.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    stub::SetDevices(DEVICES);
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0 || count != DEVICES) {
        fprintf(stderr, "scaling bench: Multi_Init did not list %d devices\n", DEVICES);
        return 1;
    }
    for (int i = 0; i < DEVICES; ++i) {
        if (ids[i] != i) {
            fprintf(stderr, "scaling bench: device %d got id %d\n", i, ids[i]);
            return 1;
        }
        devicePaths.push_back(stub::DevicePath(i));
        pipePaths.push_back(devicePaths.back() + "\\PIPE01");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
