// Multi_Init with all devices listed and all present (the steady refresh)
// against the same Win32 sequence made directly: the prune pass's open and
// close per listed device, then the enumeration with its two detail calls,
// detail buffer, probe open and close per interface.
#include "bench/bare_sequence.h"
#include "bench/pairs.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace bench {
namespace {

// The simulator's trace grows by about five entries per device and call.
int RefreshBatch(int devices) { return 4096 / devices + 1; }

int32_t Refresh() {
    int32_t ids[127];
    int32_t count = 0;
    return Multi_Init(ids, &count) == 0 && count == target.devices ? 0 : -1;
}

int32_t RefreshBare() {
    BareRefresh(qvsim::DefaultClass(), target.listed);
    return 0;
}

}  // namespace

std::vector<Pair> DiscoveryPairs() { return {{"Multi_Init", nullptr, RefreshBatch, 0, Refresh, RefreshBare}}; }

}  // namespace bench
