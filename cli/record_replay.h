// --record FILE and --replay FILE around a command (docs/recording.md).
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace qvcli {

// The usage problem of --record, or empty: its FILE is a file that the
// command `command`, with its `words`, also reads or writes (-o, --replay,
// write's FILE), or the rules of --redact are malformed.
std::string RecordUsageProblem(const Invocation& invocation, const char* command, const std::vector<std::string>& words);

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
