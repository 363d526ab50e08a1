// libFuzzer's entry for the recording loader (tests/recording/fuzz.sh). Any
// input either loads or is refused with a message, without a crash, a leak
// or undefined behaviour; a recording that loads is written out again and
// must load again to the same events.
//
// Beside that, what loads must keep the format's rules, checked here by
// means of their own rather than the loader's: the header's words, the
// field names, whole numbers judged on their digits, the counts against the
// lengths, the ends, JSON's own lexical rules, the classes; a recording
// that loads loads again with CRLF and blank lines, and with a listing at
// the maxima; and a refusal must name the right line and column (a last
// line without a newline is refused as cut, whatever it holds).
#include <ctype.h>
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

bool Hex4(const std::string& text, size_t at, unsigned* value) {
    if (at + 4 > text.size()) return false;
    *value = (unsigned)strtoul(text.substr(at, 4).c_str(), nullptr, 16);
    return text.find_first_not_of("0123456789abcdefABCDEF", at) >= at + 4;
}

// JSON's own rules for the text of a line that loaded, read from its bytes
// by a scan of their own: no control character inside a string, each high
// surrogate escape followed by a low one (and no low one alone), and no
// number with a leading zero.
void CheckLexical(const std::string& line) {
    bool inString = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const unsigned char c = (unsigned char)line[at];
        if (inString) {
            Require(c >= 0x20);
            if (c == '"') inString = false;
            if (c != '\\') continue;
            if (++at < line.size() && line[at] == 'u') {
                unsigned code = 0, low = 0;
                Require(Hex4(line, at + 1, &code));
                Require(code < 0xDC00 || code > 0xDFFF);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    Require(line.compare(at + 5, 2, "\\u") == 0 && Hex4(line, at + 7, &low));
                    Require(low >= 0xDC00 && low <= 0xDFFF);
                    at += 6;
                }
                at += 4;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '0' && (at == 0 || line[at - 1] < '0' || line[at - 1] > '9') &&
                   (at == 0 || line[at - 1] != '.') && at + 1 < line.size()) {
            // A number's first digit 0 (not one after a point or an exponent's sign) has no digit after it.
            const bool afterExponent = at >= 1 && (line[at - 1] == 'e' || line[at - 1] == 'E' ||
                                                   ((line[at - 1] == '+' || line[at - 1] == '-') && at >= 2 &&
                                                    (line[at - 2] == 'e' || line[at - 2] == 'E')));
            if (!afterExponent) Require(line[at + 1] < '0' || line[at + 1] > '9');
        }
    }
}

// A class as the format writes it, checked character by character.
bool IsClassText(const std::string& text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t at = 1; at < 37; ++at) {
        const bool dash = at == 9 || at == 14 || at == 19 || at == 24;
        if (dash ? text[at] != '-' : !isxdigit((unsigned char)text[at])) return false;
    }
    return true;
}

// Each line of a recording that loaded: only the format's names, and every
// whole number whole by its digits.
void CheckLoadedLine(const std::string& line) {
    std::vector<qvrec::JsonField> fields;
    std::string problem;
    if (line.empty()) return;
    CheckLexical(line);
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
    Require(IsClassText(header.cls));
    for (const std::string& line : lines) CheckLoadedLine(line);
    for (const qvrec::Event& event : recording.events) {
        if (event.kind == qvrec::Kind::List) {
            Require(IsClassText(event.cls));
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

void CheckRefused(const std::string& error, const std::vector<std::string>& lines, bool endsWithNewline) {
    Require(error.compare(0, 6, "input:") == 0);  // every refusal names the file and the line
    const size_t number = strtoul(error.c_str() + 6, nullptr, 10);
    Require(number >= 1 && number <= lines.size() + 1);
    if (number > lines.size()) return;
    // A last line without a newline is refused as cut, whatever it holds.
    const std::string what = error.substr(error.find(": ") + 2);
    if (what.compare(0, 30, "the file ends inside this line") == 0) {
        Require(number == lines.size() && !endsWithNewline);
        return;
    }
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

bool Loads(const std::string& text, qvrec::Recording* out) {
    std::string error;
    return qvrec::ParseRecording(text.data(), text.size(), "variant", out, &error);
}

// What the format allows of a recording that loaded loads too: its lines
// ended by CRLF with a blank CRLF line after each, and its first listing
// brought to the maxima (as many paths as a listing may have, the first
// as long as a path may be; those added are short, for the run's pace).
void CheckVariants(const qvrec::Recording& recording, const uint8_t* data, size_t size) {
    std::string crlf;
    for (size_t at = 0; at < size; ++at) {
        if (data[at] == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf.push_back('\r');
        if (data[at] == '\n') crlf += "\n\r";
        crlf.push_back((char)data[at]);
    }
    qvrec::Recording again;
    Require(Loads(crlf, &again) && again.events.size() == recording.events.size());
    for (const qvrec::Event& event : recording.events) {
        if (event.kind != qvrec::Kind::List || event.paths.empty()) continue;
        qvrec::Event widest = event;
        widest.paths[0].resize(qvrec::MAX_PATH_BYTES, 'p');
        widest.paths.resize(qvrec::MAX_PATHS, "q");
        const std::string text = qvrec::FormatHeader(recording.header) + "\n" + qvrec::FormatEvent(widest) + "\n";
        Require(Loads(text, &again) && again.events.size() == 1 && again.events[0].paths == widest.paths);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    qvrec::Recording recording;
    std::string error;
    if (!qvrec::ParseRecording((const char*)data, size, "input", &recording, &error)) {
        CheckRefused(error, lines, size > 0 && data[size - 1] == '\n');
        return 0;
    }
    CheckLoaded(recording, lines);
    CheckVariants(recording, data, size);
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
