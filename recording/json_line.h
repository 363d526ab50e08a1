// One JSON object on one line, as the recording's lines are: a flat object
// whose values are strings, numbers, true, false, null, or arrays of
// strings. Nothing nests further, so the parser has no recursion and each
// value's size is bounded by the line's.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace qvrec {

struct JsonValue {
    enum class Type { String, Number, True, False, Null, Strings } type = Type::Null;
    std::string text;                  // String: the bytes, escapes undone
    double number = 0;                 // Number
    std::vector<std::string> strings;  // Strings
};

struct JsonField {
    std::string key;
    JsonValue value;
};

// Parses `line` (without its newline). False with `problem` in words, and
// the column where it was found, when the line is not such an object or
// names a key twice.
bool ParseJsonLine(const char* line, size_t size, std::vector<JsonField>* fields, std::string* problem);

// Appends `bytes` as a JSON string: quoted; '"', '\\' and the control
// characters escaped, and every byte above 0x7F as \u00XX, which the parser
// reads back as that byte, so any bytes survive the round trip.
void AppendJsonString(std::string* out, const std::string& bytes);

}  // namespace qvrec
