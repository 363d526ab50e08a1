// Instructions per call of every export pair (pairs.h), counted by
// callgrind. tools/cost.sh runs
//   quelvix_cost --list                  the runs there are, one label a line
//   valgrind --tool=callgrind --collect-atstart=no quelvix_cost LABEL
// once per label, each in a process of its own, so that no run leaves its
// heap or the library's table to the next. Without valgrind the program
// only checks that every call gives what it should.
//
// A run is one side of a pair in one of its situations (pairs.h:
// "NAME/devices:N", "NAME/held:126,open:first", ..., the twin's NAME ending
// in _bare): the devices are plugged and listed, what the situation holds
// is arranged, what the calls need is made ready, and CALLS calls are made
// uncounted, so that first-use costs (symbol binding, the simulator's
// containers growing to their size) are behind. The simulator is then
// reset with the devices listed (the library's tables stay) and made ready
// again, and CALLS more calls are made with collection on; they are dumped
// under the label. What a situation changes before each call (a device
// that goes and one that comes) is done with collection off. Before all
// that, the same loop around a call that does nothing is dumped as "loop",
// so that the loop's own instructions can be taken off. Nothing else is
// counted, and the program is deterministic: the counts are the same from
// run to run.
//
// A run labelled "recorded:NAME/devices:1" is the library's side of that
// pair with a recording running (recording/recorder.h) from before the
// uncounted calls to after the counted ones: what the recorder adds to a
// call, in the calling thread. Its writer thread writes every 100 ms of
// real time, far apart from the counted calls, and is not counted.
#include <stdio.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include <string>
#include <vector>

#include "bench/pairs.h"
#include "quelvix.h"
#include "recording/recorder.h"

namespace {

using namespace bench;

constexpr int CALLS = 64;

struct Run {
    std::string label;
    const Situation* situation;  // null for the loop and for Multi_SetGuid, which need no devices
    int32_t (*call)();
    int32_t expected;
    bool recorded = false;
};

// The pairs whose recorded cost is counted, with one device.
bool RecordedToo(const std::string& label) {
    for (const char* name : {"Multi_ReadData/", "Multi_ReadData_pending/", "Multi_WriteData/", "Multi_Vender_Read/",
                             "Multi_Vender_ScanOrPrint/", "Multi_Init/", "Multi_OpenDev_CloseDev/"}) {
        if (label == std::string(name) + "devices:1") return true;
    }
    return false;
}

int32_t Nothing() { return 0; }

// The interface class the library starts with, set again. Multi_SetGuid
// makes no platform call, so it has no twin.
int32_t SetDefaultGuid() { return Multi_SetGuid(0x77F49320, 0x11D216EF, 0x600051AD, 0xDD14B597); }

std::vector<Run> Runs() {
    std::vector<Run> runs = {{"Multi_SetGuid", nullptr, SetDefaultGuid, 0}};
    for (const Situation& s : Situations()) {
        const size_t slash = s.label.find('/');
        const std::string bare = s.label.substr(0, slash) + "_bare" + s.label.substr(slash);
        runs.push_back({s.label, &s, s.pair->library, s.pair->expected});
        runs.push_back({bare, &s, s.pair->bare, s.pair->expected});
        if (RecordedToo(s.label)) runs.push_back({"recorded:" + s.label, &s, s.pair->library, s.pair->expected, true});
    }
    return runs;
}

// The calls of a run; what the situation changes between them is done with
// collection off while `counted`.
bool Calls(const Run& run, bool counted) {
    void (*between)() = run.situation != nullptr ? run.situation->between : nullptr;
    bool ok = true;
    for (int i = 0; i < CALLS; ++i) {
        if (between != nullptr) {
            if (counted) CALLGRIND_TOGGLE_COLLECT;
            between();
            if (counted) CALLGRIND_TOGGLE_COLLECT;
        }
        ok &= run.call() == run.expected;
    }
    return ok;
}

// The counted calls: collection is on for the loop alone.
bool Counted(const Run& run) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = Calls(run, true);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(run.label.c_str());
    return ok;
}

void MakeReady(const Run& run) {
    if (run.situation == nullptr) return;
    if (run.situation->pair->refill != nullptr) run.situation->pair->refill(CALLS);
}

bool Count(const Run& run) {
    if (run.situation != nullptr) run.situation->arrange(run.situation->devices);
    std::string error;
    const char* file = "quelvix_cost.qvrec";
    if (run.recorded && !qvrec::StartRecording(nullptr, file, &error)) {
        fprintf(stderr, "cost: %s\n", error.c_str());
        return false;
    }
    MakeReady(run);
    bool ok = Calls(run, false);
    if (run.situation != nullptr) ReplugListed();
    MakeReady(run);
    ok &= Counted(run);
    if (run.recorded) {
        ok &= qvrec::StopRecording(&error);
        remove(file);
    }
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
    const Run loop = {"loop", nullptr, Nothing, 0};
    bool ok = Calls(loop, false) && Counted(loop);
    for (const Run& run : runs) {
        bool wanted = argc == 1;
        for (int i = 1; i < argc; ++i) wanted |= run.label == argv[i];
        if (wanted) ok &= Count(run);
    }
    return ok ? 0 : 1;
}
