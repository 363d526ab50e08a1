// Plugging the simulated devices of --simulate and of a simulated run.
#include "testkit/simulated_devices.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "sim/sim.h"

namespace quelvix {
namespace testkit {

// Starts from a reset, so the devices do not add to those of an earlier call; a count of 0 or less
// plugs none.
void PlugSimulatedDevices(int count) {
    qvsim::Reset();
    std::vector<uint8_t> scan(SCAN_BYTES);
    // The cast keeps the low byte: byte 255 is ff, byte 256 is 00 again.
    for (size_t k = 0; k < scan.size(); ++k) scan[k] = static_cast<uint8_t>(k);
    for (int n = 0; n < count; ++n) {
        char serial[16];
        // The serial counts from 1 and the greeting from 0: device 0 is sn0001.
        snprintf(serial, sizeof serial, "sn%04d", n + 1);
        const std::string path =
            std::string("\\\\?\\usb#vid_1234&pid_5678#") + serial + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
        qvsim::Plug(path);
        const std::string greeting = "hello from simulated device " + std::to_string(n) + "\n";
        qvsim::PutPipeData(path, 1, std::vector<uint8_t>(greeting.begin(), greeting.end()));
        qvsim::PutPipeData(path, 3, scan);
    }
}

}  // namespace testkit
}  // namespace quelvix
