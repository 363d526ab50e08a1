// The Linux build of the tool: the library's core linked in, on the
// simulator (sim.h), whose devices loop every pipe back and answer the
// vendor requests. There are no real devices here.
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/build_variant.h"
#include "sim/sim.h"

namespace qvcli {

bool SimulateDevices(int count, std::string&) {
    const std::string guid = "{77f49320-16ef-11d2-ad51-006097b514dd}";
    for (int n = 0; n < count; ++n) {
        const std::string path = "\\\\?\\usb#vid_1234&pid_5678#sim" + std::to_string(n) + "#" + guid;
        qvsim::Plug(path);
        const std::string greeting = "hello from simulated device " + std::to_string(n) + "\n";
        qvsim::PutPipeData(path, 1, std::vector<uint8_t>(greeting.begin(), greeting.end()));
    }
    return true;
}

const char* NoDeviceHint() {
    return "; the Linux build of quelvix has only simulated devices: --simulate N gives it N";
}

std::string LibraryFileVersion() { return ""; }

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void UseBinaryMode(FILE*) {}

}  // namespace qvcli
