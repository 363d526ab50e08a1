// The recording's lines, read back (docs/recording.md).
//
// The loader reads every line into a recording of its own and hands it
// over only when the whole file has been read without a fault, so that
// nothing of a half-read file is ever used.
#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "io/wire_facts.h"
#include "recording/format.h"
#include "recording/json_line.h"

namespace qvrec {
namespace {

enum class Whole { Within, Fraction, Outside };

// A JSON number's text (by its grammar: sign, digits, fraction, exponent)
// as a whole number within [minimum, maximum], both within 33 bits. Its
// value is decided on the digits, exactly: no rounding to a double makes a
// fraction whole or a number past the range fall into it.
Whole ReadWholeNumber(const std::string& text, int64_t minimum, int64_t maximum, int64_t* out) {
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    std::string digits;
    int64_t scale = 0;  // the value is digits * 10^scale
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) digits.push_back(text[at]);
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            digits.push_back(text[at]);
            --scale;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool down = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        int64_t exponent = 0;
        for (; at < text.size(); ++at) exponent = std::min<int64_t>(exponent * 10 + (text[at] - '0'), 1000000);
        scale += down ? -exponent : exponent;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        *out = 0;
        return minimum <= 0 && 0 <= maximum ? Whole::Within : Whole::Outside;
    }
    digits.erase(0, first);
    if (scale < 0) {
        const size_t dropped = (size_t)-scale;
        if (dropped >= digits.size() || digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos) {
            return Whole::Fraction;
        }
        digits.resize(digits.size() - dropped);
    } else if (digits.size() + (size_t)scale > 12) {
        return Whole::Outside;
    } else {
        digits.append((size_t)scale, '0');
    }
    if (digits.size() > 12) return Whole::Outside;
    const int64_t magnitude = strtoll(digits.c_str(), nullptr, 10);
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < minimum || value > maximum) return Whole::Outside;
    *out = value;
    return Whole::Within;
}

// The fields of one line, each taken once; what is left untaken is a field
// the format does not have.
class Line {
  public:
    Line(std::vector<JsonField> fields, std::string* problem) : fields_(std::move(fields)), problem_(problem) {}

    bool Has(const char* key) const { return Find(key) != nullptr; }

    bool String(const char* key, std::string* out) {
        const JsonValue* value = Take(key);
        if (value == nullptr) return false;
        if (value->type != JsonValue::Type::String) return Fail(std::string("\"") + key + "\" is not a string");
        *out = value->text;
        return true;
    }

    bool Strings(const char* key, std::vector<std::string>* out) {
        JsonValue* value = Take(key);
        if (value == nullptr) return false;
        if (value->type != JsonValue::Type::Strings) {
            return Fail(std::string("\"") + key + "\" is not an array of strings");
        }
        *out = std::move(value->strings);  // taken once: the line need not keep them
        return true;
    }

    // A whole number within [minimum, maximum], decided on its text.
    bool Integer(const char* key, int64_t minimum, int64_t maximum, int64_t* out) {
        const JsonValue* value = Take(key);
        if (value == nullptr) return false;
        if (value->type != JsonValue::Type::Number) return Fail(std::string("\"") + key + "\" is not a whole number");
        switch (ReadWholeNumber(value->text, minimum, maximum, out)) {
            case Whole::Within: return true;
            case Whole::Fraction: return Fail(std::string("\"") + key + "\" is not a whole number");
            case Whole::Outside: break;
        }
        return Fail(std::string("\"") + key + "\" is " + value->text + ", outside " + std::to_string(minimum) + " to " +
                    std::to_string(maximum));
    }

    bool Unsigned32(const char* key, uint32_t* out) {
        int64_t value = 0;
        if (!Integer(key, 0, UINT32_MAX, &value)) return false;
        *out = (uint32_t)value;
        return true;
    }

    // A number or a hex string "0x..." within 32 bits.
    bool Code(const char* key, uint32_t* out) {
        const JsonValue* value = Find(key);
        if (value != nullptr && value->type == JsonValue::Type::String) {
            Take(key);
            const std::string& text = value->text;
            if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
                return Fail(std::string("\"") + key + "\" is not a number or \"0x\" and hex digits");
            }
            uint32_t code = 0;
            for (size_t k = 2; k < text.size(); ++k) {
                const char c = text[k];
                const int digit = c >= '0' && c <= '9' ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                if (digit < 0) return Fail(std::string("\"") + key + "\" holds a character that is no hex digit");
                code = code * 16 + (uint32_t)digit;
            }
            *out = code;
            return true;
        }
        return Unsigned32(key, out);
    }

    bool Milliseconds(const char* key, double* out) {
        const JsonValue* value = Take(key);
        if (value == nullptr) return false;
        if (value->type != JsonValue::Type::Number || !(value->number >= 0) || value->number > 1e12) {
            return Fail(std::string("\"") + key + "\" is not a number of milliseconds from 0");
        }
        *out = value->number;
        return true;
    }

    bool HexBytes(const char* key, std::vector<uint8_t>* out) {
        const JsonValue* value = Take(key);
        if (value == nullptr) return false;
        if (value->type != JsonValue::Type::String) return Fail(std::string("\"") + key + "\" is not a string");
        const std::string& text = value->text;
        if (text.size() % 2 != 0) return Fail(std::string("\"") + key + "\" has an odd number of hex digits");
        out->resize(text.size() / 2);
        for (size_t k = 0; k < out->size(); ++k) {
            const int high = HexValue(text[2 * k]), low = HexValue(text[2 * k + 1]);
            if (high < 0 || low < 0) {
                return Fail(std::string("\"") + key + "\" holds a character that is no hex digit, at byte " +
                            std::to_string(k));
            }
            (*out)[k] = (uint8_t)(high * 16 + low);
        }
        return true;
    }

    bool Required(const char* key) {
        if (Has(key)) return true;
        return Fail(std::string("the field \"") + key + "\" is missing");
    }

    // Every field taken: false, naming the first one the format lacks.
    bool AllKnown() {
        for (const JsonField& field : fields_) {
            if (!Taken(field.key)) return Fail("unknown field " + QuotedForMessage(field.key));
        }
        return true;
    }

    bool Fail(const std::string& what) {
        if (problem_->empty()) *problem_ = what;
        return false;
    }
    bool Failed() const { return !problem_->empty(); }

  private:
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    const JsonValue* Find(const char* key) const {
        for (const JsonField& field : fields_) {
            if (field.key == key) return &field.value;
        }
        return nullptr;
    }
    JsonValue* Find(const char* key) {
        for (JsonField& field : fields_) {
            if (field.key == key) return &field.value;
        }
        return nullptr;
    }
    JsonValue* Take(const char* key) {
        JsonValue* value = Find(key);
        if (value != nullptr) taken_.push_back(key);
        return value;
    }
    bool Taken(const std::string& key) const {
        for (const std::string& seen : taken_) {
            if (seen == key) return true;
        }
        return false;
    }

    std::vector<JsonField> fields_;
    std::vector<std::string> taken_;
    std::string* problem_;
};

// A class as the format writes it: {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}.
bool IsClass(const std::string& text) {
    GUID cls{};
    return quelvix::ParseGuidText(text.data(), text.size(), &cls);
}

bool ReadClass(Line& line, std::string* cls) {
    if (!line.Required("class") || !line.String("class", cls)) return false;
    if (!IsClass(*cls)) return line.Fail("\"class\" is not a GUID {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
    return true;
}

// A library version as the recorder writes it: three numbers, each of
// decimal digits, with a dot between.
bool IsVersion(const std::string& text) {
    int parts = 1;
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && digit) {
            ++parts;
            digit = false;
        } else {
            return false;
        }
    }
    return parts == 3 && digit;
}

bool ReadHeader(Line& line, Header* header) {
    int64_t version = 0;
    if (!line.Required("quelvix_recording")) return false;
    if (!line.Integer("quelvix_recording", 0, INT32_MAX, &version)) return false;
    if (version != FORMAT_VERSION) {
        return line.Fail("format version " + std::to_string(version) + " is unknown; this build reads version " +
                         std::to_string(FORMAT_VERSION));
    }
    header->version = (int)version;
    for (const char* key : {"quelvix", "arch", "system", "class"}) {
        if (!line.Required(key)) return false;
    }
    if (!line.String("quelvix", &header->quelvix) || !line.String("arch", &header->arch) ||
        !line.String("system", &header->system) || !ReadClass(line, &header->cls)) {
        return false;
    }
    if (!IsVersion(header->quelvix)) {
        return line.Fail("\"quelvix\" is " + QuotedForMessage(header->quelvix) + ", not a version N.N.N");
    }
    if (header->arch != "x86" && header->arch != "x64") {
        return line.Fail("\"arch\" is " + QuotedForMessage(header->arch) + ", not \"x86\" or \"x64\"");
    }
    if (header->system != "windows" && header->system != "simulator") {
        return line.Fail("\"system\" is " + QuotedForMessage(header->system) + ", not \"windows\" or \"simulator\"");
    }
    return line.AllKnown();
}

bool ReadEnd(Line& line, Event* event) {
    std::string end;
    if (!line.Required("end") || !line.String("end", &end)) return false;
    if (end == "completed") {
        event->end = End::Completed;
    } else if (end == "failed") {
        event->end = End::Failed;
    } else if (end == "timeout") {
        event->end = End::TimedOut;
    } else if (end == "unfinished") {
        event->end = End::Unfinished;
    } else {
        return line.Fail("\"end\" is " + QuotedForMessage(end) + ", not \"completed\", \"failed\", \"timeout\" or \"unfinished\"");
    }
    if (event->end == End::Unfinished && line.Has("error")) {
        return line.Fail("a request still under way at the stop (\"unfinished\") has no \"error\"");
    }
    if (line.Has("error") && !line.Unsigned32("error", &event->error)) return false;
    const bool ended = event->end == End::Failed || event->end == End::TimedOut;
    if (ended && event->error == 0) {
        return line.Fail("a request that ended \"" + end + "\" needs its nonzero \"error\"");
    }
    if (event->end == End::Completed && event->error != 0) return line.Fail("a completed request has no error");
    if (line.Has("ms")) {
        event->pending = true;
        if (!line.Milliseconds("ms", &event->ms)) return false;
    }
    return true;
}

// What a transfer or vendor request reported: `count`, the driver's own
// count when it said more than `length`, and the bytes. A request still
// under way at the stop reported none of them.
bool ReadCounts(Line& line, bool countRequired, Event* event) {
    if (event->end == End::Unfinished) {
        for (const char* key : {"count", "driver_count", "data"}) {
            if (line.Has(key)) {
                return line.Fail(std::string("a request still under way at the stop (\"unfinished\") has no \"") + key +
                                 "\"");
            }
        }
        return true;
    }
    if (countRequired && !line.Required("count")) return false;
    if (line.Has("count") && !line.Unsigned32("count", &event->count)) return false;
    if (line.Has("driver_count")) {
        if (!line.Unsigned32("driver_count", &event->driverCount)) return false;
        if (event->driverCount <= event->length) {
            return line.Fail("\"driver_count\" is " + std::to_string(event->driverCount) +
                             ", not more than the length asked, " + std::to_string(event->length) +
                             " (it is given only when the driver reported more)");
        }
    }
    return !line.Has("data") || line.HexBytes("data", &event->data);
}

// The device numbers by path, for the listings: open addressing over the
// numbers, so that a lookup costs the same however many devices there are,
// and the index holds a few bytes a device beside the paths themselves.
class DeviceIndex {
  public:
    explicit DeviceIndex(const std::vector<std::string>& paths) : paths_(paths) {}

    // The device listed at `path`, or -1.
    int32_t Find(const std::string& path) const {
        if (slots_.empty()) return -1;
        for (size_t at = Home(path);; at = (at + 1) & (slots_.size() - 1)) {
            const int32_t device = slots_[at];
            if (device < 0 || paths_[(size_t)device] == path) return device;
        }
    }

    // Device `device`, whose path is not in the index yet.
    void Add(int32_t device) {
        if ((size_t)(device + 1) * 2 > slots_.size()) Grow();
        Place(device);
    }

  private:
    size_t Home(const std::string& path) const { return std::hash<std::string>()(path) & (slots_.size() - 1); }
    void Place(int32_t device) {
        size_t at = Home(paths_[(size_t)device]);
        while (slots_[at] >= 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = device;
    }
    void Grow() {
        std::vector<int32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, -1);
        for (int32_t device : old) {
            if (device >= 0) Place(device);
        }
    }

    const std::vector<std::string>& paths_;
    std::vector<int32_t> slots_;
};

bool ReadDevice(Line& line, const Recording& so_far, Event* event) {
    int64_t device = 0;
    if (!line.Required("dev") || !line.Integer("dev", 0, INT32_MAX, &device)) return false;
    if ((size_t)device >= so_far.devices.size()) {
        return line.Fail("the event names device " + std::to_string(device) + ", but the listings before it name " +
                         (so_far.devices.empty() ? std::string("no device")
                                                 : "only devices 0 to " + std::to_string(so_far.devices.size() - 1)));
    }
    event->device = (int32_t)device;
    return true;
}

bool ReadPipe(Line& line, Event* event) {
    int64_t pipe = 0;
    if (!line.Required("pipe") || !line.Integer("pipe", INT32_MIN, INT32_MAX, &pipe)) return false;
    event->pipe = pipe;
    return true;
}

// The bytes against the numbers: nothing may claim more than the line holds.
bool CheckTransferData(Line& line, const Event& event) {
    if (event.end == End::Unfinished) return true;
    const size_t bytes = event.data.size();
    if (event.count > event.length) {
        return line.Fail("\"count\" " + std::to_string(event.count) + " is more than the length asked, " +
                         std::to_string(event.length));
    }
    const bool sent = event.kind == Kind::Write || (event.kind == Kind::Vendor && !event.vendorIn);
    if (sent && bytes != event.length) {
        return line.Fail("\"length\" is " + std::to_string(event.length) + ", but \"data\" holds " +
                         std::to_string(bytes) + " bytes");
    }
    if (!sent && event.end == End::Completed && bytes != event.count) {
        return line.Fail("\"count\" is " + std::to_string(event.count) + ", but \"data\" holds " +
                         std::to_string(bytes) + " bytes");
    }
    if (!sent && bytes > event.length) {
        return line.Fail("\"data\" holds " + std::to_string(bytes) + " bytes, more than the length asked, " +
                         std::to_string(event.length));
    }
    return true;
}

bool ReadEvent(Line& line, Recording* so_far, DeviceIndex* index, Event* event) {
    std::string kind;
    if (!line.Required("event") || !line.String("event", &kind)) return false;
    if (!line.Required("t") || !line.Milliseconds("t", &event->t)) return false;
    if (kind == "list") {
        event->kind = Kind::List;
        if (!ReadClass(line, &event->cls)) return false;
        if (!line.Required("paths") || !line.Strings("paths", &event->paths)) return false;
        if (line.Has("error") && !line.Unsigned32("error", &event->error)) return false;
        if (event->error != 0 && !event->paths.empty()) return line.Fail("a listing that failed lists no path");
        // The parse refused a listing of more than MAX_PATHS already.
        for (const std::string& path : event->paths) {
            if (path.empty() || path.size() > MAX_PATH_BYTES || path.find('\0') != std::string::npos) {
                return line.Fail("a path must have 1 to " + std::to_string(MAX_PATH_BYTES) + " bytes, none of them 0");
            }
        }
        if (!line.AllKnown()) return false;
        for (const std::string& path : event->paths) {
            if (index->Find(path) >= 0) continue;
            if (so_far->devices.size() >= (size_t)INT32_MAX) return line.Fail("more devices than a device number can say");
            so_far->devices.push_back(path);
            index->Add((int32_t)so_far->devices.size() - 1);
        }
        return true;
    }
    if (kind == "open") {
        event->kind = Kind::Open;
        if (!ReadDevice(line, *so_far, event)) return false;
        if (line.Has("pipe") && !ReadPipe(line, event)) return false;
        if (line.Has("name")) {
            if (event->pipe != NO_PIPE) return line.Fail("an open names a \"pipe\" or a \"name\", not both");
            if (!line.String("name", &event->name)) return false;
            if (event->name.empty() || event->name.size() > MAX_PATH_BYTES || event->name.find('\0') != std::string::npos) {
                return line.Fail("a name must have 1 to " + std::to_string(MAX_PATH_BYTES) + " bytes, none of them 0");
            }
        }
        if (!line.Required("error") || !line.Unsigned32("error", &event->error)) return false;
        return line.AllKnown();
    }
    if (kind == "read" || kind == "write") {
        event->kind = kind == "read" ? Kind::Read : Kind::Write;
        if (!ReadDevice(line, *so_far, event) || !ReadPipe(line, event)) return false;
        if (!line.Required("length") || !line.Unsigned32("length", &event->length)) return false;
        if (!ReadEnd(line, event) || !ReadCounts(line, true, event) || !line.AllKnown()) return false;
        return CheckTransferData(line, *event);
    }
    if (kind == "vendor") {
        event->kind = Kind::Vendor;
        std::string direction;
        if (!ReadDevice(line, *so_far, event)) return false;
        if (!line.Required("dir") || !line.String("dir", &direction)) return false;
        if (direction != "in" && direction != "out") {
            return line.Fail("\"dir\" is " + QuotedForMessage(direction) + ", not \"in\" or \"out\"");
        }
        event->vendorIn = direction == "in";
        if (!line.Required("request") || !line.Code("request", &event->request)) return false;
        if (!line.Required("param") || !line.Unsigned32("param", &event->param)) return false;
        if (!line.Required("length") || !line.Unsigned32("length", &event->length)) return false;
        if (!ReadEnd(line, event) || !ReadCounts(line, false, event) || !line.AllKnown()) return false;
        return CheckTransferData(line, *event);
    }
    if (kind == "reset") {
        event->kind = Kind::Reset;
        if (!ReadDevice(line, *so_far, event) || !ReadPipe(line, event)) return false;
        return ReadEnd(line, event) && line.AllKnown();
    }
    return line.Fail("unknown event " + QuotedForMessage(kind));
}

// Reads a recording line by line, into a recording of its own that becomes
// the caller's only when the whole text has read without a fault.
class Loader {
  public:
    Loader(const std::string& name, const LoadOptions& options) : name_(name), options_(options), index_(read_.devices) {
        read_.file = name;
    }

    // One line, without its newline; `ended`: a newline followed it.
    bool Take(const char* start, size_t length, bool ended, std::string* error) {
        ++number_;
        const size_t begins = offset_;
        offset_ += length + 1;
        if (ended) return TakeLine(start, length, error);
        cut_.line = number_;
        cut_.byte = begins;
        if (!options_.upToCut) {
            return Fault("the file ends inside this line, which has no newline: a truncated file", error);
        }
        // A line cut short is no whole JSON object; one that is whole is
        // read as any line is, and a fault in it refuses the file.
        if (length <= MAX_LINE_BYTES && IsJsonObject(start, length)) return TakeLine(start, length, error);
        cut_.leftOut = true;
        return true;
    }

    const Cut& cut() const { return cut_; }

  private:
    static bool IsJsonObject(const char* start, size_t length) {
        if (length > 0 && start[length - 1] == '\r') --length;
        std::vector<JsonField> fields;
        std::string problem;
        JsonLimits limits;
        limits.fields = MAX_FIELDS;
        limits.strings = MAX_PATHS;
        return ParseJsonLine(start, length, limits, &fields, &problem) == JsonResult::Ok;
    }

    bool TakeLine(const char* start, size_t length, std::string* error) {
        if (length > MAX_LINE_BYTES) {
            return Fault("a line of " + std::to_string(length) + " bytes, more than " + std::to_string(MAX_LINE_BYTES),
                         error);
        }
        if (length > 0 && start[length - 1] == '\r') --length;
        if (length == 0) return true;  // a blank line, as an editor may leave

        std::vector<JsonField> fields;
        std::string problem;
        JsonLimits limits;
        limits.fields = MAX_FIELDS;
        limits.strings = MAX_PATHS;
        switch (ParseJsonLine(start, length, limits, &fields, &problem)) {
            case JsonResult::Ok: break;
            case JsonResult::Malformed: return Fault("not a JSON object: " + problem, error);
            case JsonResult::PastLimit: return Fault(problem, error);
        }
        Line line(std::move(fields), &problem);
        if (headerRead_ && line.Has("quelvix_recording")) {
            return Fault("a second recording header: only the first line is one", error);
        }
        if (!headerRead_) {
            if (!line.Has("quelvix_recording")) {
                return Fault("the first line is no recording header (\"quelvix_recording\" is missing)", error);
            }
            if (!ReadHeader(line, &read_.header)) return Fault(problem, error);
            headerRead_ = true;
            return true;
        }
        Event event;
        event.line = number_;
        if (!ReadEvent(line, &read_, &index_, &event)) return Fault(problem, error);
        read_.events.push_back(std::move(event));
        return true;
    }

  public:
    // A line longer than any the format allows, known before its end.
    bool TooLong(std::string* error) {
        ++number_;
        return Fault("a line of more than " + std::to_string(MAX_LINE_BYTES) + " bytes", error);
    }

    bool Finish(Recording* out, std::string* error) {
        ++number_;
        if (!headerRead_) return Fault("the file is empty: no recording header", error);
        *out = std::move(read_);
        return true;
    }

  private:
    bool Fault(const std::string& what, std::string* error) const {
        *error = name_ + ":" + std::to_string(number_) + ": " + what;
        return false;
    }

    std::string name_;
    LoadOptions options_;
    Recording read_;
    DeviceIndex index_;  // over read_.devices
    bool headerRead_ = false;
    int number_ = 0;
    size_t offset_ = 0;  // where the next line begins
    Cut cut_;
};

bool ParseAll(const char* text, size_t size, Loader* loader, Recording* out, std::string* error) {
    size_t at = 0;
    while (at < size) {
        const char* start = text + at;
        const char* newline = (const char*)memchr(start, '\n', size - at);
        const size_t length = newline != nullptr ? (size_t)(newline - start) : size - at;
        if (!loader->Take(start, length, newline != nullptr, error)) return false;
        at += length + 1;
    }
    return loader->Finish(out, error);
}

// The file is read in chunks and parsed a line at a time: what it holds in
// memory beside the recording is one line, at most MAX_LINE_BYTES. Each
// chunk is searched for newlines once, however long the line it ends.
bool LoadAll(const std::string& path, Loader* loader, Recording* out, std::string* error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    std::string pending;
    std::vector<char> chunk(1 << 16);
    bool ok = true;
    size_t n = 0;
    while (ok && (n = fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        size_t searched = pending.size();  // no newline before this
        pending.append(chunk.data(), n);
        size_t at = 0;
        for (const char* newline;
             ok && (newline = (const char*)memchr(pending.data() + searched, '\n', pending.size() - searched));) {
            const size_t length = (size_t)(newline - (pending.data() + at));
            ok = loader->Take(pending.data() + at, length, true, error);
            at += length + 1;
            searched = at;
        }
        pending.erase(0, at);
        if (ok && pending.size() > MAX_LINE_BYTES + 1) ok = loader->TooLong(error);
    }
    const bool readFailed = ferror(file) != 0;
    const int readErrno = errno;
    fclose(file);
    if (!ok) return false;
    if (readFailed) {
        *error = path + ": " + strerror(readErrno);
        return false;
    }
    if (!pending.empty() && !loader->Take(pending.data(), pending.size(), false, error)) return false;
    return loader->Finish(out, error);
}

}  // namespace

bool ParseRecording(const char* text, size_t size, const std::string& name, Recording* out, std::string* error) {
    return ParseRecording(text, size, name, out, error, LoadOptions(), nullptr);
}

bool ParseRecording(const char* text, size_t size, const std::string& name, Recording* out, std::string* error,
                    const LoadOptions& options, Cut* cut) {
    Loader loader(name, options);
    const bool ok = ParseAll(text, size, &loader, out, error);
    if (cut != nullptr) *cut = loader.cut();
    return ok;
}

bool LoadRecording(const std::string& path, Recording* out, std::string* error) {
    return LoadRecording(path, out, error, LoadOptions(), nullptr);
}

bool LoadRecording(const std::string& path, Recording* out, std::string* error, const LoadOptions& options,
                   Cut* cut) {
    Loader loader(path, options);
    const bool ok = LoadAll(path, &loader, out, error);
    if (cut != nullptr) *cut = loader.cut();
    return ok;
}

}  // namespace qvrec
