// A hot-plug watch, as a test station runs it: Multi_Init every so often,
// and a line for each device that arrived or was removed since the call
// before.
//
// The watch is on the ten functions alone. Multi_Init must not overlap any
// other call of the library, so a station calls it between its transfers,
// on the thread that makes them (or while every other thread waits).
//
// What comparing ids can tell: a device keeps its id while it stays
// present, so an id that appears arrived and an id that disappears was
// removed. A removal and an arrival between two polls can give the new
// device the removed one's id (when it was the newest id, or the list
// emptied); the watch then sees no change. Poll more often than units are
// swapped, or tell units apart by what they answer (a vendor request).
//
// Here the devices are simulated: between the polls an "operator" plugs
// and unplugs units (qvsim::Plug, qvsim::Unplug); on a station the same
// loop runs as it is, forever, against Quelvix.dll.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quelvix.h"
#include "sim/sim.h"

namespace {

// The ids listed now; none when Multi_Init returns -1 (no device present),
// which leaves its outputs as they were.
std::vector<int32_t> PresentIds() {
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0) return {};
    return std::vector<int32_t>(ids, ids + count);
}

// The ids of `a` that `b` lacks (both ascending, as Multi_Init gives them).
std::vector<int32_t> Missing(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    std::vector<int32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void Report(int poll, const char* what, const std::vector<int32_t>& ids) {
    for (int32_t id : ids) printf("poll %d: device %d %s\n", poll, id, what);
}

// One poll: what changed since `known`, which becomes the list of now.
void Poll(int poll, std::vector<int32_t>& known) {
    const std::vector<int32_t> now = PresentIds();
    Report(poll, "removed", Missing(known, now));
    Report(poll, "arrived", Missing(now, known));
    known = now;
}

std::string Unit(const char* serial) {
    return std::string("\\\\?\\usb#vid_1234&pid_5678#") + serial + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

}  // namespace

int main() {
    // What the operator does before each poll.
    const std::vector<void (*)()> before = {
        [] { qvsim::Plug(Unit("sn0001")); qvsim::Plug(Unit("sn0002")); },  // two units: ids 0 and 1
        [] { qvsim::Plug(Unit("sn0003")); },                              // a third: id 2
        [] { qvsim::Unplug(Unit("sn0002")); },                            // id 1 goes; the gap stays
        [] {},                                                            // nothing changes
        [] { qvsim::Unplug(Unit("sn0001")); qvsim::Unplug(Unit("sn0003")); },  // all gone
        [] { qvsim::Plug(Unit("sn0002")); },                              // back, as a new device: id 0
    };
    std::vector<int32_t> known;
    for (size_t poll = 0; poll < before.size(); ++poll) {
        before[poll]();
        Poll(static_cast<int>(poll), known);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a station waits longer, e.g. 500 ms
    }
    printf("%zu device(s) present at the end\n", known.size());
    return 0;
}
