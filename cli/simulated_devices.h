// The devices of --simulate, the same in both builds: the kit's set-up
// (testkit/simulated_devices.h), which a process joining a run uses too.
#pragma once

#include "testkit/simulated_devices.h"

namespace qvcli {

using quelvix::testkit::PlugSimulatedDevices;
constexpr unsigned SCAN_BYTES = quelvix::testkit::SCAN_BYTES;

}  // namespace qvcli
