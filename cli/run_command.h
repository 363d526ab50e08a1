// quelvix run: a whole program, and every process under it that loads the
// library, recorded, replayed or run on simulated devices
// (docs/recording.md, "Whole programs: quelvix run").
#pragma once

#include "cli/commands.h"
#include "cli/options.h"

namespace qvcli {

// Runs the program of `invocation` (its words after "run") with the run's
// environment, then prints the verdict on standard error. The program's
// exit code, or EXIT_REPLAY_DIFFERS when a replay differed; EXIT_USAGE and
// EXIT_LOCAL_FILE before the program starts.
int RunProgramUnderQuelvix(const Invocation& invocation, const Streams& io);

}  // namespace qvcli
