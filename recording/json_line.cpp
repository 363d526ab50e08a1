/*
 * Reads one line of text into a list of key and value pairs, and writes byte strings back out in
 * the form the reader takes. ParseJsonLine puts a Cursor on the line and hands it to ReadObject,
 * which reads keys with ReadString and values with ReadValue. The readers share that cursor:
 * success leaves it just past what was read, and the first fault fills `problem` and returns false
 * up the whole chain. `pastLimit` travels beside them, so that a line too large is told from a
 * malformed one.
 */
#include "recording/json_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>

namespace qvrec {
namespace {

// A position in a line that need not end in NUL, so Peek and Take test the bound. They return '\0'
// at the end, which a NUL byte in the line also gives; where the difference matters, ask AtEnd.
class Cursor {
  public:
    Cursor(const char* text, size_t size) : text_(text), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    char Take() { return AtEnd() ? '\0' : text_[at_++]; }
    // A newline is not skipped, so one left on the line is reported as text after the object; a
    // '\r' before it is passed over.
    void SkipSpace() {
        while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    // Counts bytes from 1, not characters.
    size_t Column() const { return at_ + 1; }
    const char* Here() const { return text_ + at_; }
    size_t Left() const { return size_ - at_; }
    // Unchecked: `n` must not exceed Left(), or the subtraction there wraps. ReadWord and
    // ReadNumber both measure against Left() first.
    void Skip(size_t n) { at_ += n; }

    // A fault at the next character to read.
    bool Fail(std::string* problem, const std::string& what) const { return FailAt(problem, what, Column()); }
    // Returns false in each case, so that a reader can report and leave in one statement.
    static bool FailAt(std::string* problem, const std::string& what, size_t column) {
        *problem = what + " at column " + std::to_string(column);
        return false;
    }

  private:
    const char* text_;
    size_t size_;
    size_t at_ = 0;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// At the end of the line Take gives '\0', which is no hex digit, so a cut-off escape fails here
// too.
bool ReadHex4(Cursor& in, unsigned* value) {
    *value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = HexDigit(in.Take());
        if (digit < 0) return false;
        *value = *value * 16 + (unsigned)digit;
    }
    return true;
}

// Expects a code of 0x80 or more, as there is no one-byte form; ReadEscape sends only 0x100 and
// up. The branches write the leading bytes and the last line the final six bits: 0x20AC becomes E2
// 82 AC.
void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x800) {
        out->push_back((char)(0xC0 | (code >> 6)));
    } else if (code < 0x10000) {
        out->push_back((char)(0xE0 | (code >> 12)));
        out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (code >> 18)));
        out->push_back((char)(0x80 | ((code >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
    }
    out->push_back((char)(0x80 | (code & 0x3F)));
}

// \u0000 to \u00FF are the byte itself (AppendJsonString writes every byte
// above 0x7F so); a higher code point is its UTF-8 encoding. The cursor is
// past the backslash, which is at `column`: every fault is reported there.
bool ReadEscape(Cursor& in, size_t column, std::string* out, std::string* problem) {
    const char c = in.Take();
    switch (c) {
        case '"': out->push_back('"'); return true;
        case '\\': out->push_back('\\'); return true;
        case '/': out->push_back('/'); return true;
        case 'b': out->push_back('\b'); return true;
        case 'f': out->push_back('\f'); return true;
        case 'n': out->push_back('\n'); return true;
        case 'r': out->push_back('\r'); return true;
        case 't': out->push_back('\t'); return true;
        case 'u': break;
        default: return Cursor::FailAt(problem, "an unknown escape in a string", column);
    }
    unsigned code = 0;
    if (!ReadHex4(in, &code)) return Cursor::FailAt(problem, "a \\u escape without four hex digits", column);
    if (code < 0x100) {
        out->push_back((char)code);
        return true;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) return Cursor::FailAt(problem, "a lone low surrogate", column);
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        // The tests run left to right and each consumes input, so their order is the order of the
        // characters: backslash, 'u', four digits, then the range.
        if (in.Take() != '\\' || in.Take() != 'u' || !ReadHex4(in, &low) || low < 0xDC00 || low > 0xDFFF) {
            return Cursor::FailAt(problem, "a high surrogate without its low one", column);
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, code);
    return true;
}

// Appends to `out`, so the caller passes an empty string. Raw bytes above 0x7F are kept as they
// stand, with no check that they are UTF-8.
bool ReadString(Cursor& in, std::string* out, std::string* problem) {
    if (in.Take() != '"') return in.Fail(problem, "a string expected");
    for (;;) {
        // Must come before the Peek below, whose '\0' at the end would be reported as a control
        // character.
        if (in.AtEnd()) return in.Fail(problem, "a string not closed");
        if ((unsigned char)in.Peek() < 0x20) return in.Fail(problem, "a control character inside a string");
        // Noted before Take, so that a faulty escape is reported at its backslash.
        const size_t column = in.Column();
        const char c = in.Take();
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (!ReadEscape(in, column, out, problem)) return false;
    }
}

// A number by JSON's grammar: its text as written, and the nearest double,
// converted by strtod on a copy of its own characters (the line is not
// NUL-terminated).
bool ReadNumber(Cursor& in, JsonValue* value, std::string* problem) {
    const char* start = in.Here();
    size_t n = 0;
    const size_t left = in.Left();
    // Advances `n` over a run of digits; false if there was none. The cursor itself stays at the
    // number's start until the whole number is accepted.
    auto digits = [&] {
        size_t begin = n;
        while (n < left && start[n] >= '0' && start[n] <= '9') ++n;
        return n > begin;
    };
    auto fail = [&](const char* what) { return Cursor::FailAt(problem, what, in.Column() + n); };
    if (n < left && start[n] == '-') ++n;
    // A leading zero stands alone: of 01 only the 0 is read, and the caller then finds a 1 where
    // it wants a comma or a bracket.
    if (n < left && start[n] == '0') {
        ++n;
    } else if (!digits()) {
        return n == 0 ? fail("a value expected") : fail("digits expected after '-'");
    }
    if (n < left && start[n] == '.') {
        ++n;
        if (!digits()) return fail("digits expected after the decimal point");
    }
    if (n < left && (start[n] == 'e' || start[n] == 'E')) {
        ++n;
        if (n < left && (start[n] == '+' || start[n] == '-')) ++n;
        if (!digits()) return fail("digits expected in the exponent");
    }
    // The cursor has not moved, so the column is that of the number's first character.
    if (n > 64) return in.Fail(problem, "a number of more than 64 characters");
    value->text.assign(start, n);
    value->number = strtod(value->text.c_str(), nullptr);
    in.Skip(n);
    return true;
}

// Moves the cursor only on a full match. What follows is not looked at: in "truex" the word is
// taken and the caller rejects the x.
bool ReadWord(Cursor& in, const char* word) {
    const size_t n = strlen(word);
    if (in.Left() < n || memcmp(in.Here(), word, n) != 0) return false;
    in.Skip(n);
    return true;
}

// Expects a fresh `value`, since text and strings are appended to. Whatever begins no other kind
// goes to ReadNumber, which reports "a value expected".
bool ReadValue(Cursor& in, const JsonLimits& limits, JsonValue* value, std::string* problem, bool* pastLimit) {
    const char c = in.Peek();
    if (c == '"') {
        value->type = JsonValue::Type::String;
        return ReadString(in, &value->text, problem);
    }
    if (c == '[') {
        value->type = JsonValue::Type::Strings;
        in.Take();
        in.SkipSpace();
        // The one place where ']' may come instead of a string; after a comma a string must
        // follow, so ["a",] fails.
        if (in.Peek() == ']') return in.Take(), true;
        for (;;) {
            in.SkipSpace();
            if (in.Peek() != '"') return in.Fail(problem, "an array holds strings only");
            // Tested before the string is added, so exactly `limits.strings` of them are accepted.
            if (value->strings.size() == limits.strings) {
                *pastLimit = true;
                return in.Fail(problem, "an array of more than " + std::to_string(limits.strings) + " strings");
            }
            value->strings.emplace_back();
            if (!ReadString(in, &value->strings.back(), problem)) return false;
            in.SkipSpace();
            if (in.Peek() != ']' && in.Peek() != ',') return in.Fail(problem, "',' or ']' expected in an array");
            if (in.Take() == ']') return true;
        }
    }
    if (ReadWord(in, "true")) return value->type = JsonValue::Type::True, true;
    if (ReadWord(in, "false")) return value->type = JsonValue::Type::False, true;
    if (ReadWord(in, "null")) return value->type = JsonValue::Type::Null, true;
    if (c == '{') return in.Fail(problem, "an object inside an object");
    value->type = JsonValue::Type::Number;
    return ReadNumber(in, value, problem);
}

// The keys read so far, for the check that none comes twice: open
// addressing over their places in `fields`, so that each key costs the same
// however many came before it.
class KeySet {
  public:
    explicit KeySet(const std::vector<JsonField>& fields) : fields_(fields) {}

    // False when `key` is in the set already; else notes that fields[place] holds it.
    bool Add(const std::string& key, size_t place) {
        // `place` is also the number of keys already in the set, so the table stays at most half
        // full and the probe below meets an EMPTY slot. With 16 slots the ninth key, place 8,
        // gives 18 > 16 and doubles them.
        if ((place + 1) * 2 > slots_.size()) Grow();
        size_t at = Home(key);
        for (; slots_[at] != EMPTY; at = (at + 1) & (slots_.size() - 1)) {
            if (fields_[slots_[at]].key == key) return false;
        }
        slots_[at] = place;
        return true;
    }

  private:
    static constexpr size_t EMPTY = SIZE_MAX;
    // The mask works as a remainder because the size is a power of two: 16, then doubled.
    size_t Home(const std::string& key) const { return std::hash<std::string>()(key) & (slots_.size() - 1); }
    // Home depends on the table's size, so the places are put in anew. No keys are compared, as
    // those in the set are known to differ.
    void Grow() {
        std::vector<size_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, EMPTY);
        for (size_t place : old) {
            if (place == EMPTY) continue;
            size_t at = Home(fields_[place].key);
            while (slots_[at] != EMPTY) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = place;
        }
    }

    // Slots hold indexes, not pointers, because the vector moves its elements as it grows.
    const std::vector<JsonField>& fields_;
    std::vector<size_t> slots_;
};

// `fields` must come in empty: KeySet takes a key's index as the count of keys before it. After a
// fault it still holds what was read so far.
bool ReadObject(Cursor& in, const JsonLimits& limits, std::vector<JsonField>* fields, std::string* problem,
                bool* pastLimit) {
    KeySet keys(*fields);
    in.SkipSpace();
    if (in.Peek() != '{') return in.Fail(problem, "'{' expected");
    in.Take();
    in.SkipSpace();
    if (in.Peek() == '}') {
        in.Take();
    } else {
        for (;;) {
            in.SkipSpace();
            if (in.Peek() != '"') return in.Fail(problem, "a field name expected");
            if (fields->size() == limits.fields) {
                *pastLimit = true;
                return in.Fail(problem, "more than " + std::to_string(limits.fields) + " fields");
            }
            const size_t keyColumn = in.Column();
            fields->emplace_back();
            // Good until the next emplace_back, which comes only after this field's value has been
            // read.
            JsonField& field = fields->back();
            if (!ReadString(in, &field.key, problem)) return false;
            if (!keys.Add(field.key, fields->size() - 1)) {
                *problem = "the field " + QuotedForMessage(field.key) + " given twice, at column " +
                           std::to_string(keyColumn);
                return false;
            }
            in.SkipSpace();
            if (in.Peek() != ':') return in.Fail(problem, "':' expected");
            in.Take();
            in.SkipSpace();
            if (!ReadValue(in, limits, &field.value, problem, pastLimit)) return false;
            in.SkipSpace();
            if (in.Peek() != '}' && in.Peek() != ',') return in.Fail(problem, "',' or '}' expected");
            if (in.Take() == '}') break;
        }
    }
    in.SkipSpace();
    if (!in.AtEnd()) return in.Fail(problem, "text after the object");
    return true;
}

}  // namespace

// Clears `fields` first, so a caller can use one vector for many lines; `problem` is not touched
// on Ok.
JsonResult ParseJsonLine(const char* line, size_t size, const JsonLimits& limits, std::vector<JsonField>* fields,
                         std::string* problem) {
    Cursor in(line, size);
    fields->clear();
    bool pastLimit = false;
    if (ReadObject(in, limits, fields, problem, &pastLimit)) return JsonResult::Ok;
    return pastLimit ? JsonResult::PastLimit : JsonResult::Malformed;
}

// The cut is made before escaping, where one byte can become six characters, so the quoted part is
// at most 386 characters long.
std::string QuotedForMessage(const std::string& bytes) {
    constexpr size_t SHOWN = 64;
    std::string out;
    AppendJsonString(&out, bytes.size() > SHOWN ? bytes.substr(0, SHOWN) : bytes);
    if (bytes.size() > SHOWN) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

void AppendJsonString(std::string* out, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    out->push_back('"');
    for (char c : bytes) {
        // `char` may be signed; without the cast a byte such as 0xE9 would be negative and index
        // before `digits`.
        const unsigned char b = (unsigned char)c;
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(c);
        } else if (b < 0x20 || b > 0x7E) {
            out->append("\\u00");
            out->push_back(digits[b >> 4]);
            out->push_back(digits[b & 15]);
        } else {
            out->push_back(c);
        }
    }
    out->push_back('"');
}

}  // namespace qvrec
