// Shared by the Google Benchmark programs: simulated devices, the bare Win32
// steps the library's calls are made of, and the bookkeeping that keeps the
// simulator's trace and vendor-block log from growing without bound.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bare_sequence.h"
#include "io/driver_interface.h"
#include "bench/pairs.h"
#include "quelvix_platform.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace bench {

// Keeps the simulator small during a long run: every `batch` iterations the
// timer pauses, the simulator is reset with the same devices plugged again
// (the library's table stays as it is), and `refill` runs (e.g. queues the
// data the next batch reads). Allocations are summed over the resets.
class Batches {
  public:
    Batches(benchmark::State& state, int devices, int batch, void (*refill)(int calls) = nullptr);
    // Call once per iteration, inside the loop.
    void Step() {
        if (++done_ == batch_) Renew();
    }
    // Reports allocs_per_call (heap allocations through the platform's
    // allocation pair per call) once the loop has ended.
    void Finish(double callsPerIteration = 1);

  private:
    void Renew();
    benchmark::State& state_;
    int devices_, batch_, done_ = 0;
    void (*refill_)(int);
    long allocations_ = 0;
};

}  // namespace bench
