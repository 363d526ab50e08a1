// Which device a command addresses: the devices Multi_Init finds, with
// the interface path of each when the tool's own listing matches them, and
// the id that the command's ID or --device names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace qvcli {

// Multi_SetGuid (when --guid was given) and Multi_Init. False with a
// message when no device is present.
bool FindDevices(const Context& c, std::vector<int32_t>& ids);

// FindDevices, with the interface path of each id in `paths` when the
// tool's own listing of the class, right before and right after
// Multi_Init, matches the ids (interface_paths.h); otherwise `paths` is
// empty and `problem` says why.
bool FindDevicesWithPaths(const Context& c, std::vector<int32_t>& ids, std::vector<std::string>& paths,
                          std::string& problem);

// The device that --device names (device_names.h): the id whose path is
// the text, or else the one whose instance holds it. EXIT_DONE, or the
// exit code with its message (the devices present listed).
int NamedDevice(const Context& c, int32_t& id, std::string& path);

// The device the command names: by --device, or by the number in
// words[index], which must then be the id of a present device. Ids from
// Multi_Init are 0 to 2147483647; any 32-bit number is taken, and a
// negative one is passed on (no device has it).
int DeviceId(const Context& c, size_t index, int32_t& id);

}  // namespace qvcli
