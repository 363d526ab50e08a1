// Parsing the command line: options, numbers and GUIDs.
#include "cli/options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvix_kit.h"

namespace qvcli {

namespace {

// Digits in decimal, or in hexadecimal after 0x. A value past `limit` is
// out of range, but only once every character has proved to be a digit.
Number ParseDigits(const std::string& text, uint64_t limit, uint64_t& out) {
    size_t at = 0;
    unsigned base = 10;
    // A leading zero alone does not change the base, so "010" is ten. A bare "0x" is too short for
    // the prefix and fails as decimal at its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    if (at >= text.size()) return Number::NotANumber;
    uint64_t value = 0;
    bool tooLarge = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return Number::NotANumber;
        // Accumulating stops once the limit is passed, so a long row of digits cannot wrap round
        // into range. With a limit of 255, "9999" goes 9, 99, 999, then stays there while the last
        // digit is only checked.
        if (!tooLarge) value = value * base + digit;
        if (value > limit) tooLarge = true;
    }
    // `out` is written only on success, so callers keep their earlier value after a failure.
    if (tooLarge) return Number::OutOfRange;
    out = value;
    return Number::Ok;
}

bool HexByte(const std::string& text, size_t at, uint8_t& out) {
    uint64_t value = 0;
    // The added prefix forces hexadecimal and exactly two characters are taken, so "7F" gives 127
    // while "-1" is refused. `at` must lie within the text, which ParseGuid ensures by checking
    // the length first.
    if (ParseDigits("0x" + text.substr(at, 2), 0xFF, value) != Number::Ok) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

// Matches the whole name, alone or followed by '=': "--device=x" is --device, but "--devices" is
// not. The character after the name is looked at only once the name has matched, so it is never
// past the terminator.
bool IsOption(const char* arg, const char* name) {
    const size_t length = strlen(name);
    return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// A word that starts with '-' is an option, but for "-" (standard input)
// and negative numbers ("-1", "-0x10").
bool LooksLikeOption(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The comparisons of --match, by the names the help gives them.
const struct {
    const char* name;
    uint32_t bit;
} MATCHES[] = {
    {"write-bytes", QVKIT_MATCH_WRITE_BYTES},
    {"write-length", QVKIT_MATCH_WRITE_LENGTH},
    {"vendor-fields", QVKIT_MATCH_VENDOR_FIELDS},
    {"read-length", QVKIT_MATCH_READ_LENGTH},
};

// The bits of a comma-separated list of names; the first unknown name (or
// an empty one) in `unknown` otherwise.
bool ParseMatches(const std::string& text, uint32_t& bits, std::string& unknown) {
    bits = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint32_t bit = 0;
        for (const auto& match : MATCHES) {
            if (name == match.name) bit = match.bit;
        }
        if (bit == 0) return unknown = name, false;
        bits |= bit;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

struct Parser {
    int argc;
    const char* const* argv;
    int i;
    Invocation& out;
    bool optionsEnded = false;

    void Problem(const std::string& text, bool global = false) {
        // The first problem is kept, and parsing goes on after it, so a later --help or --verbose
        // is still noticed.
        if (!out.problem.empty()) return;
        out.problem = text;
        out.problemIsGlobal = global;
    }

    // The value of the option at argv[i]: "--name value" or "--name=value"
    // (a short option takes only the first form). `given` is the option's
    // flag in `out`: a second value is refused rather than silently
    // replacing the first.
    bool Value(const char* name, bool& given, std::string& value, bool global) {
        const char* arg = argv[i];
        const size_t length = strlen(name);
        // Callers have matched the name already, so this is either '=' or the terminator. "-o" is
        // matched exactly and therefore takes the next word.
        if (arg[length] == '=') {
            value = arg + length + 1;
        } else if (i + 1 >= argc) {
            Problem(std::string(name) + " needs a value", global);
            return false;
        } else {
            // The next word is taken whatever it looks like, which is what lets "-o -" work;
            // "--device --json" likewise takes "--json" as the device.
            value = argv[++i];
        }
        // Checked after the value has been taken, so that a refused value is not then parsed as a
        // word of its own.
        if (given) {
            Problem(std::string(name) + " is given twice; give it once", global);
            return false;
        }
        given = true;
        return true;
    }

    void One() {
        const char* arg = argv[i];
        std::string value;
        int64_t n = 0;
        bool simulateGiven = out.simulate >= 0, chunkGiven = out.chunk != 0;
        if (optionsEnded || !LooksLikeOption(arg)) {
            out.words.push_back(arg);
            if (out.words.size() == 2 && out.words[0] == "run") optionsEnded = true;
        } else if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            out.help = true;
        } else if (strcmp(arg, "--version") == 0) {
            out.version = true;
        } else if (strcmp(arg, "--verbose") == 0 || strcmp(arg, "-v") == 0) {
            out.verbose = true;
        } else if (IsOption(arg, "--guid")) {
            if (!Value("--guid", out.guidGiven, value, true)) return;
            if (!ParseGuid(value, out.guid))
                Problem("--guid wants {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, not '" + value + "'", true);
        } else if (IsOption(arg, "--simulate")) {
            if (!Value("--simulate", simulateGiven, value, true)) return;
            if (ParseNumber(value, 0, MOST_DEVICES, n) != Number::Ok)
                return Problem("--simulate wants a number of devices from 0 to " + std::to_string(MOST_DEVICES) +
                                   ", not '" + value + "'",
                               true);
            out.simulate = static_cast<int>(n);
        } else if (strcmp(arg, "--until-idle") == 0) {
            out.untilIdle = true;
        } else if (strcmp(arg, "--keep-partial") == 0) {
            out.keepPartial = true;
        } else if (strcmp(arg, "--json") == 0) {
            out.json = true;
        } else if (IsOption(arg, "--device")) {
            if (!Value("--device", out.deviceGiven, value, true)) return;
            // A path taken from the Windows build's list ends in its line's
            // carriage return ($(quelvix list | cut -f2)): no path holds one.
            while (!value.empty() && value.back() == '\r') value.pop_back();
            if (value.empty())
                return Problem("--device wants an interface path, or a part of its instance (e.g. SN0042)", true);
            out.device = value;
        } else if (IsOption(arg, "--record")) {
            if (!Value("--record", out.recordGiven, value, true)) return;
            if (value.empty()) return Problem("--record wants a file name", true);
            out.record = value;
        } else if (IsOption(arg, "--record-mode")) {
            if (!Value("--record-mode", out.recordModeGiven, value, true)) return;
            if (value == "replace") out.recordMode = RecordInto::Replace;
            else if (value == "new") out.recordMode = RecordInto::New;
            else if (value == "append") out.recordMode = RecordInto::Append;
            else return Problem("--record-mode wants replace, new or append, not '" + value + "'", true);
        } else if (IsOption(arg, "--redact")) {
            if (!Value("--redact", out.redactGiven, value, true)) return;
            if (value.empty()) return Problem("--redact wants rules: serials, vendor or pipe:N, separated by commas", true);
            out.redact = value;
        } else if (IsOption(arg, "--replay")) {
            if (!Value("--replay", out.replayGiven, value, true)) return;
            if (value.empty()) return Problem("--replay wants a file name", true);
            out.replay = value;
        } else if (strcmp(arg, "--loose") == 0) {
            out.loose = true;
        } else if (strcmp(arg, "--up-to-cut") == 0) {
            out.upToCut = true;
        } else if (IsOption(arg, "--match")) {
            if (!Value("--match", out.matchGiven, value, true)) return;
            std::string unknown;
            out.matchNames = value;
            if (!ParseMatches(value, out.match, unknown))
                return Problem("--match wants comparisons from write-bytes, write-length, vendor-fields and "
                               "read-length, separated by commas, not '" + unknown + "'",
                               true);
        } else if (IsOption(arg, "--time-factor")) {
            if (!Value("--time-factor", out.timeFactorGiven, value, true)) return;
            char* end = nullptr;
            const double factor = strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(factor >= 0) || factor > 1e6)
                return Problem("--time-factor wants a number from 0 to 1000000, not '" + value + "'", true);
            out.timeFactor = factor;
            out.timeFactorText = value;
        } else if (IsOption(arg, "--timeout")) {
            if (!Value("--timeout", out.timeoutGiven, value, false)) return;
            if (value == "infinite" || value == "INFINITE") {
                out.timeoutMs = 0xFFFFFFFFu;
            } else if (ParseNumber(value, 0, 0xFFFFFFFF, n) == Number::Ok) {
                out.timeoutMs = static_cast<uint32_t>(n);
            } else {
                Problem("--timeout wants milliseconds from 0 to 4294967295 (or 'infinite'), not '" + value + "'");
            }
        } else if (IsOption(arg, "--chunk")) {
            if (!Value("--chunk", chunkGiven, value, false)) return;
            if (ParseNumber(value, 1, MAX_TRANSFER_LENGTH, n) != Number::Ok)
                return Problem("--chunk wants a number of bytes from 1 to 16777216, not '" + value + "'");
            out.chunk = static_cast<uint32_t>(n);
        } else if (strcmp(arg, "-o") == 0 || IsOption(arg, "--output")) {
            if (!Value(arg[1] == 'o' ? "-o" : "--output", out.outputGiven, value, false)) return;
            if (value.empty()) return Problem("-o wants a file name (or - for standard output)");
            out.output = value;
        } else {
            Problem(std::string("unknown option ") + arg);
        }
    }
};

}  // namespace

// Takes the sign off, parses the magnitude against the bound on that side of zero, then puts the
// sign back. With a range of 0 to 100, "-1" has a limit of 0 and is out of range, while "-0" is 0.
// A second sign, as in "--5", is not a number.
Number ParseNumber(const std::string& text, int64_t minimum, int64_t maximum, int64_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    const uint64_t limit = negative ? static_cast<uint64_t>(-(minimum < 0 ? minimum : 0))
                                    : static_cast<uint64_t>(maximum < 0 ? 0 : maximum);
    uint64_t magnitude = 0;
    const Number parsed = ParseDigits(negative ? text.substr(1) : text, limit, magnitude);
    if (parsed != Number::Ok) return parsed;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // The limit covers only the bound on the number's own side of zero; this catches the rest,
    // such as "0" where the minimum is 1.
    if (value < minimum || value > maximum) return Number::OutOfRange;
    out = value;
    return Number::Ok;
}

// The braces are optional but must come as a pair. {12345678-9ABC-DEF0-1122-334455667788} gives w0
// = 0x12345678, w1 = 0xDEF09ABC, w2 = 0x44332211 and w3 = 0x88776655.
bool ParseGuid(const std::string& input, GuidWords& out) {
    std::string text = input;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint64_t data1 = 0, data2 = 0, data3 = 0;
    if (ParseDigits("0x" + text.substr(0, 8), 0xFFFFFFFFull, data1) != Number::Ok ||
        ParseDigits("0x" + text.substr(9, 4), 0xFFFF, data2) != Number::Ok ||
        ParseDigits("0x" + text.substr(14, 4), 0xFFFF, data3) != Number::Ok)
        return false;
    uint8_t data4[8];
    // Where each byte's two digits start; the step from 21 to 24 passes over the dash at 23.
    const size_t offsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int k = 0; k < 8; ++k) {
        if (!HexByte(text, offsets[k], data4[k])) return false;
    }
    // Nothing is stored until every field has been read, so a bad GUID leaves `out` as it was.
    out.w0 = static_cast<uint32_t>(data1);
    out.w1 = static_cast<uint32_t>(data2 | (data3 << 16));
    // The fourth byte is widened before its shift, because from 0x80 up it would not fit in a
    // signed int.
    out.w2 = data4[0] | (data4[1] << 8) | (data4[2] << 16) | (static_cast<uint32_t>(data4[3]) << 24);
    out.w3 = data4[4] | (data4[5] << 8) | (data4[6] << 16) | (static_cast<uint32_t>(data4[7]) << 24);
    return true;
}

// The reverse of ParseGuid, in capitals and with braces: 38 characters and the terminator, which
// fit the array.
std::string FormatGuid(const GuidWords& g) {
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.w0, g.w1 & 0xFFFF,
             g.w1 >> 16, g.w2 & 0xFF, (g.w2 >> 8) & 0xFF, (g.w2 >> 16) & 0xFF, g.w2 >> 24, g.w3 & 0xFF,
             (g.w3 >> 8) & 0xFF, (g.w3 >> 16) & 0xFF, g.w3 >> 24);
    return text;
}

void ParseCommandLine(int argc, const char* const* argv, Invocation& out) {
    Parser parser{argc, argv, 1, out};
    for (; parser.i < argc; ++parser.i) parser.One();
    if (out.replayGiven && out.simulate >= 0)
        parser.Problem("--replay and --simulate both give the devices; give one of them", true);
    if ((out.recordModeGiven || out.redactGiven) && !out.recordGiven)
        parser.Problem(std::string(out.recordModeGiven ? "--record-mode" : "--redact") + " goes with --record FILE", true);
    if ((out.loose || out.matchGiven || out.timeFactorGiven || out.upToCut) && !out.replayGiven)
        parser.Problem(std::string(out.loose        ? "--loose"
                                   : out.matchGiven ? "--match"
                                   : out.upToCut    ? "--up-to-cut"
                                                    : "--time-factor") +
                           " goes with --replay FILE",
                       true);
    if (out.loose && out.matchGiven)
        parser.Problem("--loose and --match both choose the comparisons; give one of them", true);
}

}  // namespace qvcli
