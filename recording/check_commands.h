// The commands of quelvix-check-recording (check_main.cpp), one file each,
// and what they share: reading a recording from a file or from standard
// input ("-"), writing a result, and the exit codes.
#pragma once

#include <string>

#include "recording/events.h"
#include "recording/format.h"

namespace qvcheck {

// The exit codes, one table for every command.
constexpr int EXIT_OK = 0;         // well formed; alike; written
constexpr int EXIT_BAD_FILE = 1;   // a recording is malformed or cannot be read
constexpr int EXIT_USAGE = 2;      // the command line is wrong
constexpr int EXIT_DIFFER = 3;     // --diff: the recordings differ
constexpr int EXIT_OUTPUT = 4;     // --redact, --picture: the output cannot be written

// The name a recording read from standard input has in messages.
extern const char* const STDIN_NAME;

// Reads the recording `name` as the replay would, or standard input for
// "-". On a fault prints "FILE:LINE: what is wrong" and returns false.
bool LoadInput(const std::string& name, qvrec::Recording* recording);
// The same as `options` say; `cut` says where the file was cut, if it was.
bool LoadInput(const std::string& name, qvrec::Recording* recording, const qvrec::LoadOptions& options,
               qvrec::Cut* cut);

// The name a recording has in messages: its file, or STDIN_NAME for "-".
std::string InputName(const std::string& name);

// Writes `text` to the file `name` whole (through a file beside it that is
// renamed over it, so that a failure leaves no half-written file), or to
// standard output for "-". On a fault prints why and returns false.
bool WriteOutput(const std::string& name, const std::string& text);

int RunCheck(int argc, char** argv);     // FILE...
int RunCheckUpToCut(int argc, char** argv);  // --up-to-cut FILE...
int RunSummary(int argc, char** argv);   // --summary FILE...
int RunDiff(int argc, char** argv);      // --diff A B
int RunRedact(int argc, char** argv);    // --redact RULES IN OUT
int RunPicture(int argc, char** argv);   // --picture FILE -o PAGE [--mark LINE]

}  // namespace qvcheck
