// The checker's tools for recordings, as modules: the summary's figures,
// the diff's first difference per device and pipe, redaction (stable
// placeholders, data zeroed with its lengths kept, a file that still loads
// and replays) and the picture's page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelvix.h"
#include "recording/diff.h"
#include "recording/format.h"
#include "recording/picture.h"
#include "recording/redaction.h"
#include "recording/replay.h"
#include "recording/summary.h"
#include "sim/sim.h"
#include "tests/host/library_state.h"

namespace {

// The build has to define the macro as a string. Load puts the slash between it and the file name
// itself.
const std::string kCorpus = QUELVIX_RECORDING_CORPUS;

// Builds a USB device interface path whose fields are split by `#`: the USB prefix, vendor and
// product, serial, interface GUID. Two results differ only in what the caller passed, so a test
// can tell that redaction changed the serial and nothing around it.
std::string Path(const std::string& serial, const std::string& vidPid = "vid_1234&pid_5678") {
    return "\\\\?\\usb#" + vidPid + "#" + serial + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

// Uses EXPECT because ASSERT can't return from a function that yields a value. A file that does
// not load marks the test failed, and the caller still goes on with whatever `recording` holds.
qvrec::Recording Load(const std::string& name) {
    qvrec::Recording recording;
    std::string error;
    EXPECT_TRUE(qvrec::LoadRecording(kCorpus + "/" + name, &recording, &error)) << error;
    return recording;
}

// The recording as the file holds it, and read back.
std::string Text(const qvrec::Recording& recording) {
    std::string text = qvrec::FormatHeader(recording.header) + "\n";
    for (const qvrec::Event& event : recording.events) text += qvrec::FormatEvent(event) + "\n";
    return text;
}

// Since Text leaves out `devices`, the list in the result can only come from parsing the text.
// That lets a test check that the events alone name the right devices.
qvrec::Recording Reread(const qvrec::Recording& recording) {
    const std::string text = Text(recording);
    qvrec::Recording read;
    std::string error;
    EXPECT_TRUE(qvrec::ParseRecording(text.data(), text.size(), "reread", &read, &error)) << error;
    return read;
}

// The pointer leads into the caller's vector, so that vector must be a named variable that
// outlives it; a temporary from Summarize would leave it dangling. It is null when no lane
// matches, hence the ASSERT_NE before each use.
const qvrec::LaneSummary* Find(const std::vector<qvrec::LaneSummary>& lanes, int32_t device, int64_t pipe) {
    for (const qvrec::LaneSummary& lane : lanes) {
        if (lane.lane.device == device && lane.lane.pipe == pipe) return &lane;
    }
    return nullptr;
}

// ---- Summary -----------------------------------------------------------

TEST(RecordingSummary, CountsEachLaneOfTheStationRecording) {
    const std::vector<qvrec::LaneSummary> lanes = qvrec::Summarize(Load("station.qvrec"));
    // Seven rows below plus the lane of the listings, which belongs to no device. Adding a lane to
    // the station recording means changing this figure and adding a row.
    ASSERT_EQ(lanes.size(), 8u);
    struct Row {
        int32_t device;
        int64_t pipe;
        uint32_t opens, openErrors, reads, writes, vendor, resets;
        uint64_t in, out;
        uint32_t completed, failed, timedOut;
        double first, last;
    };
    // Values follow the order of Row's fields. Opens are counted apart from endings: device 0 pipe
    // 1 has one open and one read but `completed` 1, and device 1 pipe 1 has a failed open with
    // `failed` 0. A reset does count as an ending: on device 1 pipe 3 the read gives `timedOut` 1
    // and the reset `completed` 1. A failed write adds nothing to `out`, as on device 0 pipe 5.
    const Row rows[] = {
        {0, qvrec::NO_PIPE, 2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0.020, 30.310},
        {0, 1, 1, 0, 1, 0, 0, 0, 9, 0, 1, 0, 0, 0.040, 0.041},
        {0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 30.600, 30.600},
        {1, qvrec::NO_PIPE, 2, 1, 0, 0, 2, 0, 2, 0, 2, 0, 0, 0.031, 32.000},
        {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30.700, 30.700},
        {1, 2, 1, 0, 0, 1, 0, 0, 0, 5, 1, 0, 0, 0.050, 0.055},
        {1, 3, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0.060, 30.200},
    };
    for (const Row& row : rows) {
        const qvrec::LaneSummary* lane = Find(lanes, row.device, row.pipe);
        ASSERT_NE(lane, nullptr) << row.device << " " << row.pipe;
        const std::string name = qvrec::LaneName(lane->lane);
        EXPECT_EQ(lane->opens, row.opens) << name;
        EXPECT_EQ(lane->openErrors, row.openErrors) << name;
        EXPECT_EQ(lane->reads, row.reads) << name;
        EXPECT_EQ(lane->writes, row.writes) << name;
        EXPECT_EQ(lane->vendor, row.vendor) << name;
        EXPECT_EQ(lane->resets, row.resets) << name;
        EXPECT_EQ(lane->bytesIn, row.in) << name;
        EXPECT_EQ(lane->bytesOut, row.out) << name;
        EXPECT_EQ(lane->completed, row.completed) << name;
        EXPECT_EQ(lane->failed, row.failed) << name;
        EXPECT_EQ(lane->timedOut, row.timedOut) << name;
        // Not a column of Row, because it is 0 in each of these lanes; the next test covers a lane
        // where it is not.
        EXPECT_EQ(lane->unfinished, 0u) << name;
        // Compared with room for rounding in the last digits, since an end is worked out as `t`
        // plus `ms` and need not equal the decimal written in the row.
        EXPECT_DOUBLE_EQ(lane->first, row.first) << name;
        EXPECT_DOUBLE_EQ(lane->last, row.last) << name;
    }
    // Listings are filed under device -1 without a pipe. The failed listing is counted in both
    // figures: three in all, one of them an error.
    const qvrec::LaneSummary* listings = Find(lanes, -1, qvrec::NO_PIPE);
    ASSERT_NE(listings, nullptr);
    EXPECT_EQ(listings->lists, 3u);
    EXPECT_EQ(listings->listErrors, 1u);
}

// The file is written in the order requests ended, so `t` need not rise
// from line to line; an unfinished request is an ending of its own.
TEST(RecordingSummary, SpansFromTheEarliestIssueToTheLatestEndAndCountsUnfinishedRequests) {
    qvrec::Recording recording;
    recording.devices = {Path("sn1")};
    qvrec::Event late;  // issued late, ended first
    late.kind = qvrec::Kind::Read;
    late.device = 0;
    late.pipe = 1;
    late.length = 8;
    late.count = 4;
    late.data = {1, 2, 3, 4};
    late.t = 50;
    late.pending = true;
    late.ms = 5;
    // Copied so that device, pipe, length and `pending` stay the same and both events fall into
    // one lane. It runs from 10 for 90 ms and so ends at 100, while `late` runs from 50 to 55.
    qvrec::Event early = late;  // issued first, still under way at the stop
    early.t = 10;
    early.ms = 90;
    early.count = 0;
    early.data.clear();
    early.end = qvrec::End::Unfinished;
    // In the order they ended, 55 before 100. Taking the start from the first event in the list
    // would give 50 instead of 10.
    recording.events = {late, early};
    const std::vector<qvrec::LaneSummary> lanes = qvrec::Summarize(recording);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_DOUBLE_EQ(lanes[0].first, 10);
    EXPECT_DOUBLE_EQ(lanes[0].last, 100);
    EXPECT_EQ(lanes[0].completed, 1u);
    EXPECT_EQ(lanes[0].unfinished, 1u);
    // Only the completed read brought data; the unfinished one adds neither bytes nor a completed
    // request, though its end still stretches the span to 100.
    EXPECT_EQ(lanes[0].bytesIn, 4u);
    EXPECT_NE(qvrec::FormatSummary(recording, "x").find("x: 2 events, 1 device, 10.000 to 100.000 ms"),
              std::string::npos);
}

// ---- Diff --------------------------------------------------------------

// One change to a copy of the station recording, and the differences the
// diff then names, one line per device and pipe that differs.
struct DiffCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything; each has to
    // work from `b` and globals alone.
    void (*change)(qvrec::Recording* b);
    std::vector<std::string> expected;
};

// Searches by the event's own `line`, not its position, so it still finds the right event after
// others were swapped or erased. On a miss it fails the test and returns the first event, as a
// reference must refer to something; `events` must therefore not be empty. The reference is lost
// once the vector grows.
qvrec::Event& AtLine(qvrec::Recording* recording, int line) {
    for (qvrec::Event& event : recording->events) {
        if (event.line == line) return event;
    }
    ADD_FAILURE() << "no line " << line;
    return recording->events.front();
}

// The names the messages give the two recordings. The expected texts below spell them out, so a
// change here has to be made there too.
const std::string A = "a.qvrec", B = "b.qvrec";

const DiffCase kDiffCases[] = {
    {"times aside, alike",
     [](qvrec::Recording* b) {
         // Each `t` moves by the same amount, so the order of issue, by which events are paired,
         // stays as it was.
         for (qvrec::Event& event : b->events) {
             event.t += 1000;
             event.pending = !event.pending;
             event.ms = 7;
         }
     },
     {}},
    {"written in another order of ends, issued in the same order: alike",
     [](qvrec::Recording* b) { std::swap(b->events[12], b->events[13]); },  // lines 14 and 15, device 1's vendor blocks
     {}},
    {"one byte of a write",
     [](qvrec::Recording* b) { AtLine(b, 8).data[4] = 0x70; },
     {"device 1 pipe 2, event 2: a.qvrec:8 and b.qvrec:8 differ: \"data\" differs from byte 4: 6f and 70"}},
    {"only the first difference of a lane, every lane that differs",
     [](qvrec::Recording* b) {
         AtLine(b, 13).data = {0x43};
         AtLine(b, 14).param = 9;      // device 1, its second vendor block
         AtLine(b, 15).param = 9;      // device 1 again: follows the first
         AtLine(b, 10).end = qvrec::End::Unfinished;
     },
     {"device 0, event 3: a.qvrec:13 and b.qvrec:13 differ: \"data\" differs from byte 0: 42 and 43",
      "device 1, event 2: a.qvrec:14 and b.qvrec:14 differ: \"param\" is 0 and 9",
      "device 1 pipe 3, event 2: a.qvrec:10 and b.qvrec:10 differ: \"end\" is \"timeout\" and \"unfinished\""}},
    {"a request only one side has",
     [](qvrec::Recording* b) {
         qvrec::Event extra = AtLine(b, 16);
         extra.line = 21;
         b->events.push_back(extra);
     },
     {"device 0 pipe 5, event 2: b.qvrec:21 has a write of 1 bytes, a.qvrec has no more events here"}},
    {"a lane one side lacks, and a listing",
     [](qvrec::Recording* b) {
         b->events.erase(b->events.begin() + 14);  // line 16: device 0 pipe 5's only event
         // This listing is changed in two fields, `paths` and `error`, yet one line is expected: a
         // difference names just one field, here "paths".
         AtLine(b, 20).paths = {Path("sn0009")};
         AtLine(b, 20).error = 0;
         AtLine(b, 6).driverCount = 70;
     },
     {"listings, event 3: a.qvrec:20 and b.qvrec:20 differ: \"paths\" is 0 paths and 1 paths",
      "device 0 pipe 1, event 2: a.qvrec:6 and b.qvrec:6 differ: \"driver_count\" is 0 and 70",
      "device 0 pipe 5, event 1: a.qvrec:16 has a write of 1 bytes, b.qvrec has no more events here"}},
};

TEST(RecordingDiff, NamesTheFirstDifferenceOfEachDeviceAndPipe) {
    const qvrec::Recording a = Load("station.qvrec");
    for (const DiffCase& test : kDiffCases) {
        // A fresh copy for each case, so that no change carries over into the next.
        qvrec::Recording b = a;
        test.change(&b);
        std::vector<std::string> found;
        for (const qvrec::Difference& difference : qvrec::FirstDifferences(a, b)) {
            found.push_back(qvrec::FormatDifference(difference, A, B));
        }
        EXPECT_EQ(found, test.expected) << test.name;
    }
}

// ---- Redaction ---------------------------------------------------------

TEST(RecordingRedaction, ReadsItsRulesAndRefusesOthers) {
    struct Case {
        const char* text;
        bool ok;
        const char* back;  // the rules written back, or the start of the error
    };
    // Rules are written back in a fixed order, whatever order they came in: serials, then pipes
    // rising and without duplicates, then vendor. So "pipe:3,serials,pipe:1,pipe:3" becomes
    // "serials,pipe:1,pipe:3". A trailing comma leaves an empty item, which is refused like an
    // empty text, and case matters.
    const Case cases[] = {
        {"serials", true, "serials"},
        {"pipe:3,serials,pipe:1,pipe:3", true, "serials,pipe:1,pipe:3"},
        {"vendor,pipe:0", true, "pipe:0,vendor"},
        {"", false, "\"\" is no redaction rule"},
        {"serials,", false, "\"\" is no redaction rule"},
        {"pipe:", false, "\"pipe:\" is no redaction rule"},
        {"pipe:x", false, "\"pipe:x\" is no redaction rule"},
        {"pipe:99999999999", false, "\"pipe:99999999999\" is no redaction rule"},
        {"Serials", false, "\"Serials\" is no redaction rule"},
    };
    for (const Case& test : cases) {
        qvrec::RedactionRules rules;
        std::string error;
        EXPECT_EQ(qvrec::ParseRedactionRules(test.text, &rules, &error), test.ok) << test.text;
        if (test.ok) {
            EXPECT_EQ(qvrec::FormatRedactionRules(rules), test.back) << test.text;
        } else {
            // Compares only as many characters as `back` has, so the rest of the message may
            // change freely.
            EXPECT_EQ(error.compare(0, strlen(test.back), test.back), 0) << test.text << ": " << error;
        }
    }
}

// The same instance always gets the same placeholder; different instances
// different ones, in the order they first appear; paths stay distinct.
TEST(RecordingRedaction, PlaceholdersAreStableAndKeepPathsDistinct) {
    qvrec::RedactionRules rules;
    rules.serials = true;
    // One redactor for all the calls below: it remembers the serials it has met, so the numbers
    // expected depend on the order of these lines.
    qvrec::Redactor redactor(rules);
    EXPECT_EQ(redactor.RedactPath(Path("SN0042")), Path("serial1"));
    EXPECT_EQ(redactor.RedactPath(Path("sn7")), Path("serial2"));
    EXPECT_EQ(redactor.RedactPath(Path("SN0042")), Path("serial1"));
    // The placeholder follows the serial alone. Another product with the same serial gets the same
    // one, and its path stays distinct through the vendor and product field.
    EXPECT_EQ(redactor.RedactPath(Path("SN0042", "vid_1234&pid_9999")), Path("serial1", "vid_1234&pid_9999"));
    EXPECT_EQ(redactor.RedactPath(Path("sn0042")), Path("serial3"));  // another instance, byte for byte
    // Were this serial kept as it is, its path would equal the one SN0042 was given above, and two
    // devices would become one.
    EXPECT_EQ(redactor.RedactPath(Path("serial1")), Path("serial4"));  // a serial that looks like a placeholder
    EXPECT_EQ(redactor.Placeholders(), 4u);
    // In turn: not a USB path, no path at all, one without the interface GUID, and one with a
    // field too many.
    for (const std::string& other : {std::string("\\\\?\\hid#vid_1234&pid_5678#sn1#{x}"), std::string("sn1"),
                                     std::string("\\\\?\\usb#vid_1234&pid_5678#sn1"), std::string("\\\\?\\usb#vid_1#a#b#{x}")}) {
        EXPECT_EQ(redactor.RedactPath(other), other) << "a path of another shape is kept";
    }
    qvrec::Redactor off{qvrec::RedactionRules()};
    EXPECT_EQ(off.RedactPath(Path("SN0042")), Path("SN0042"));
}

// Redacted event by event, as a recorder would, or whole: the same file.
// It loads, has as many devices, events, lengths and counts as before, the
// chosen data zeroed and the rest as it was.
TEST(RecordingRedaction, ARedactedRecordingLoadsWithItsLengthsKept) {
    const qvrec::Recording original = Load("station.qvrec");
    qvrec::RedactionRules rules;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRedactionRules("serials,pipe:1,pipe:2,vendor", &rules, &error)) << error;
    qvrec::Recording whole = original;
    qvrec::RedactRecording(rules, &whole);
    qvrec::Redactor redactor(rules);
    qvrec::Recording eventByEvent = original;
    // Redacts the events but not `eventByEvent.devices`; the comparison below does not notice, as
    // Text does not write that list.
    for (qvrec::Event& event : eventByEvent.events) redactor.Redact(&event);
    EXPECT_EQ(Text(eventByEvent), Text(whole));

    const qvrec::Recording read = Reread(whole);
    EXPECT_EQ(read.devices, (std::vector<std::string>{Path("serial1"), Path("serial2")}));
    EXPECT_EQ(whole.devices, read.devices);
    // ASSERT, because the loop below indexes both lists with the same k.
    ASSERT_EQ(read.events.size(), original.events.size());
    for (size_t k = 0; k < read.events.size(); ++k) {
        const qvrec::Event &before = original.events[k], &after = read.events[k];
        EXPECT_EQ(after.kind, before.kind) << before.line;
        EXPECT_EQ(after.length, before.length) << before.line;
        EXPECT_EQ(after.count, before.count) << before.line;
        EXPECT_EQ(after.end, before.end) << before.line;
        EXPECT_EQ(after.data.size(), before.data.size()) << before.line;
        // Pipe rules hold for that pipe number on each device, while vendor requests are picked by
        // kind. Events on pipes 3 and 5 must keep their bytes.
        const bool blanked = before.kind == qvrec::Kind::Vendor || before.pipe == 1 || before.pipe == 2;
        const std::vector<uint8_t> zeroes(before.data.size(), 0);
        EXPECT_EQ(after.data, blanked ? zeroes : before.data) << before.line;
    }
    // Device 1 pipe 1 is not among the five: its only event is a failed open, which carries no
    // data to zero.
    EXPECT_EQ(qvrec::FirstDifferences(original, read).size(), 5u)
        << "the listings, device 0 and 1's vendor blocks, pipes 1 and 2";
}

// A redacted recording replays with the recorded lengths: the read gets as
// many bytes as it did, all zero.
TEST(RecordingRedaction, ARedactedRecordingReplaysWithTheSameLengths) {
    qvrec::Recording recording = Load("station.qvrec");
    qvrec::RedactionRules rules;
    std::string error;
    ASSERT_TRUE(qvrec::ParseRedactionRules("serials,pipe:1", &rules, &error)) << error;
    qvrec::RedactRecording(rules, &recording);
    // There is no fixture here, so the test resets the library and the simulator itself, before
    // the replay and again at the end.
    RestoreLoadState();
    qvsim::Reset();
    qvrec::ReplayOptions options;
    // No comparison is chosen, since the test makes only a listing and one read of all that was
    // recorded.
    options.compare = 0;
    qvrec::Replay(Reread(recording), options);
    int32_t ids[127] = {};
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    EXPECT_EQ(count, 2);
    char buffer[64];
    // Filled with something other than zero, so that the zeroes found below must have been written
    // by the read.
    memset(buffer, 0x55, sizeof buffer);
    ASSERT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 1000), 9);
    // Both strings are built with an explicit length; one built from the bare pointer would stop
    // at the first zero byte and be empty.
    EXPECT_EQ(std::string(buffer, 9), std::string(9, '\0'));
    qvsim::Reset();
    RestoreLoadState();
}

// ---- Picture -----------------------------------------------------------

size_t Occurrences(const std::string& text, const std::string& part) {
    // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RecordingPicture, DrawsALanePerDeviceAndPipeWithEveryEndingMarked) {
    qvrec::Recording recording = Load("station.qvrec");
    qvrec::Event unfinished = recording.events[4];  // line 6: the read of device 0 pipe 1
    unfinished.line = 21;
    unfinished.t = 31.5;
    unfinished.count = 0;
    unfinished.data.clear();
    unfinished.end = qvrec::End::Unfinished;
    recording.events.push_back(unfinished);
    // Characters that HTML gives a meaning, and a byte that is not valid UTF-8 by itself; the page
    // must show that one as the text \x9F.
    recording.devices[1] = Path("<sn&\"2\">\x9f");
    qvrec::PictureOptions options;
    options.title = "station & co";
    options.markLine = 8;
    std::string page, error;
    ASSERT_TRUE(qvrec::DrawPicture(recording, options, &page, &error)) << error;
    EXPECT_EQ(Occurrences(page, "<g class=\"lane\""), 8u);
    for (const char* lane : {"listings", "device 0", "device 0 pipe 1", "device 0 pipe 5", "device 1",
                             "device 1 pipe 1", "device 1 pipe 2", "device 1 pipe 3"}) {
        // The closing quote is part of the search; without it "device 0" would also match the
        // lanes of its pipes.
        EXPECT_EQ(Occurrences(page, "data-lane=\"" + std::string(lane) + "\""), 1u) << lane;
    }
    EXPECT_EQ(Occurrences(page, "class=\"write failed\" data-line=\"16\""), 1u);
    EXPECT_EQ(Occurrences(page, "class=\"read timeout\" data-line=\"10\""), 1u);
    EXPECT_EQ(Occurrences(page, "class=\"reset\" data-line=\"11\""), 1u);
    EXPECT_EQ(Occurrences(page, "class=\"read unfinished\" data-line=\"21\""), 1u);
    EXPECT_NE(page.find("<title>line 21: read of 64 bytes, 0 came, unfinished, from 31.500 ms to the recording's stop</title>"),
              std::string::npos);
    EXPECT_EQ(Occurrences(page, "class=\"open failed\" data-line="), 2u);
    EXPECT_EQ(Occurrences(page, "class=\"list failed\" data-line=\"20\""), 1u);
    EXPECT_EQ(Occurrences(page, "<g id=\"mark\" data-line=\"8\">"), 1u);
    EXPECT_NE(page.find("Marked: line 8, device 1 pipe 2: write of 5 bytes, 5 went, completed, 0.051 to 0.055 ms"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;sn&amp;&quot;2&quot;&gt;\\x9F"), std::string::npos) << "a path's bytes, escaped";
    EXPECT_NE(page.find("<title>station &amp; co</title>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    std::string addresses = page;
    const std::string svg = "xmlns=\"http://www.w3.org/2000/svg\"";
    // The SVG namespace is an identifier that browsers do not fetch, but it contains "://", so it
    // is taken out before the search. Each round shortens the text, so the loop ends.
    for (size_t at; (at = addresses.find(svg)) != std::string::npos;) addresses.erase(at, svg.size());
    for (const char* fetch : {"://", "src=", "href", "@import"}) {
        EXPECT_EQ(addresses.find(fetch), std::string::npos) << "nothing to fetch: " << fetch;
    }
}

TEST(RecordingPicture, RefusesAMarkOnALineWithoutAnEvent) {
    const qvrec::Recording recording = Load("station.qvrec");
    for (int line : {1, 22, 1000}) {
        qvrec::PictureOptions options;
        options.title = "station.qvrec";
        options.markLine = line;
        std::string page, error;
        EXPECT_FALSE(qvrec::DrawPicture(recording, options, &page, &error)) << line;
        // The recording's name in the message comes from `options.title`, which is why the title
        // is set above.
        EXPECT_EQ(error, "line " + std::to_string(line) + " of station.qvrec holds no event");
    }
}

}  // namespace
