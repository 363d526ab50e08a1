// Two recordings compared lane by lane (diff.h).
#include "recording/diff.h"

#include <stdio.h>

#include <algorithm>
#include <set>

namespace qvrec {

namespace {

// How much of a long value a difference shows.
constexpr size_t SHOWN_BYTES = 16;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Values go in as they are to be shown, so callers quote text and leave numbers bare: "length", 5
// and 8 give "\"length\" is 5 and 8".
std::string Is(const char* field, const std::string& a, const std::string& b) {
    return Quoted(field) + " is " + a + " and " + b;
}

// Shows at most SHOWN_BYTES bytes from `from`, two digits each. With 20 bytes and from 2, `to` is
// 18: 32 digits and then "...". When `from` is the size, the result is "nothing".
std::string HexRun(const std::vector<uint8_t>& bytes, size_t from) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const size_t to = std::min(bytes.size(), from + SHOWN_BYTES);
    for (size_t k = from; k < to; ++k) {
        text.push_back(digits[bytes[k] >> 4]);
        text.push_back(digits[bytes[k] & 15]);
    }
    if (to < bytes.size()) text += "...";
    return text.empty() ? "nothing" : text;
}

// Bytes that differ: where they first do, and a run of each from there.
std::string CompareData(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Stops at the first unequal byte or at the end of the shorter side. For 01 02 against 01 02
    // 03 it is 2, which reads "nothing and 03 (2 and 3 bytes)".
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::string what = "\"data\" differs from byte " + std::to_string(at) + ": " + HexRun(a, at) + " and " + HexRun(b, at);
    if (a.size() != b.size()) {
        what += " (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
    }
    return what;
}

// Called only for lists that differ, so when every shared place matches, the counts must differ
// and are what is reported.
std::string ComparePaths(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        if (a[k] != b[k]) return "path " + std::to_string(k) + " of \"paths\" is " + Quoted(a[k]) + " and " + Quoted(b[k]);
    }
    return Is("paths", std::to_string(a.size()) + " paths", std::to_string(b.size()) + " paths");
}

std::string Hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", (unsigned)value);
    return text;
}

}  // namespace

// The fields of the two events, in the order the file writes them.
std::string CompareEvents(const Event& a, const Event& b) {
    const auto number = [](uint64_t value) { return std::to_string(value); };
    // The kind goes first because it decides which of the remaining fields mean anything.
    if (a.kind != b.kind) return Is("event", Quoted(KindName(a.kind)), Quoted(KindName(b.kind)));
    if (a.kind == Kind::List) {
        if (a.cls != b.cls) return Is("class", Quoted(a.cls), Quoted(b.cls));
        if (a.paths != b.paths) return ComparePaths(a.paths, b.paths);
        if (a.error != b.error) return Is("error", number(a.error), number(b.error));
        return "";
    }
    // Vendor events have these fields besides those of a transfer, so they go on to the checks
    // below instead of returning.
    if (a.kind == Kind::Vendor) {
        if (a.vendorIn != b.vendorIn) return Is("dir", Quoted(a.vendorIn ? "in" : "out"), Quoted(b.vendorIn ? "in" : "out"));
        if (a.request != b.request) return Is("request", Quoted(Hex32(a.request)), Quoted(Hex32(b.request)));
        if (a.param != b.param) return Is("param", number(a.param), number(b.param));
    }
    if (a.name != b.name) return Is("name", Quoted(a.name), Quoted(b.name));
    // An open ends here: it carries no transfer, and its outcome is `error` alone.
    if (a.kind == Kind::Open) return a.error != b.error ? Is("error", number(a.error), number(b.error)) : "";
    // A reset moves no data and is compared by its end and error only. For the others the counts
    // come before the end, so a read completed with 5 bytes against one timed out with 0 is
    // reported as a difference in "count".
    if (a.kind != Kind::Reset) {
        if (a.length != b.length) return Is("length", number(a.length), number(b.length));
        if (a.count != b.count) return Is("count", number(a.count), number(b.count));
        if (a.driverCount != b.driverCount) return Is("driver_count", number(a.driverCount), number(b.driverCount));
        if (a.data != b.data) return CompareData(a.data, b.data);
    }
    if (a.end != b.end) return Is("end", Quoted(EndName(a.end)), Quoted(EndName(b.end)));
    if (a.error != b.error) return Is("error", number(a.error), number(b.error));
    return "";
}

namespace {

// "a write of 5 bytes", "a listing", "a vendor in 0x472": what an event is,
// for the side that has it alone.
std::string Describe(const Event& event) {
    switch (event.kind) {
        case Kind::List: return "a listing";
        case Kind::Open: return "an open";
        case Kind::Read: return "a read of " + std::to_string(event.length) + " bytes";
        case Kind::Write: return "a write of " + std::to_string(event.length) + " bytes";
        case Kind::Vendor: return std::string("a vendor ") + (event.vendorIn ? "in " : "out ") + Hex32(event.request);
        case Kind::Reset: return "a reset";
    }
    return "";
}

std::string Where(const std::string& name, const Event& event) { return name + ":" + std::to_string(event.line); }

}  // namespace

// Pairs events by their place within a lane, not by line, so different interleaving of lanes is no
// difference. The result holds pointers to events rather than copies, so both recordings must stay
// alive and unchanged while it is used.
std::vector<Difference> FirstDifferences(const Recording& a, const Recording& b) {
    const auto lanesA = EventsByLane(a), lanesB = EventsByLane(b);
    // The union of both sides' lanes: a lane found in one recording only is still visited, and a
    // shared one is visited once, in the set's order.
    std::set<Lane> lanes;
    for (const auto& entry : lanesA) lanes.insert(entry.first);
    for (const auto& entry : lanesB) lanes.insert(entry.first);
    // Stands in for a lane that one side lacks, so that the other side's first event is reported
    // as unmatched at index 0.
    static const std::vector<const Event*> none;
    std::vector<Difference> differences;
    for (const Lane& lane : lanes) {
        const auto foundA = lanesA.find(lane), foundB = lanesB.find(lane);
        const std::vector<const Event*>& eventsA = foundA == lanesA.end() ? none : foundA->second;
        const std::vector<const Event*>& eventsB = foundB == lanesB.end() ? none : foundB->second;
        // Runs to the longer length so that leftover events are noticed. With 3 events against 2
        // alike ones, k = 2 finds `b` null and reports that place.
        for (size_t k = 0; k < std::max(eventsA.size(), eventsB.size()); ++k) {
            Difference difference;
            difference.lane = lane;
            difference.index = k;
            difference.a = k < eventsA.size() ? eventsA[k] : nullptr;
            difference.b = k < eventsB.size() ? eventsB[k] : nullptr;
            // `what` is filled in only when both events exist; a null side already tells
            // FormatDifference what to say.
            if (difference.a != nullptr && difference.b != nullptr) {
                difference.what = CompareEvents(*difference.a, *difference.b);
                if (difference.what.empty()) continue;
            }
            differences.push_back(difference);
            // One difference a lane is enough: after an extra or missing event the later places no
            // longer pair up, and would only repeat the same fault.
            break;
        }
    }
    return differences;
}

// The index counts from 0 and is printed from 1, so index 2 reads "event 3".
std::string FormatDifference(const Difference& difference, const std::string& nameA, const std::string& nameB) {
    std::string out = LaneName(difference.lane) + ", event " + std::to_string(difference.index + 1) + ": ";
    if (difference.a != nullptr && difference.b != nullptr) {
        return out + Where(nameA, *difference.a) + " and " + Where(nameB, *difference.b) + " differ: " + difference.what;
    }
    const bool inA = difference.a != nullptr;
    // At least one side must be set, as FirstDifferences ensures; with both null this would
    // dereference a null pointer.
    const Event& only = inA ? *difference.a : *difference.b;
    return out + Where(inA ? nameA : nameB, only) + " has " + Describe(only) + ", " + (inA ? nameB : nameA) +
           " has no more events here";
}

}  // namespace qvrec
