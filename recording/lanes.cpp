// The lanes of a recording (lanes.h).
#include "recording/lanes.h"

#include <stdio.h>

#include <algorithm>

namespace qvrec {

bool operator<(const Lane& a, const Lane& b) {
    if (a.device != b.device) return a.device < b.device;
    return a.pipe < b.pipe;
}

bool operator==(const Lane& a, const Lane& b) { return a.device == b.device && a.pipe == b.pipe; }

Lane LaneOf(const Event& event) {
    Lane lane;
    // Keeps the default device -1 and NO_PIPE, so all listings fall into one lane.
    if (event.kind == Kind::List) return lane;
    lane.device = event.device;
    lane.pipe = event.pipe;
    return lane;
}

std::string LaneName(const Lane& lane) {
    if (lane.device < 0) return "listings";
    std::string name = "device " + std::to_string(lane.device);
    if (lane.pipe != NO_PIPE) name += " pipe " + std::to_string(lane.pipe);
    return name;
}

std::map<Lane, std::vector<const Event*>> EventsByLane(const Recording& recording) {
    std::map<Lane, std::vector<const Event*>> lanes;
    // The pointers lead into `recording`, which must outlive the map and keep its events
    // unchanged.
    for (const Event& event : recording.events) lanes[LaneOf(event)].push_back(&event);
    for (auto& entry : lanes) {
        // A stable sort, because events of equal `t` have to keep the order of their lines.
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const Event* a, const Event* b) { return a->t < b->t; });
    }
    return lanes;
}

bool HasEnd(const Event& event) { return event.kind != Kind::List && event.kind != Kind::Open; }

// `ms` counts only for a pending request: t 5 and ms 2 end at 7 if pending, else at 5.
double EndTime(const Event& event) { return event.t + (event.pending ? event.ms : 0.0); }

std::string FormatMs(double ms) {
    char text[40];
    snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

}  // namespace qvrec
