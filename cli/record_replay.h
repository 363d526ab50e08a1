// --record FILE and --replay FILE around a command (docs/recording.md).
#pragma once

#include <stdio.h>

#include "cli/options.h"

namespace qvcli {

// Before the command: the recording of --replay read and its devices put
// behind the library, then the recording of --record started. 0, or the
// exit code with its message on `err` (the command does not run then).
int BeginRecordingAndReplay(const Invocation& invocation, FILE* err);

// After the command, whose exit code is `code`: the recording stopped and
// written, and a strict replay's differences on `err`. Gives `code`, or
// EXIT_LOCAL_FILE when the command succeeded but its recording could not be
// written whole, or EXIT_REPLAY_DIFFERS when its requests differ from the
// recording's and it succeeded or a request failed (EXIT_REQUEST_FAILED);
// its other codes stand.
int EndRecordingAndReplay(const Invocation& invocation, FILE* err, int code);

}  // namespace qvcli
