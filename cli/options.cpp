// Parsing the command line: options, numbers and GUIDs.
#include "options.h"

#include <stdio.h>
#include <string.h>

namespace qvcli {

namespace {

bool ParseDigits(const std::string& text, uint64_t limit, uint64_t& out) {
    size_t at = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    if (at >= text.size()) return false;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    out = value;
    return true;
}

bool HexByte(const std::string& text, size_t at, uint8_t& out) {
    uint64_t value = 0;
    if (!ParseDigits("0x" + text.substr(at, 2), 0xFF, value)) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

// Takes an option's value: "--name value" or "--name=value".
bool OptionValue(int argc, const char* const* argv, int& i, const char* name, std::string& value,
                 std::string& error) {
    const char* arg = argv[i];
    const size_t length = strlen(name);
    if (arg[length] == '=') {
        value = arg + length + 1;
        return true;
    }
    if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}

bool IsOption(const char* arg, const char* name) {
    const size_t length = strlen(name);
    return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

}  // namespace

bool ParseSigned(const std::string& text, int32_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseDigits(negative ? text.substr(1) : text, negative ? 0x80000000ull : 0x7FFFFFFFull, magnitude))
        return false;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

bool ParseUnsigned(const std::string& text, uint32_t maximum, uint32_t& out) {
    uint64_t value = 0;
    if (!ParseDigits(text, maximum, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool ParseGuid(const std::string& input, GuidWords& out) {
    std::string text = input;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint64_t data1 = 0, data2 = 0, data3 = 0;
    if (!ParseDigits("0x" + text.substr(0, 8), 0xFFFFFFFFull, data1) ||
        !ParseDigits("0x" + text.substr(9, 4), 0xFFFF, data2) ||
        !ParseDigits("0x" + text.substr(14, 4), 0xFFFF, data3))
        return false;
    uint8_t data4[8];
    const size_t offsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int k = 0; k < 8; ++k) {
        if (!HexByte(text, offsets[k], data4[k])) return false;
    }
    out.w0 = static_cast<uint32_t>(data1);
    out.w1 = static_cast<uint32_t>(data2 | (data3 << 16));
    out.w2 = data4[0] | (data4[1] << 8) | (data4[2] << 16) | (static_cast<uint32_t>(data4[3]) << 24);
    out.w3 = data4[4] | (data4[5] << 8) | (data4[6] << 16) | (static_cast<uint32_t>(data4[7]) << 24);
    return true;
}

std::string FormatGuid(const GuidWords& g) {
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.w0, g.w1 & 0xFFFF,
             g.w1 >> 16, g.w2 & 0xFF, (g.w2 >> 8) & 0xFF, (g.w2 >> 16) & 0xFF, g.w2 >> 24, g.w3 & 0xFF,
             (g.w3 >> 8) & 0xFF, (g.w3 >> 16) & 0xFF, g.w3 >> 24);
    return text;
}

bool ParseCommandLine(int argc, const char* const* argv, Invocation& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string value;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            out.help = true;
        } else if (IsOption(arg, "--guid")) {
            if (!OptionValue(argc, argv, i, "--guid", value, error)) return false;
            if (!ParseGuid(value, out.guid)) {
                error = "--guid wants {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, not '" + value + "'";
                return false;
            }
            out.guidGiven = true;
        } else if (IsOption(arg, "--simulate")) {
            uint32_t n = 0;
            if (!OptionValue(argc, argv, i, "--simulate", value, error)) return false;
            if (!ParseUnsigned(value, 127, n)) {
                error = "--simulate wants a number of devices from 0 to 127, not '" + value + "'";
                return false;
            }
            out.simulate = static_cast<int>(n);
        } else if (IsOption(arg, "--timeout")) {
            if (!OptionValue(argc, argv, i, "--timeout", value, error)) return false;
            if (value == "infinite" || value == "INFINITE") {
                out.timeoutMs = 0xFFFFFFFFu;
            } else if (!ParseUnsigned(value, 0xFFFFFFFFu, out.timeoutMs)) {
                error = "--timeout wants milliseconds (or 'infinite'), not '" + value + "'";
                return false;
            }
            out.timeoutGiven = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            error = std::string("unknown option ") + arg;
            return false;
        } else {
            out.words.push_back(arg);  // "-" (standard input) and "-1" are words
        }
    }
    return true;
}

}  // namespace qvcli
