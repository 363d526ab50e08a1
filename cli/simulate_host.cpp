// --simulate on the Linux build: devices of the simulator (sim.h), which
// loop every pipe back and answer the vendor requests.
#include <string>
#include <vector>

#include "sim.h"
#include "simulate.h"

namespace qvcli {

bool SimulateDevices(int count, std::string&) {
    const std::string guid = "{77f49320-16ef-11d2-ad51-006097b514dd}";
    for (int n = 0; n < count; ++n) {
        const std::string path = "\\\\?\\usb#vid_1234&pid_5678#sim" + std::to_string(n) + "#" + guid;
        qvsim::Plug(path);
        const std::string greeting = "hello from simulated device " + std::to_string(n) + "\n";
        qvsim::PutPipeData(path, "PIPE01", std::vector<uint8_t>(greeting.begin(), greeting.end()));
    }
    return true;
}

}  // namespace qvcli
