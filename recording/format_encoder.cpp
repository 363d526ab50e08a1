// The recording's lines as the recorder writes them (docs/recording.md):
// the header and each event, one JSON object without its newline.
#include <stdio.h>

#include "recording/format.h"
#include "recording/json_line.h"

namespace qvrec {

const char* EndName(End end) {
    switch (end) {
        case End::Completed: return "completed";
        case End::Failed: return "failed";
        case End::TimedOut: return "timeout";
        case End::Unfinished: return "unfinished";
    }
    return "";
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::List: return "list";
        case Kind::Open: return "open";
        case Kind::Read: return "read";
        case Kind::Write: return "write";
        case Kind::Vendor: return "vendor";
        case Kind::Reset: return "reset";
    }
    return "";
}

namespace {


void Key(std::string* out, const char* key) {
    if (out->size() > 1) out->push_back(',');
    out->push_back('"');
    out->append(key);
    out->append("\":");
}

void Text(std::string* out, const char* key, const std::string& value) {
    Key(out, key);
    AppendJsonString(out, value);
}

void Unsigned(std::string* out, const char* key, uint64_t value) {
    Key(out, key);
    out->append(std::to_string(value));
}

void Signed(std::string* out, const char* key, int64_t value) {
    Key(out, key);
    out->append(std::to_string(value));
}

// Milliseconds with microseconds, the resolution the recorder keeps.
void Milliseconds(std::string* out, const char* key, double ms) {
    char text[40];
    snprintf(text, sizeof text, "%.3f", ms < 0 ? 0.0 : ms);
    Key(out, key);
    out->append(text);
}

void Hex(std::string* out, const char* key, const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    Key(out, key);
    out->push_back('"');
    for (uint8_t b : bytes) {
        out->push_back(digits[b >> 4]);
        out->push_back(digits[b & 15]);
    }
    out->push_back('"');
}

void HexNumber(std::string* out, const char* key, uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", (unsigned)value);
    Text(out, key, text);
}

}  // namespace

std::string FormatHeader(const Header& header) {
    std::string out = "{";
    Signed(&out, "quelvix_recording", header.version);
    Text(&out, "quelvix", header.quelvix);
    Text(&out, "arch", header.arch);
    Text(&out, "system", header.system);
    Text(&out, "class", header.cls);
    out.push_back('}');
    return out;
}

std::string FormatEvent(const Event& event) {
    std::string out = "{";
    Milliseconds(&out, "t", event.t);
    Text(&out, "event", KindName(event.kind));
    if (event.kind == Kind::List) {
        Text(&out, "class", event.cls);
        Key(&out, "paths");
        out.push_back('[');
        for (size_t k = 0; k < event.paths.size(); ++k) {
            if (k != 0) out.push_back(',');
            AppendJsonString(&out, event.paths[k]);
        }
        out.push_back(']');
        if (event.error != 0) Unsigned(&out, "error", event.error);
        out.push_back('}');
        return out;
    }
    Signed(&out, "dev", event.device);
    if (event.kind == Kind::Vendor) {
        Text(&out, "dir", event.vendorIn ? "in" : "out");
        HexNumber(&out, "request", event.request);
        Unsigned(&out, "param", event.param);
    }
    if (event.pipe != NO_PIPE) Signed(&out, "pipe", event.pipe);
    if (event.kind == Kind::Open && !event.name.empty()) Text(&out, "name", event.name);
    if (event.kind == Kind::Open) {
        Unsigned(&out, "error", event.error);
        out.push_back('}');
        return out;
    }
    if (event.kind != Kind::Reset) Unsigned(&out, "length", event.length);
    if (event.kind != Kind::Reset && event.end != End::Unfinished) {
        Unsigned(&out, "count", event.count);
        if (event.driverCount > event.length) Unsigned(&out, "driver_count", event.driverCount);
        if (!event.data.empty()) Hex(&out, "data", event.data);
    }
    Text(&out, "end", EndName(event.end));
    if (event.end == End::Failed || event.end == End::TimedOut) Unsigned(&out, "error", event.error);
    if (event.pending) Milliseconds(&out, "ms", event.ms);
    out.push_back('}');
    return out;
}

}  // namespace qvrec
