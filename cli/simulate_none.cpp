// --simulate on the Windows build: the tool talks to the real devices only
// (the test kit puts simulated devices behind the DLL for tests).
#include "simulate.h"

namespace qvcli {

bool SimulateDevices(int, std::string& error) {
    error = "--simulate is only in the Linux build of quelvix";
    return false;
}

}  // namespace qvcli
