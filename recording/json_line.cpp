/*
 * Turns one line of text into a list of key and value pairs, and writes byte strings in the quoted
 * form that the reading side undoes. Parsing is a single forward pass: ParseJsonLine owns a Cursor
 * and hands it by reference to the readers for strings, numbers and words, so each continues where
 * the last one stopped. A reader that meets a fault puts a message in `problem` and returns false,
 * which its callers pass straight up. Apart from the cursor there is no shared state.
 */
#include "recording/json_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace qvrec {
namespace {

// A bounded read position over text it does not own, so the text must outlive it. Peek and Take
// give '\0' at the end, and Take then stays put; a real NUL byte looks the same, so code that must
// tell them apart asks AtEnd.
class Cursor {
  public:
    Cursor(const char* text, size_t size) : text_(text), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    char Take() { return AtEnd() ? '\0' : text_[at_++]; }
    void SkipSpace() {
        while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    size_t Column() const { return at_ + 1; }
    const char* Here() const { return text_ + at_; }
    size_t Left() const { return size_ - at_; }
    // Unchecked, unlike Take: the caller must have compared `n` with Left() first, or at_ passes
    // size_ and Left() wraps round.
    void Skip(size_t n) { at_ += n; }

    // Returns false so that a caller can report and leave in one statement. The column is the
    // cursor's: after Peek it is the offending character, after a successful Take the one behind
    // it.
    bool Fail(std::string* problem, const std::string& what) const {
        *problem = what + " at column " + std::to_string(Column());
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

// Text that ends early fails here too, since Take then gives '\0', which is no hex digit.
bool ReadHex4(Cursor& in, unsigned* value) {
    *value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = HexDigit(in.Take());
        if (digit < 0) return false;
        *value = *value * 16 + (unsigned)digit;
    }
    return true;
}

// Needs a code of 0x80 or more, as the shortest form here is two bytes; ReadEscape passes only
// 0x100 and up. For example 0x20AC gives E2 82 AC. The last six bits are common to all lengths and
// are appended at the end.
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
// above 0x7F so); a higher code point is its UTF-8 encoding.
bool ReadEscape(Cursor& in, std::string* out, std::string* problem) {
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
        default: return in.Fail(problem, "an unknown escape in a string");
    }
    unsigned code = 0;
    if (!ReadHex4(in, &code)) return in.Fail(problem, "a \\u escape without four hex digits");
    if (code < 0x100) {
        out->push_back((char)code);
        return true;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) return in.Fail(problem, "a lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        // The order of the tests matters: each Take consumes a character, and `low` is compared
        // only once ReadHex4 has filled it.
        if (in.Take() != '\\' || in.Take() != 'u' || !ReadHex4(in, &low) || low < 0xDC00 || low > 0xDFFF) {
            return in.Fail(problem, "a high surrogate without its low one");
        }
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, code);
    return true;
}

// Appends to `out` without clearing it, so callers pass an empty string. Unescaped bytes from 0x20
// up, those above 0x7F included, are copied as they stand.
bool ReadString(Cursor& in, std::string* out, std::string* problem) {
    if (in.Take() != '"') return in.Fail(problem, "a string expected");
    for (;;) {
        // Tested before Take, so that a NUL byte in the text is reported as a control character
        // and not as the end.
        if (in.AtEnd()) return in.Fail(problem, "a string not closed");
        const char c = in.Take();
        if (c == '"') return true;
        if ((unsigned char)c < 0x20) return in.Fail(problem, "a control character inside a string");
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (!ReadEscape(in, out, problem)) return false;
    }
}

// A number by JSON's grammar, converted by strtod on a copy of its own
// characters (the line is not NUL-terminated).
bool ReadNumber(Cursor& in, double* value, std::string* problem) {
    const char* start = in.Here();
    size_t n = 0;
    const size_t left = in.Left();
    // Moves `n` over a run of digits and tells whether there was at least one, which the grammar
    // requires in each place it is used.
    auto digits = [&] {
        size_t begin = n;
        while (n < left && start[n] >= '0' && start[n] <= '9') ++n;
        return n > begin;
    };
    if (n < left && start[n] == '-') ++n;
    // A leading zero stands alone: of "01" only the "0" is read, and the caller then rejects the
    // "1" where it expects a separator.
    if (n < left && start[n] == '0') {
        ++n;
    } else if (!digits()) {
        return in.Fail(problem, "a value expected");
    }
    if (n < left && start[n] == '.') {
        ++n;
        if (!digits()) return in.Fail(problem, "digits expected after the decimal point");
    }
    if (n < left && (start[n] == 'e' || start[n] == 'E')) {
        ++n;
        if (n < left && (start[n] == '+' || start[n] == '-')) ++n;
        if (!digits()) return in.Fail(problem, "digits expected in the exponent");
    }
    // Must come before the copy: 64 characters and the terminator fill the buffer exactly. The
    // cursor has not moved yet, so this and the faults above give the column where the number
    // starts.
    if (n > 64) return in.Fail(problem, "a number of more than 64 characters");
    char copy[65];
    memcpy(copy, start, n);
    copy[n] = '\0';
    *value = strtod(copy, nullptr);
    in.Skip(n);
    return true;
}

// Moves the cursor only on a match, so ReadValue can try one word after another. What follows is
// not looked at: "truex" matches here and fails at the caller's separator check.
bool ReadWord(Cursor& in, const char* word) {
    const size_t n = strlen(word);
    if (in.Left() < n || memcmp(in.Here(), word, n) != 0) return false;
    in.Skip(n);
    return true;
}

// Chooses by the first character; whatever is no string, array, word or object goes to ReadNumber,
// whose "a value expected" covers an empty or unknown value.
bool ReadValue(Cursor& in, JsonValue* value, std::string* problem) {
    const char c = in.Peek();
    if (c == '"') {
        value->type = JsonValue::Type::String;
        return ReadString(in, &value->text, problem);
    }
    if (c == '[') {
        value->type = JsonValue::Type::Strings;
        in.Take();
        in.SkipSpace();
        if (in.Peek() == ']') return in.Take(), true;
        for (;;) {
            in.SkipSpace();
            // Also refuses a comma before the closing bracket, as in ["a",], because a string must
            // follow each comma.
            if (in.Peek() != '"') return in.Fail(problem, "an array holds strings only");
            value->strings.emplace_back();
            if (!ReadString(in, &value->strings.back(), problem)) return false;
            in.SkipSpace();
            const char next = in.Take();
            if (next == ']') return true;
            if (next != ',') return in.Fail(problem, "',' or ']' expected in an array");
        }
    }
    if (ReadWord(in, "true")) return value->type = JsonValue::Type::True, true;
    if (ReadWord(in, "false")) return value->type = JsonValue::Type::False, true;
    if (ReadWord(in, "null")) return value->type = JsonValue::Type::Null, true;
    if (c == '{') return in.Fail(problem, "an object inside an object");
    value->type = JsonValue::Type::Number;
    return ReadNumber(in, &value->number, problem);
}

}  // namespace

// `fields` is emptied first and filled as the line is read, so after a failure it holds the fields
// before the fault.
bool ParseJsonLine(const char* line, size_t size, std::vector<JsonField>* fields, std::string* problem) {
    Cursor in(line, size);
    fields->clear();
    in.SkipSpace();
    if (in.Take() != '{') return in.Fail(problem, "'{' expected");
    in.SkipSpace();
    if (in.Peek() == '}') {
        in.Take();
    } else {
        for (;;) {
            in.SkipSpace();
            JsonField field;
            if (in.Peek() != '"') return in.Fail(problem, "a field name expected");
            // Kept because the cursor is past the key by the time a duplicate is found.
            const size_t keyColumn = in.Column();
            if (!ReadString(in, &field.key, problem)) return false;
            for (const JsonField& seen : *fields) {
                if (seen.key == field.key) {
                    *problem = "the field \"" + field.key + "\" given twice, at column " + std::to_string(keyColumn);
                    return false;
                }
            }
            in.SkipSpace();
            if (in.Take() != ':') return in.Fail(problem, "':' expected");
            in.SkipSpace();
            if (!ReadValue(in, &field.value, problem)) return false;
            fields->push_back(std::move(field));
            in.SkipSpace();
            const char next = in.Take();
            if (next == '}') break;
            if (next != ',') return in.Fail(problem, "',' or '}' expected");
        }
    }
    in.SkipSpace();
    if (!in.AtEnd()) return in.Fail(problem, "text after the object");
    return true;
}

void AppendJsonString(std::string* out, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    out->push_back('"');
    for (char c : bytes) {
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
