// libFuzzer's entry for the recording loader (tests/recording/fuzz.sh). Any
// input either loads or is refused with a message, without a crash, a leak
// or undefined behaviour; a recording that loads is written out again and
// must load again to the same events.
//
// Beside that, what loads must keep the format's rules, checked here by
// means of their own rather than the loader's: the header's words, the
// field names, whole numbers judged on their digits, the counts against the
// lengths, the ends; and a refusal must name the right line and column.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "recording/format.h"
#include "recording/json_line.h"

namespace {

bool Same(const qvrec::Event& a, const qvrec::Event& b) {
    return a.kind == b.kind && a.name == b.name && a.cls == b.cls && a.paths == b.paths && a.device == b.device &&
           a.pipe == b.pipe && a.length == b.length && a.data == b.data && a.count == b.count &&
           a.driverCount == b.driverCount && a.end == b.end && a.error == b.error && a.pending == b.pending &&
           a.vendorIn == b.vendorIn && a.request == b.request && a.param == b.param;
}

void Require(bool rule) {
    if (!rule) abort();
}

// The input's lines as the loader splits them, each without its newline
// and the '\r' before it.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < size) {
        const uint8_t* newline = (const uint8_t*)memchr(data + at, '\n', size - at);
        const size_t end = newline != nullptr ? (size_t)(newline - data) : size;
        std::string line((const char*)data + at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool Digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A number's text without an exponent is whole when its fraction is zeros.
bool WholeWithoutExponent(const std::string& text) {
    const size_t point = text.find('.');
    return point == std::string::npos || text.find_first_not_of('0', point + 1) == std::string::npos;
}

const std::set<std::string> kFields = {"quelvix_recording", "quelvix", "arch", "system", "class", "t", "event",
                                       "paths", "error", "dev", "pipe", "name", "length", "count", "driver_count",
                                       "data", "end", "ms", "dir", "request", "param"};
const std::set<std::string> kWholeFields = {"quelvix_recording", "error", "dev", "pipe", "length",
                                            "count", "driver_count", "request", "param"};

// Each line of a recording that loaded: only the format's names, and every
// whole number whole by its digits.
void CheckLoadedLine(const std::string& line) {
    std::vector<qvrec::JsonField> fields;
    std::string problem;
    if (line.empty()) return;
    Require(qvrec::ParseJsonLine(line.data(), line.size(), qvrec::JsonLimits(), &fields, &problem) ==
            qvrec::JsonResult::Ok);
    for (const qvrec::JsonField& field : fields) {
        Require(kFields.count(field.key) == 1);
        const qvrec::JsonValue& value = field.value;
        if (kWholeFields.count(field.key) == 1 && value.type == qvrec::JsonValue::Type::Number &&
            value.text.find_first_of("eE") == std::string::npos) {
            Require(WholeWithoutExponent(value.text));
        }
    }
}

void CheckLoaded(const qvrec::Recording& recording, const std::vector<std::string>& lines) {
    const qvrec::Header& header = recording.header;
    Require(header.arch == "x86" || header.arch == "x64");
    Require(header.system == "windows" || header.system == "simulator");
    const size_t first = header.quelvix.find('.'), last = header.quelvix.rfind('.');
    Require(first != std::string::npos && first != last && Digits(header.quelvix.substr(0, first)) &&
            Digits(header.quelvix.substr(first + 1, last - first - 1)) && Digits(header.quelvix.substr(last + 1)));
    for (const std::string& line : lines) CheckLoadedLine(line);
    for (const qvrec::Event& event : recording.events) {
        if (event.kind == qvrec::Kind::List) {
            Require(event.paths.size() <= qvrec::MAX_PATHS);
            for (const std::string& path : event.paths) Require(!path.empty() && path.size() <= qvrec::MAX_PATH_BYTES);
            continue;
        }
        Require(event.device >= 0 && (size_t)event.device < recording.devices.size());
        Require(event.count <= event.length);
        Require(event.driverCount == 0 || event.driverCount > event.length);
        if (event.end == qvrec::End::Unfinished) Require(event.count == 0 && event.data.empty() && event.error == 0);
        const bool answers = event.kind == qvrec::Kind::Read || (event.kind == qvrec::Kind::Vendor && event.vendorIn);
        if (answers) Require(event.data.size() <= event.length);
    }
}

// A refusal's column names the character that is wrong.
void CheckColumn(const std::string& message, const std::string& line) {
    const size_t at = message.rfind(" at column ");
    if (message.find("not a JSON object: ") == std::string::npos || at == std::string::npos) return;
    const size_t column = strtoul(message.c_str() + at + 11, nullptr, 10);
    Require(column >= 1 && column <= line.size() + 1);
    const char here = column <= line.size() ? line[column - 1] : '\0';
    if (message.find("'{' expected") != std::string::npos) {
        Require(here != '{');
        for (size_t k = 0; k + 1 < column; ++k) Require(line[k] == ' ' || line[k] == '\t' || line[k] == '\r');
    }
    if (message.find("':' expected") != std::string::npos) Require(here != ':');
    if (message.find("',' or '}' expected") != std::string::npos) Require(here != ',' && here != '}');
    if (message.find("a control character") != std::string::npos) Require((unsigned char)here < 0x20);
    if (message.find("surrogate") != std::string::npos || message.find("escape") != std::string::npos) {
        Require(here == '\\');
    }
}

void CheckRefused(const std::string& error, const std::vector<std::string>& lines) {
    Require(error.compare(0, 6, "input:") == 0);  // every refusal names the file and the line
    const size_t number = strtoul(error.c_str() + 6, nullptr, 10);
    Require(number >= 1 && number <= lines.size() + 1);
    if (number > lines.size()) return;
    const std::string& line = lines[number - 1];
    CheckColumn(error, line);
    std::vector<qvrec::JsonField> fields;
    std::string problem;
    qvrec::JsonLimits limits;
    limits.fields = qvrec::MAX_FIELDS;
    limits.strings = qvrec::MAX_PATHS;
    size_t header = 1;  // the first line that is not blank
    while (header < number && lines[header - 1].empty()) ++header;
    if (number > header && qvrec::ParseJsonLine(line.data(), line.size(), limits, &fields, &problem) == qvrec::JsonResult::Ok) {
        for (const qvrec::JsonField& field : fields) {
            if (field.key == "quelvix_recording") Require(error.find("a second recording header") != std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    qvrec::Recording recording;
    std::string error;
    if (!qvrec::ParseRecording((const char*)data, size, "input", &recording, &error)) {
        CheckRefused(error, lines);
        return 0;
    }
    CheckLoaded(recording, lines);
    std::string text = qvrec::FormatHeader(recording.header) + "\n";
    for (const qvrec::Event& event : recording.events) text += qvrec::FormatEvent(event) + "\n";
    qvrec::Recording again;
    if (!qvrec::ParseRecording(text.data(), text.size(), "again", &again, &error)) abort();
    if (again.events.size() != recording.events.size() || again.devices != recording.devices) abort();
    for (size_t k = 0; k < again.events.size(); ++k) {
        if (!Same(again.events[k], recording.events[k])) abort();
    }
    return 0;
}
