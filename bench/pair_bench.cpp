// Every pair of pairs.h as two Google benchmarks, the export and its twin
// (name ending in _bare), each with 1, 16 and 127 devices in the table:
// "Multi_Init/devices:16" beside "Multi_Init_bare/devices:16".
#include "bench/bench_support.h"

namespace bench {
namespace {

void Run(benchmark::State& state, const Pair* pair, int32_t (*call)()) {
    const int devices = (int)state.range(0);
    Aim(devices);
    Batches batches(state, devices, pair->batch(devices), pair->refill);
    for (auto _ : state) {
        if (call() != pair->expected) state.SkipWithError("the call did not give what it gives here");
        batches.Step();
    }
    batches.Finish();
}

void Register(const std::string& name, const Pair& pair, int32_t (*call)()) {
    benchmark::RegisterBenchmark(name.c_str(), Run, &pair, call)->ArgName("devices")->Arg(1)->Arg(16)->Arg(127);
}

}  // namespace

void RegisterPairs() {
    for (const Pair& pair : Pairs()) {
        Register(pair.name, pair, pair.library);
        Register(pair.name + "_bare", pair, pair.bare);
    }
}

}  // namespace bench
