// --simulate N: simulated devices behind the library, where the build has
// the simulator (the Linux build); elsewhere the option is refused.
#pragma once

#include <string>


namespace qvcli {

// Plugs `count` simulated devices of the default interface class (so that
// --guid with another class finds none of them); pipe 1 of each holds a
// short greeting. False with a message where there is no simulator.
bool SimulateDevices(int count, std::string& error);

}  // namespace qvcli
