// Instructions per call of every export pair (pairs.h), counted by
// callgrind. tools/cost.sh runs
//   quelvix_cost --list                  the runs there are, one label a line
//   valgrind --tool=callgrind --collect-atstart=no quelvix_cost LABEL
// once per label, each in a process of its own, so that no run leaves its
// heap or the library's table to the next. Without valgrind the program
// only checks that every call gives what it should.
//
// A run is one side of a pair with 1, 16 or 127 devices ("NAME/devices:N",
// the twin's NAME ending in _bare): the devices are plugged and listed
// (ids 0 to N - 1, the call going to the last), what the calls need is made
// ready, and CALLS calls are made uncounted, so that first-use costs (symbol
// binding, the simulator's containers growing to their size) are behind.
// The simulator is then reset with the same devices (the library's table
// stays) and made ready again, and CALLS more calls are made with
// collection on; they are dumped under the label. Before that, the same loop
// around a call that does nothing is dumped as "loop", so that the loop's
// own instructions can be taken off. Nothing else is counted, and the
// program is deterministic: the counts are the same from run to run.
#include <stdio.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include <string>
#include <vector>

#include "bench/pairs.h"
#include "quelvix.h"

namespace {

using namespace bench;

constexpr int CALLS = 64;
const int kDeviceCounts[] = {1, 16, 127};

struct Run {
    std::string label;
    const Pair* pair;  // null for the loop and for Multi_SetGuid, which need no devices
    int32_t (*call)();
    int32_t expected;
    int devices;
};

int32_t Nothing() { return 0; }

// The interface class the library starts with, set again. Multi_SetGuid
// makes no platform call, so it has no twin.
int32_t SetDefaultGuid() { return Multi_SetGuid(0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597); }

std::vector<Run> Runs() {
    std::vector<Run> runs = {{"Multi_SetGuid", nullptr, SetDefaultGuid, 0, 0}};
    for (const Pair& pair : Pairs()) {
        for (int devices : kDeviceCounts) {
            const std::string suffix = "/devices:" + std::to_string(devices);
            runs.push_back({pair.name + suffix, &pair, pair.library, pair.expected, devices});
            runs.push_back({pair.name + "_bare" + suffix, &pair, pair.bare, pair.expected, devices});
        }
    }
    return runs;
}

bool Calls(int32_t (*call)(), int32_t expected) {
    bool ok = true;
    for (int i = 0; i < CALLS; ++i) ok &= call() == expected;
    return ok;
}

// The counted calls: collection is on for the loop alone.
bool Counted(const std::string& label, int32_t (*call)(), int32_t expected) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = Calls(call, expected);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    return ok;
}

void MakeReady(const Run& run) {
    if (run.pair == nullptr) return;
    if (run.pair->refill != nullptr) run.pair->refill(CALLS);
}

bool Count(const Run& run) {
    if (run.pair != nullptr) Aim(run.devices);
    MakeReady(run);
    bool ok = Calls(run.call, run.expected);
    if (run.pair != nullptr) Replug(run.devices);
    MakeReady(run);
    ok &= Counted(run.label, run.call, run.expected);
    if (!ok) fprintf(stderr, "cost: a call of %s did not give %d\n", run.label.c_str(), (int)run.expected);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Run> runs = Runs();
    if (argc > 1 && strcmp(argv[1], "--list") == 0) {
        for (const Run& run : runs) printf("%s\n", run.label.c_str());
        return 0;
    }
    printf("calls per run: %d\n", CALLS);
    bool ok = Calls(Nothing, 0) && Counted("loop", Nothing, 0);
    for (const Run& run : runs) {
        bool wanted = argc == 1;
        for (int i = 1; i < argc; ++i) wanted |= run.label == argv[i];
        if (wanted) ok &= Count(run);
    }
    return ok ? 0 : 1;
}
