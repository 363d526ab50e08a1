// The commands of the quelvix tool, each a short path through the ten
// exports of quelvix.h.
#pragma once

#include <stdio.h>

#include "cli/options.h"

namespace qvcli {

// Exit codes, one per kind of outcome.
enum ExitCode {
    EXIT_DONE = 0,
    EXIT_REQUEST_FAILED = 1,  // an export returned -1: failure or time-out
    EXIT_USAGE = 2,           // the command line is wrong
    EXIT_NO_DEVICE = 3,       // Multi_Init found no device of the class
    EXIT_UNKNOWN_ID = 4,      // no listed device has the id given, or the path that --device gives
    EXIT_LOCAL_FILE = 5,      // a local file cannot be read or written, or the output cannot be written
    EXIT_NO_LIBRARY = 6,      // Quelvix.dll cannot be loaded, or the test kit not attached to it
    EXIT_REPLAY_DIFFERS = 7,  // --replay: the requests differ from the recording's
};

struct Streams {
    FILE* in;   // write's "-"
    FILE* out;  // results
    FILE* err;  // messages
};

// Runs what `invocation` asks for (help and --version included) and checks
// that its output reached standard output.
int RunCommand(const Invocation& invocation, const Streams& streams);

}  // namespace qvcli
