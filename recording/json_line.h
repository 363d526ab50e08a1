// One JSON object on one line, as the recording's lines are: a flat object
// whose values are strings, numbers, true, false, null, or arrays of
// strings. Nothing nests further, so the parser has no recursion and each
// value's size is bounded by the line's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace qvrec {

struct JsonValue {
    enum class Type { String, Number, True, False, Null, Strings } type = Type::Null;
    // String: the bytes, escapes undone. Number: the number as written, so
    // that whether it is whole is decided on its digits, not on a double.
    std::string text;
    double number = 0;                 // Number, the nearest double
    std::vector<std::string> strings;  // Strings
};

struct JsonField {
    std::string key;
    JsonValue value;
};

// How many fields a line may have and how many strings an array: what the
// parse holds beside the line's text is bounded by them.
struct JsonLimits {
    size_t fields = SIZE_MAX;
    size_t strings = SIZE_MAX;
};

enum class JsonResult {
    Ok,
    Malformed,  // not such an object, or a key named twice
    PastLimit,  // well formed so far, but more fields or strings than allowed
};

// Parses `line` (without its newline), in time linear in its size. Other
// than Ok, with `problem` in words and the column where it was found (the
// first character that is wrong, or the start of an escape that is).
JsonResult ParseJsonLine(const char* line, size_t size, const JsonLimits& limits, std::vector<JsonField>* fields,
                         std::string* problem);

// Appends `bytes` as a JSON string: quoted; '"', '\\' and the control
// characters escaped, and every byte above 0x7F as \u00XX, which the parser
// reads back as that byte, so any bytes survive the round trip.
void AppendJsonString(std::string* out, const std::string& bytes);

// `bytes` quoted as AppendJsonString writes them, for a message: at most
// their first 64 bytes, then the size of the whole.
std::string QuotedForMessage(const std::string& bytes);

}  // namespace qvrec
