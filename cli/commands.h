// The commands of the quelvix tool, each a short path through the ten
// exports of quelvix.h.
#pragma once

#include <stdio.h>

#include "options.h"

namespace qvcli {

// Exit codes, one per kind of outcome.
enum ExitCode {
    EXIT_DONE = 0,
    EXIT_REQUEST_FAILED = 1,  // an export returned -1: failure or time-out
    EXIT_USAGE = 2,           // the command line is wrong
    EXIT_NO_DEVICE = 3,       // Multi_Init found no device of the class
    EXIT_UNKNOWN_ID = 4,      // no listed device has the id given
    EXIT_LOCAL_FILE = 5,      // the file to write cannot be read
};

struct Streams {
    FILE* in;   // write's "-"
    FILE* out;  // results
    FILE* err;  // messages
};

// Runs the command that `invocation` names (help included).
int RunCommand(const Invocation& invocation, const Streams& streams);

}  // namespace qvcli
