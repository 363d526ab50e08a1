// The command line of the quelvix tool: what the user asked for, parsed
// without touching the library.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace qvcli {

// The four words Multi_SetGuid takes, from a GUID written as
// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: w0 Data1, w1 Data2 | Data3 << 16,
// w2 and w3 the bytes of Data4, little-endian.
struct GuidWords {
    uint32_t w0, w1, w2, w3;
};
// The library's default interface class {77F49320-16EF-11D2-AD51-006097B514DD}.
constexpr GuidWords DEFAULT_CLASS = {0x77F49320u, 0x11D216EFu, 0x600051ADu, 0xDD14B597u};

struct Invocation {
    std::vector<std::string> words;  // the command and its arguments, options removed
    bool help = false;               // --help or -h anywhere
    bool guidGiven = false;
    GuidWords guid = DEFAULT_CLASS;
    int simulate = -1;               // --simulate N; -1 when not given
    bool timeoutGiven = false;
    uint32_t timeoutMs = 1000;       // --timeout MS
};

// Splits options from words. False with a message for a malformed option.
bool ParseCommandLine(int argc, const char* const* argv, Invocation& out, std::string& error);

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, braces optional, hex digits in any case.
bool ParseGuid(const std::string& text, GuidWords& out);
std::string FormatGuid(const GuidWords& words);

// A number in decimal, or in hexadecimal after 0x; a leading minus sign for
// the signed form. False when the text is not a number or out of range.
bool ParseSigned(const std::string& text, int32_t& out);
bool ParseUnsigned(const std::string& text, uint32_t maximum, uint32_t& out);

}  // namespace qvcli
