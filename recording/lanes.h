// The lanes of a recording: its events grouped by device and pipe, as the
// replay queues them, for the checker's summary, diff and picture.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "recording/events.h"

namespace qvrec {

// One lane: the listings (device -1), a device's own path (pipe NO_PIPE:
// its opens, the opens of the name Multi_OpenDev holds, and its vendor
// requests), or one pipe of a device (its opens, transfers and resets).
struct Lane {
    int32_t device = -1;
    int64_t pipe = NO_PIPE;
};

// Listings first, then each device with its own path before its pipes.
bool operator<(const Lane& a, const Lane& b);
bool operator==(const Lane& a, const Lane& b);

Lane LaneOf(const Event& event);

// "listings", "device 0", "device 0 pipe 1".
std::string LaneName(const Lane& lane);

// The events of each lane in the order they were issued (`t`), those of the
// same `t` in the order of their lines: the order a replay takes them in.
// The lines themselves are in the order the requests ended.
std::map<Lane, std::vector<const Event*>> EventsByLane(const Recording& recording);

// Whether the event is a request with an `end` (a transfer, a vendor block,
// a reset), as against a listing or an open.
bool HasEnd(const Event& event);

// Milliseconds from the recording's start to the event's end: its issue,
// and for a request that was pending its `ms` beside.
double EndTime(const Event& event);

// Milliseconds with microseconds, as the file writes them: "30.112".
std::string FormatMs(double ms);

}  // namespace qvrec
