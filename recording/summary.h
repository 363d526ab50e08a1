// The figures of a recording, per device and pipe: what the checker's
// --summary prints (docs/recording.md, "Tools for recordings").
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "recording/events.h"
#include "recording/lanes.h"

namespace qvrec {

struct LaneSummary {
    Lane lane;
    uint32_t lists = 0, listErrors = 0;      // listings, and those that failed
    uint32_t opens = 0, openErrors = 0;      // opens, and those that failed
    uint32_t reads = 0, writes = 0, vendor = 0, resets = 0;
    // The bytes the requests reported (`count`): of reads and vendor
    // answers in, of writes and vendor blocks out.
    uint64_t bytesIn = 0, bytesOut = 0;
    // How the lane's requests (transfers, vendor blocks, resets) ended.
    uint32_t completed = 0, failed = 0, timedOut = 0, unfinished = 0;
    // From the first issue to the last end, in milliseconds from the start.
    double first = 0, last = 0;
};

// "1 event, 2 devices": the counts of a recording's events and devices,
// as every tool for recordings states them.
std::string CountsOf(const Recording& recording);

// One summary per lane that has events, in lane order.
std::vector<LaneSummary> Summarize(const Recording& recording);

// The text --summary prints for the recording read from `name`: a line of
// the whole, the devices with their paths, the listings, and a table of
// the other lanes.
std::string FormatSummary(const Recording& recording, const std::string& name);

}  // namespace qvrec
