// The benchmark runner and the helpers the benchmarks share.
#include <stdio.h>
#include <string.h>

#include "bench_support.h"

namespace bench {

std::string DevicePath(int i) {
    char path[96];
    snprintf(path, sizeof path, "\\\\?\\usb#vid_1234&pid_5678#bench%04d#{77f49320-16ef-11d2-ad51-006097b514dd}", i);
    return path;
}

std::string PipePath(int i, const char* pipe) { return DevicePath(i) + "\\" + pipe; }

void PlugAndInit(int n) {
    qvsim::Reset();
    for (int i = 0; i < n; ++i) qvsim::Plug(DevicePath(i));
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0 || count != n) {
        fprintf(stderr, "bench: Multi_Init did not list %d devices\n", n);
        abort();
    }
    // Later Multi_Init calls must not start from an empty table.
    qvsim::ClearTrace();
}

Batches::Batches(benchmark::State& state, int devices, int batch, void (*refill)(int, int))
    : state_(state), devices_(devices), batch_(batch), refill_(refill) {
    if (refill_ != nullptr) refill_(devices_, batch_);
    qvsim::ClearTrace();
    allocations_ -= qvsim::GetCounts().allocations;
}

void Batches::Renew() {
    state_.PauseTiming();
    allocations_ += qvsim::GetCounts().allocations;
    qvsim::Reset();
    for (int i = 0; i < devices_; ++i) qvsim::Plug(DevicePath(i));
    if (refill_ != nullptr) refill_(devices_, batch_);
    allocations_ -= qvsim::GetCounts().allocations;
    done_ = 0;
    state_.ResumeTiming();
}

void Batches::Finish(double callsPerIteration) {
    allocations_ += qvsim::GetCounts().allocations;
    const double calls = (double)state_.iterations() * callsPerIteration;
    state_.counters["allocs_per_call"] = calls > 0 ? (double)allocations_ / calls : 0;
}

}  // namespace bench

BENCHMARK_MAIN();
