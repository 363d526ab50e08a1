// The one test each export makes for a `quelvix run` (docs/recording.md,
// "Whole programs: quelvix run"): while the environment named no run it is
// a flag that never changes, and nothing else happens; in a run the first
// call joins it, and a run that refuses the calls fails each with -1
// before anything reaches a device.
#pragma once

#include "quelvix_platform.h"

namespace quelvix {

inline bool RunRefusesCalls() { return platformRunJoins && !PlatformJoinRun(); }

}  // namespace quelvix
