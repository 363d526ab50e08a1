// The benchmark runner: the export pairs (pair_bench.cpp) are registered
// before the flags are read, the other benchmarks register themselves.
#include "bench/bench_support.h"

namespace bench {

void RegisterPairs();

Batches::Batches(benchmark::State& state, int devices, int batch, void (*refill)(int))
    : state_(state), devices_(devices), batch_(batch), refill_(refill) {
    if (refill_ != nullptr) refill_(batch_);
    qvsim::ClearTrace();
    // Subtracting the counter now and adding it later leaves the difference: 10 here and 74 at the
    // end give 64.
    allocations_ -= qvsim::GetCounts().allocations;
}

void Batches::Renew() {
    state_.PauseTiming();
    // Taken before Replug resets the simulator. The subtraction after the refill then keeps the
    // allocations of replugging and refilling out of the sum.
    allocations_ += qvsim::GetCounts().allocations;
    Replug(devices_);
    if (refill_ != nullptr) refill_(batch_);
    allocations_ -= qvsim::GetCounts().allocations;
    done_ = 0;
    state_.ResumeTiming();
}

void Batches::Finish(double callsPerIteration) {
    allocations_ += qvsim::GetCounts().allocations;
    const double calls = (double)state_.iterations() * callsPerIteration;
    // A run that made no calls reports 0 instead of dividing by zero.
    state_.counters["allocs_per_call"] = calls > 0 ? (double)allocations_ / calls : 0;
}

}  // namespace bench

int main(int argc, char** argv) {
    // Must precede RunSpecifiedBenchmarks, which runs only what is registered by then.
    bench::RegisterPairs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
