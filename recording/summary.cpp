// The figures of a recording, per device and pipe (summary.h).
#include "recording/summary.h"

#include <stdio.h>

#include <algorithm>

namespace qvrec {

namespace {

void Count(const Event& event, LaneSummary* lane) {
    switch (event.kind) {
        case Kind::List:
            ++lane->lists;
            if (event.error != 0) ++lane->listErrors;
            return;
        case Kind::Open:
            ++lane->opens;
            if (event.error != 0) ++lane->openErrors;
            return;
        case Kind::Read: ++lane->reads; lane->bytesIn += event.count; break;
        case Kind::Write: ++lane->writes; lane->bytesOut += event.count; break;
        case Kind::Vendor:
            ++lane->vendor;
            (event.vendorIn ? lane->bytesIn : lane->bytesOut) += event.count;
            break;
        case Kind::Reset: ++lane->resets; break;
    }
    switch (event.end) {
        case End::Completed: ++lane->completed; break;
        case End::Failed: ++lane->failed; break;
        case End::TimedOut: ++lane->timedOut; break;
        case End::Unfinished: ++lane->unfinished; break;
    }
}

// A table with its columns right-aligned but the first.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t k = 0; k < row.size(); ++k) {
            const std::string pad(widths[k] - row[k].size(), ' ');
            line += k == 0 ? row[k] + pad : "  " + pad + row[k];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string Number(uint64_t value) { return std::to_string(value); }

}  // namespace

std::vector<LaneSummary> Summarize(const Recording& recording) {
    std::vector<LaneSummary> lanes;
    for (const auto& entry : EventsByLane(recording)) {
        LaneSummary lane;
        lane.lane = entry.first;
        lane.first = entry.second.front()->t;
        lane.last = EndTime(*entry.second.front());
        for (const Event* event : entry.second) {
            Count(*event, &lane);
            lane.first = std::min(lane.first, event->t);
            lane.last = std::max(lane.last, EndTime(*event));
        }
        lanes.push_back(lane);
    }
    return lanes;
}

static std::string Counted(size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string CountsOf(const Recording& recording) {
    return Counted(recording.events.size(), "event") + ", " + Counted(recording.devices.size(), "device");
}

std::string FormatSummary(const Recording& recording, const std::string& name) {
    const std::vector<LaneSummary> lanes = Summarize(recording);
    const Header& header = recording.header;
    std::string out = name + ": " + CountsOf(recording);
    if (!lanes.empty()) {
        double first = lanes.front().first, last = lanes.front().last;
        for (const LaneSummary& lane : lanes) {
            first = std::min(first, lane.first);
            last = std::max(last, lane.last);
        }
        out += ", " + FormatMs(first) + " to " + FormatMs(last) + " ms";
    }
    out += "; recorded by quelvix " + header.quelvix + " (" + header.system + ", " + header.arch + ")\n";
    for (size_t k = 0; k < recording.devices.size(); ++k) {
        out += "device " + Number(k) + ": " + recording.devices[k] + "\n";
    }
    std::vector<std::vector<std::string>> rows = {{"lane", "opens", "refused", "reads", "writes", "vendor", "resets",
                                                   "bytes in", "bytes out", "completed", "failed", "timeout",
                                                   "unfinished", "from ms", "to ms"}};
    for (const LaneSummary& lane : lanes) {
        if (lane.lane.device < 0) {
            out += "listings: " + Number(lane.lists) + ", " + Number(lane.listErrors) + " failed, " +
                   FormatMs(lane.first) + " to " + FormatMs(lane.last) + " ms\n";
            continue;
        }
        rows.push_back({LaneName(lane.lane), Number(lane.opens), Number(lane.openErrors), Number(lane.reads),
                        Number(lane.writes), Number(lane.vendor), Number(lane.resets), Number(lane.bytesIn),
                        Number(lane.bytesOut), Number(lane.completed), Number(lane.failed), Number(lane.timedOut),
                        Number(lane.unfinished), FormatMs(lane.first), FormatMs(lane.last)});
    }
    if (rows.size() > 1) out += Table(rows);
    return out;
}

}  // namespace qvrec
