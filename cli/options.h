// The command line of the quelvix tool: what the user asked for, parsed
// without touching the library.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "quelvix.h"

namespace qvcli {

// The most devices the library lists: the room Multi_Init's ids array has,
// the most --simulate plugs.
constexpr int32_t MOST_DEVICES = QUELVIX_MAX_DEVICES;

// The four words Multi_SetGuid takes, from a GUID written as
// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: w0 Data1, w1 Data2 | Data3 << 16,
// w2 and w3 the bytes of Data4, little-endian.
struct GuidWords {
    uint32_t w0, w1, w2, w3;
};
// The library's default interface class, QUELVIX_DEFAULT_CLASS.
constexpr GuidWords DEFAULT_CLASS = {QUELVIX_DEFAULT_CLASS_W0, QUELVIX_DEFAULT_CLASS_W1, QUELVIX_DEFAULT_CLASS_W2,
                                     QUELVIX_DEFAULT_CLASS_W3};

// The most bytes one read or write command moves (in one transfer or in
// chunks), and so the largest --chunk.
constexpr uint32_t MAX_TRANSFER_LENGTH = 16u * 1024u * 1024u;

// What --record does with a FILE that is there (--record-mode): replaces
// it, refuses it, or adds this run at its end.
enum class RecordInto { Replace, New, Append };

struct Invocation {
    std::vector<std::string> words;  // the command and its arguments, options removed
    std::string problem;             // the first malformed option; empty when all are well formed
    bool problemIsGlobal = false;    // the problem is in a global option (quelvix --help describes it)
    bool help = false;               // --help or -h anywhere
    bool version = false;            // --version
    bool verbose = false;            // --verbose or -v: every library call on standard error
    bool guidGiven = false;
    GuidWords guid = DEFAULT_CLASS;
    int simulate = -1;               // --simulate N; -1 when not given
    bool timeoutGiven = false;
    uint32_t timeoutMs = 1000;       // --timeout MS
    uint32_t chunk = 0;              // --chunk N; 0: the whole length in one transfer
    bool untilIdle = false;          // --until-idle: a chunked read ends at a failed transfer after some bytes
    bool keepPartial = false;        // --keep-partial: the bytes of a failed read -o FILE kept beside FILE
    bool json = false;               // --json: list as JSON
    bool outputGiven = false;
    std::string output;              // -o FILE; "-" is standard output
    bool deviceGiven = false;
    std::string device;              // --device PATH: a device by its interface path, or a unique part of its instance
    bool recordGiven = false;
    std::string record;              // --record FILE: the library's requests recorded into FILE
    bool recordModeGiven = false;
    RecordInto recordMode = RecordInto::Replace;  // --record-mode replace|new|append
    bool redactGiven = false;
    std::string redact;              // --redact RULES: what the recording redacts before it writes
    bool replayGiven = false;
    std::string replay;              // --replay FILE: the devices of the recording in FILE
    bool loose = false;              // --loose: the replay does not check what is sent
    bool matchGiven = false;
    uint32_t match = 0;              // --match NAMES: the replay's comparisons, QVKIT_MATCH_* bits
    std::string matchNames;          // --match's NAMES as given
    bool timeFactorGiven = false;
    bool upToCut = false;            // --up-to-cut: a recording whose last line was cut short is replayed up to the cut
    double timeFactor = 0;           // --time-factor F: the replay's recorded times scaled by F
    std::string timeFactorText;      // --time-factor's F as given
};

// Splits options from words; "--" ends the options, and every word after
// it is a word. So does the program of `run` (its first word after "run"):
// what follows it is the program's. An option that takes a value may be given once. Every
// word is kept also past a malformed option, whose message goes to
// `problem`, so that the message can point to the help that describes it.
void ParseCommandLine(int argc, const char* const* argv, Invocation& out);

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, braces optional, hex digits in any case.
bool ParseGuid(const std::string& text, GuidWords& out);
std::string FormatGuid(const GuidWords& words);

// A number in decimal, or in hexadecimal after 0x, with a leading minus sign
// allowed when `minimum` is negative.
enum class Number { Ok, NotANumber, OutOfRange };
Number ParseNumber(const std::string& text, int64_t minimum, int64_t maximum, int64_t& out);

}  // namespace qvcli
