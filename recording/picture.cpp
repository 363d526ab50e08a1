// A picture of a recording as one HTML page (picture.h).
//
// The page is XHTML-shaped (every element closed, only the five escapes of
// XML), so that an XML parser reads it as well as a browser does, and its
// Content-Security-Policy forbids every fetch: it shows the same wherever it
// is opened, with no network.
#include "recording/picture.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <vector>

#include "recording/lanes.h"
#include "recording/summary.h"

namespace qvrec {

namespace {

// The drawing's measures, in pixels.
constexpr double LABEL_WIDTH = 170;  // the lanes' names, left of the time axis
constexpr double PLOT_WIDTH = 1000;  // the time axis
constexpr double RIGHT_MARGIN = 30;
// From the top: the mark's label has its baseline at 12, the times at 34, the ticks begin at 40
// and the first lane at 46.
constexpr double AXIS_HEIGHT = 46;   // the mark's label, the ticks and their times, above the lanes
constexpr double LANE_HEIGHT = 28;
constexpr double BAR_HEIGHT = 14;
constexpr double MIN_BAR_WIDTH = 3;  // a request that ended within its call still shows

const char kStyle[] =
    "body{font-family:sans-serif;margin:16px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:20px 0 6px}"
    "p{margin:4px 0}.marked{background:#fff3c4;border-left:4px solid #d40000;padding:4px 8px}"
    "ul.legend{list-style:none;padding:0;margin:8px 0;display:flex;flex-wrap:wrap;gap:6px 18px}"
    "ul.legend li{display:flex;align-items:center;gap:6px}"
    "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}"
    "td:first-child,th:first-child,.path{text-align:left}td.path{font-family:monospace}"
    "svg text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".lane-bg{fill:#f6f7f9}.lane-bg.odd{fill:#eceef2}.tick{stroke:#c8ccd4;stroke-width:1}"
    ".tick-label{fill:#555}.lane-name{font-weight:bold}"
    ".read{fill:#3b78c4}.write{fill:#3e9a57}.vendor{fill:#8a5cc2}"
    ".reset{fill:#f2b01e;stroke:#6b4a00;stroke-width:1}"
    ".open{stroke:#8c939f;stroke-width:1.5}.list{stroke:#333;stroke-width:2.5}"
    ".failed{fill:#d7263d;stroke:#5a0010;stroke-width:1.5}"
    ".open.failed,.list.failed{stroke:#d7263d;stroke-width:2.5}"
    ".timeout{fill:url(#hatch-timeout);stroke:#c76b00;stroke-width:1.5}"
    ".unfinished{fill:url(#hatch-unfinished);stroke:#444;stroke-width:1.5;stroke-dasharray:4 2}"
    ".mark-line{stroke:#d40000;stroke-width:1.5;stroke-dasharray:6 3}"
    ".mark-box{fill:none;stroke:#d40000;stroke-width:3}.mark-label{fill:#d40000;font-weight:bold}";

// The patterns the styles name, and which the legend's swatches share.
const char kDefs[] =
    "<defs>"
    "<pattern id=\"hatch-timeout\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ffd9a8\"/>"
    "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c76b00\" stroke-width=\"3\"/></pattern>"
    "<pattern id=\"hatch-unfinished\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(-45)\"><rect width=\"6\" height=\"6\" fill=\"#ffffff\"/>"
    "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#777\" stroke-width=\"2\"/></pattern>"
    "</defs>";

// Text for the page: the XML escapes, and every byte that is not printable
// ASCII as \xNN (a path's bytes need not be UTF-8).
std::string Escape(const std::string& text) {
    std::string out;
    // Read as unsigned, so that bytes from 0x80 up reach the hex branch instead of counting as
    // below 0x20: the two bytes of a UTF-8 e-acute show as \xC3\xA9.
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out.push_back((char)c);
                }
        }
    }
    return out;
}

// A coordinate with one decimal, a tenth of a pixel.
std::string Px(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Hex32(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", (unsigned)value);
    return text;
}

// What an event was and how it ended, for its tooltip and the mark's note.
std::string Describe(const Event& event) {
    // The result is plain text and may hold a name from the recording, so the callers, Shape and
    // DrawPicture, pass it through Escape before it enters the page.
    std::string what;
    switch (event.kind) {
        case Kind::List:
            what = "listing of " + std::to_string(event.paths.size()) + " paths";
            if (event.error != 0) what += ", failed (error " + std::to_string(event.error) + ")";
            // Listings and opens return from within the switch, as they have no `end` for the
            // lines after it to name.
            return what;
        case Kind::Open:
            // The pipe decides first, then whether a name was recorded: an open with a pipe is
            // described by the pipe even if it has a name.
            what = event.pipe != NO_PIPE ? "open of pipe " + std::to_string(event.pipe)
                   : event.name.empty()  ? std::string("open of the device")
                                         : "open of \"" + event.name + "\"";
            if (event.error != 0) what += ", refused (error " + std::to_string(event.error) + ")";
            return what;
        case Kind::Read: what = "read of " + std::to_string(event.length) + " bytes, " + std::to_string(event.count) + " came"; break;
        case Kind::Write: what = "write of " + std::to_string(event.length) + " bytes, " + std::to_string(event.count) + " went"; break;
        case Kind::Vendor:
            what = std::string("vendor ") + (event.vendorIn ? "in " : "out ") + Hex32(event.request) + " param " +
                   std::to_string(event.param) + ", " + std::to_string(event.length) + " bytes";
            break;
        case Kind::Reset: what = "reset"; break;
    }
    what += std::string(", ") + EndName(event.end);
    if (event.error != 0) what += " (error " + std::to_string(event.error) + ")";
    return what;
}

// Tells the same three cases as Place draws: a request left unfinished with no `ms` runs to the
// stop, anything else not pending is a moment, and a pending one is a span. Change the two
// together, or tooltip and bar disagree.
std::string Timing(const Event& event) {
    const bool toTheStop = HasEnd(event) && event.end == End::Unfinished && !event.pending;
    if (toTheStop) return "from " + FormatMs(event.t) + " ms to the recording's stop";
    if (!event.pending) return "at " + FormatMs(event.t) + " ms";
    return FormatMs(event.t) + " to " + FormatMs(EndTime(event)) + " ms";
}

// The CSS classes of an event's mark: its kind, and how it ended unless it
// completed.
std::string Classes(const Event& event) {
    std::string classes = KindName(event.kind);
    // A listing or open has no `end` to go by, so its error code alone decides.
    const bool failedBefore = (event.kind == Kind::List || event.kind == Kind::Open) && event.error != 0;
    if (failedBefore) return classes + " failed";
    if (HasEnd(event) && event.end != End::Completed) classes += std::string(" ") + EndName(event.end);
    return classes;
}

// A step for the time axis: 1, 2 or 5 times a power of ten, for at most
// about ten ticks.
double TickStep(double span) {
    // `span` must be above zero for the logarithm; DrawPicture gives at least 1. For 240 ms rough
    // is 24 and power 10, so 10 and 20 are too small and the step is 50: ticks at 0, 50, 100, 150
    // and 200.
    const double rough = span / 10;
    const double power = pow(10, floor(log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    // Reached when rough lies above five times the power: a span of 730 gives rough 73, and the
    // step is 100.
    return 10 * power;
}

std::string TickLabel(double ms, double step) {
    char text[40];
    if (step >= 1000) {
        snprintf(text, sizeof text, "%g s", ms / 1000);
    } else {
        snprintf(text, sizeof text, "%g ms", ms);
    }
    return text;
}

struct Scale {
    // Divides in X, so it must not be zero. It can be larger than `stop`, when the recording is
    // shorter than a millisecond.
    double span = 1;   // milliseconds the axis shows, from the recording's start
    double stop = 0;   // the recording's last moment: where an unfinished request without `ms` is drawn to
    // With a span of 200, 50 ms falls at 170 + 50 / 200 * 1000 = 420.
    double X(double ms) const { return LABEL_WIDTH + ms / span * PLOT_WIDTH; }
};

// For a listing or an open the width is 0 and `x` is the line's own place; Shape and the mark both
// rely on that.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where an event is drawn in its lane, whose top is `top`.
Box Place(const Event& event, const Scale& scale, double top) {
    Box box;
    box.x = scale.X(event.t);
    // Centres the bar in the lane: (28 - 14) / 2 leaves 7 pixels above and below.
    box.y = top + (LANE_HEIGHT - BAR_HEIGHT) / 2;
    box.height = BAR_HEIGHT;
    double end = EndTime(event);
    // EndTime gives such a request its issue time, which would draw it as ended at once; it is
    // drawn to the recording's last moment instead.
    if (event.end == End::Unfinished && HasEnd(event) && !event.pending) end = scale.stop;
    // On a span of 1000 ms a pixel is a millisecond, so a request of 0.2 ms would be 0.2 pixels
    // wide and is widened to 3. Its right edge then lies later than its true end.
    box.width = std::max(MIN_BAR_WIDTH, scale.X(end) - box.x);
    if (!HasEnd(event)) {  // a listing or an open: a tick across the lane
        box.y = top + 3;
        box.height = LANE_HEIGHT - 6;
        box.width = 0;
    }
    // Comes after the width from the times and replaces it, so a reset that was not pending is a
    // diamond even if it is unfinished. A pending reset keeps its bar.
    if (event.kind == Kind::Reset && !event.pending) box.width = BAR_HEIGHT;  // a diamond centred on its time
    // Moves the box half its width to the left, so that its centre and not its edge is at the
    // event's time.
    if (event.kind == Kind::Reset && !event.pending) box.x -= BAR_HEIGHT / 2;
    return box;
}

// Picks the element by the same tests as Place used for the box: a line for an event without an
// end, a polygon for a reset that was not pending, a rectangle otherwise. The title goes inside
// the element, where browsers show it as a tooltip.
std::string Shape(const Event& event, const Box& box) {
    const std::string title = "<title>line " + std::to_string(event.line) + ": " + Escape(Describe(event)) + ", " +
                              Timing(event) + "</title>";
    // `data-line` ties the shape to its line in the recording; the mark's group carries the same
    // attribute.
    const std::string classes = "class=\"" + Classes(event) + "\" data-line=\"" + std::to_string(event.line) + "\"";
    if (!HasEnd(event)) {
        return "<line " + classes + " x1=\"" + Px(box.x) + "\" y1=\"" + Px(box.y) + "\" x2=\"" + Px(box.x) + "\" y2=\"" +
               Px(box.y + box.height) + "\">" + title + "</line>";
    }
    if (event.kind == Kind::Reset && !event.pending) {
        // Finds the centre again from the box. The radius is 14 / 2 + 1 = 8, so the diamond stands
        // one pixel out of the box above and below.
        const double cx = box.x + box.width / 2, cy = box.y + box.height / 2, r = box.height / 2 + 1;
        return "<polygon " + classes + " points=\"" + Px(cx) + "," + Px(cy - r) + " " + Px(cx + r) + "," + Px(cy) + " " +
               Px(cx) + "," + Px(cy + r) + " " + Px(cx - r) + "," + Px(cy) + "\">" + title + "</polygon>";
    }
    return "<rect " + classes + " x=\"" + Px(box.x) + "\" y=\"" + Px(box.y) + "\" width=\"" + Px(box.width) +
           "\" height=\"" + Px(box.height) + "\">" + title + "</rect>";
}

// `height` is the y at which the tick lines end, not the height of the drawing.
std::string Axis(const Scale& scale, double height) {
    std::string out;
    const double step = TickStep(scale.span);
    // Each tick is k * step rather than a running sum, so errors do not pile up. The small
    // allowance keeps a last tick that falls on the end of the axis but comes out a hair past it.
    for (int k = 0; k * step <= scale.span + step * 1e-9; ++k) {
        const double x = scale.X(k * step);
        out += "<line class=\"tick\" x1=\"" + Px(x) + "\" y1=\"" + Px(AXIS_HEIGHT - 6) + "\" x2=\"" + Px(x) + "\" y2=\"" +
               Px(height) + "\"/>";
        out += "<text class=\"tick-label\" x=\"" + Px(x) + "\" y=\"" + Px(AXIS_HEIGHT - 12) +
               "\" text-anchor=\"middle\">" + TickLabel(k * step, step) + "</text>";
    }
    return out;
}

// One legend entry: a swatch drawn with the picture's own classes.
std::string LegendItem(const std::string& swatch, const std::string& text) {
    return "<li><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"18\">" + swatch + "</svg>" + text + "</li>";
}

std::string Legend() {
    // Fits the 30 by 18 swatch that LegendItem makes, with a pixel left at each side for the
    // outline.
    const std::string bar = "x=\"1\" y=\"3\" width=\"28\" height=\"12\"";
    std::string out = "<ul class=\"legend\">";
    out += LegendItem("<rect class=\"read\" " + bar + "/>", "read");
    out += LegendItem("<rect class=\"write\" " + bar + "/>", "write");
    out += LegendItem("<rect class=\"vendor\" " + bar + "/>", "vendor request");
    out += LegendItem("<rect class=\"failed\" " + bar + "/>", "failed");
    out += LegendItem("<rect class=\"timeout\" " + bar + "/>", "timed out (cancelled by the library)");
    out += LegendItem("<rect class=\"unfinished\" " + bar + "/>", "unfinished at the recording's stop");
    out += LegendItem("<polygon class=\"reset\" points=\"15,1 23,9 15,17 7,9\"/>", "pipe reset");
    out += LegendItem("<line class=\"open\" x1=\"15\" y1=\"1\" x2=\"15\" y2=\"17\"/>", "open");
    out += LegendItem("<line class=\"open failed\" x1=\"15\" y1=\"1\" x2=\"15\" y2=\"17\"/>", "open refused");
    out += LegendItem("<line class=\"list\" x1=\"15\" y1=\"1\" x2=\"15\" y2=\"17\"/>", "listing");
    out += LegendItem("<line class=\"mark-line\" x1=\"15\" y1=\"1\" x2=\"15\" y2=\"17\"/>", "the marked line");
    return out + "</ul>";
}

// The header's texts come from the recording, so they are escaped like the paths. The end shown is
// `stop`, not `span`, which may have been raised to 1.
std::string Facts(const Recording& recording, const Scale& scale) {
    const Header& header = recording.header;
    return "<p class=\"facts\">" + CountsOf(recording) + ", 0 to " + FormatMs(scale.stop) +
           " ms; recorded by quelvix " + Escape(header.quelvix) + " (" + Escape(header.system) + ", " +
           Escape(header.arch) + "). Each request is a bar from its issue to its end; hover over one for its line.</p>";
}

std::string Devices(const Recording& recording) {
    std::string out = "<h2>Devices</h2><table><tr><th>device</th><th class=\"path\">path</th></tr>";
    // The number shown is the path's index in `recording.devices`, from 0.
    for (size_t k = 0; k < recording.devices.size(); ++k) {
        out += "<tr><td>" + std::to_string(k) + "</td><td class=\"path\">" + Escape(recording.devices[k]) + "</td></tr>";
    }
    return out + "</table>";
}

std::string Figures(const Recording& recording) {
    std::string out =
        "<h2>Figures</h2><table><tr><th>lane</th><th>opens</th><th>refused</th><th>reads</th><th>writes</th>"
        "<th>vendor</th><th>resets</th><th>bytes in</th><th>bytes out</th><th>completed</th><th>failed</th>"
        "<th>timeout</th><th>unfinished</th></tr>";
    for (const LaneSummary& lane : Summarize(recording)) {
        out += "<tr><td>" + LaneName(lane.lane) + "</td>";
        // Twelve figures in the order of the twelve headings after "lane"; a new one has to be
        // added in both places. Listings count under opens and failed listings under refused. The
        // casts give the list the one type it needs.
        for (uint64_t figure : {(uint64_t)lane.opens + lane.lists, (uint64_t)lane.openErrors + lane.listErrors,
                                (uint64_t)lane.reads, (uint64_t)lane.writes, (uint64_t)lane.vendor,
                                (uint64_t)lane.resets, lane.bytesIn, lane.bytesOut, (uint64_t)lane.completed,
                                (uint64_t)lane.failed, (uint64_t)lane.timedOut, (uint64_t)lane.unfinished}) {
            out += "<td>" + std::to_string(figure) + "</td>";
        }
        out += "</tr>";
    }
    return out + "</table>";
}

}  // namespace

// Draws into local strings and sets `page` as the last step, so on failure the caller's page is
// unchanged and `error` says why. A recording without events still gives a page, with an axis of 1
// ms and no lanes.
bool DrawPicture(const Recording& recording, const PictureOptions& options, std::string* page, std::string* error) {
    // A `markLine` of 0 asks for no mark. This stays null then, and no event in the drawing loop
    // compares equal to it.
    const Event* marked = nullptr;
    for (const Event& event : recording.events) {
        if (options.markLine != 0 && event.line == options.markLine) marked = &event;
    }
    if (options.markLine != 0 && marked == nullptr) {
        *error = "line " + std::to_string(options.markLine) + " of " + options.title + " holds no event";
        return false;
    }
    Scale scale;
    // Has to be complete before the first Place call: an unfinished request is drawn to `stop`,
    // and each x depends on the span.
    for (const Event& event : recording.events) scale.stop = std::max(scale.stop, EndTime(event));
    scale.span = std::max(1.0, scale.stop);

    const auto lanes = EventsByLane(recording);
    // Three lanes give 46 + 84 + 8 = 138; the last 8 pixels are a margin below the lanes, taken
    // off again for the ticks and the mark's line.
    const double height = AXIS_HEIGHT + LANE_HEIGHT * (double)lanes.size() + 8;
    const double width = LABEL_WIDTH + PLOT_WIDTH + RIGHT_MARGIN;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"lanes\" width=\"" + Px(width) +
                      "\" height=\"" + Px(height) + "\" viewBox=\"0 0 " + Px(width) + " " + Px(height) + "\">" + kDefs;
    svg += Axis(scale, height - 8);
    // Kept apart and added after the last lane, because SVG paints in document order and later
    // lanes would cover the mark's line.
    std::string mark;
    size_t row = 0;
    for (const auto& entry : lanes) {
        // Rows follow the map's order, that of operator< on lanes: row 2 begins at 46 + 56 = 102.
        const double top = AXIS_HEIGHT + LANE_HEIGHT * (double)row;
        const std::string name = LaneName(entry.first);
        // LaneName yields only letters, digits and spaces, and a '-' at most, so it goes into the
        // attribute and the text below unescaped.
        svg += "<g class=\"lane\" data-lane=\"" + name + "\">";
        svg += "<rect class=\"lane-bg" + std::string(row % 2 ? " odd" : "") + "\" x=\"0\" y=\"" + Px(top) + "\" width=\"" +
               Px(width) + "\" height=\"" + Px(LANE_HEIGHT) + "\"/>";
        svg += "<text class=\"lane-name\" x=\"8\" y=\"" + Px(top + LANE_HEIGHT / 2 + 4) + "\">" + name + "</text>";
        for (const Event* event : entry.second) {
            const Box box = Place(*event, scale, top);
            svg += Shape(*event, box);
            // Comparing addresses is enough, as the lanes hold pointers to the same events that
            // the search above went through.
            if (event != marked) continue;
            // The frame stands 4 pixels off the shape on each side, hence the 8 added to width and
            // height; an open, of width 0, still gets a frame 8 wide.
            const double x = box.x - 4, y = box.y - 4;
            mark = "<g id=\"mark\" data-line=\"" + std::to_string(marked->line) + "\"><line class=\"mark-line\" x1=\"" +
                   Px(box.x) + "\" y1=\"" + Px(2) + "\" x2=\"" + Px(box.x) + "\" y2=\"" + Px(height - 8) +
                   "\"/><rect class=\"mark-box\" x=\"" + Px(x) + "\" y=\"" + Px(y) + "\" width=\"" +
                   Px(box.width + 8) + "\" height=\"" + Px(box.height + 8) + "\"/><text class=\"mark-label\" x=\"" +
                   Px(box.x + 4) + "\" y=\"12\">line " +
                   std::to_string(marked->line) + "</text></g>";
        }
        svg += "</g>";
        ++row;
    }
    svg += mark + "</svg>";

    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\"/>"
                      "<title>" + Escape(options.title) + "</title><style>" + kStyle + "</style></head>\n<body>";
    out += "<h1>" + Escape(options.title) + "</h1>" + Facts(recording, scale);
    if (marked != nullptr) {
        // Says in words what the frame shows, from the same Describe and Timing as the tooltip, so
        // the two agree.
        out += "<p class=\"marked\">Marked: line " + std::to_string(marked->line) + ", " + LaneName(LaneOf(*marked)) +
               ": " + Escape(Describe(*marked)) + ", " + Timing(*marked) + "</p>";
    }
    out += Legend() + "\n" + svg + "\n" + Devices(recording) + Figures(recording) + "\n</body></html>\n";
    *page = out;
    return true;
}

}  // namespace qvrec
