// Two recordings compared lane by lane (device and pipe), for the checker's
// --diff (docs/recording.md, "Tools for recordings").
//
// What is compared is what the devices were asked and how they answered:
// every field of every event but its times (`t`, and `ms` with whether the
// request was pending at all). The header is not compared: it says what
// made the recording, not what happened in it. Within a lane the events are
// taken in the order they were issued, as the replay takes them
// (EventsByLane), so two recordings whose requests ended in another order
// are alike.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "recording/events.h"
#include "recording/lanes.h"

namespace qvrec {

// The first difference of one lane. `a` or `b` is null when that recording's
// lane ends before the other's; `what` says which field differs and how.
struct Difference {
    Lane lane;
    size_t index = 0;  // the event's place in its lane, from 0
    const Event* a = nullptr;
    const Event* b = nullptr;
    std::string what;
};

// Empty when the two events are alike; else the first field that differs,
// by its name in the file, with both values: "\"end\" is \"timeout\" and
// \"completed\"".
std::string CompareEvents(const Event& a, const Event& b);

// The first difference of each lane that differs, in lane order; empty when
// the recordings are alike.
std::vector<Difference> FirstDifferences(const Recording& a, const Recording& b);

// "device 1 pipe 3, event 2: a.qvrec:10 and b.qvrec:10 differ: ..." (the
// names are the files', for the lines).
std::string FormatDifference(const Difference& difference, const std::string& nameA, const std::string& nameB);

}  // namespace qvrec
