// The tool's own look at the interface class, through the Setup API: the
// interface paths of the devices that the library lists, for `list` and
// --device. The ten functions give ids only, so the tool matches the two
// by order (see MatchPaths).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "sim/win32_functions.h"

namespace qvcli {

// The paths the first Multi_Init of a process lists, in the order it gives
// them ids, by the library's rules (registry/discovery_rules.h): the
// members of the class in the system's order, without a member whose path
// cannot be read, is longer than QUELVIX_MAX_PATH_LENGTH characters or does
// not open (opened as the library's probe opens it), without a second
// member of a path already found (byte for byte), and at most
// MOST_DEVICES.
std::vector<std::string> ListInterfacePaths(const quelvix::Win32Table& calls, const GuidWords& guid);

// The path of each id, when the class listed the same paths before and
// after Multi_Init and exactly as many as Multi_Init gave ids, and the ids
// are 0, 1, 2, ... (a first Multi_Init numbers the devices it finds in the
// system's order from 0): then `paths` holds one path per id, in the order
// of `ids`. Otherwise false, with the reason in `problem`.
bool MatchPaths(const std::vector<std::string>& before, const std::vector<std::string>& after,
                const std::vector<int32_t>& ids, std::vector<std::string>& paths, std::string& problem);

}  // namespace qvcli
