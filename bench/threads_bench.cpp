// Throughput of 1, 2, 4 and 8 threads, each on a device of its own: a
// 64-byte write and its read back per iteration. items_per_second counts
// export calls; the scaling is items_per_second against the 1-thread run.
#include "bench/bench_support.h"

namespace {

using namespace bench;

constexpr int DEVICES = 8;
constexpr DWORD LENGTH = 64;

template <typename Pair>
void Throughput(benchmark::State& state, Pair pair) {
    if (state.thread_index() == 0) PlugAndInit(DEVICES);  // the others wait at the loop's start
    const int id = state.thread_index();
    uint8_t buffer[LENGTH] = {7};
    int n = 0;
    for (auto _ : state) {
        if (!pair(id, buffer)) state.SkipWithError("loopback failed");
        if (id == 0 && ++n % 1024 == 0) qvsim::ClearTrace();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void Throughput_WriteRead(benchmark::State& state) {
    Throughput(state, [](int id, uint8_t* buffer) {
        return Multi_WriteData(id, 1, buffer, LENGTH, 1000) == (int32_t)LENGTH &&
               Multi_ReadData(id, 1, buffer, LENGTH, 1000) == (int32_t)LENGTH;
    });
}

void Throughput_WriteRead_bare(benchmark::State& state) {
    static const std::vector<std::string> pipes = [] {
        std::vector<std::string> names;
        for (int i = 0; i < DEVICES; ++i) names.push_back(PipePath(i, "PIPE01"));
        return names;
    }();
    Throughput(state, [](int id, uint8_t* buffer) {
        return BareTransfer(WRITE, pipes[id], buffer, LENGTH, 1000) == (int32_t)LENGTH &&
               BareTransfer(READ, pipes[id], buffer, LENGTH, 1000) == (int32_t)LENGTH;
    });
}

}  // namespace

BENCHMARK(Throughput_WriteRead)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Throughput_WriteRead_bare)->ThreadRange(1, DEVICES)->UseRealTime();

namespace {

// The library's own work alone, without the simulator's lock: an id that no
// device holds is looked up in a full table (all 127 nodes scanned) and
// refused without any platform call, so it has no bare twin.
void Throughput_UnknownId(benchmark::State& state) {
    if (state.thread_index() == 0) bench::PlugAndInit(127);
    uint8_t buffer[LENGTH];
    for (auto _ : state) {
        if (Multi_ReadData(1000, 1, buffer, LENGTH, 0) != -1) state.SkipWithError("unknown id accepted");
    }
    state.SetItemsProcessed(state.iterations());
}

// The benchmark loop itself, with nothing in it: the ceiling any per-thread
// throughput above is measured under.
void Throughput_EmptyLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Throughput_UnknownId)->ThreadRange(1, DEVICES)->UseRealTime();
BENCHMARK(Throughput_EmptyLoop)->ThreadRange(1, DEVICES)->UseRealTime();
