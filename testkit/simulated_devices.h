// The simulated devices of `quelvix --simulate N` and of a process that
// joins a `quelvix run --simulate N`: one set-up for both.
#pragma once

namespace quelvix {
namespace testkit {

// Plugs `count` simulated devices of the default interface class (so that
// a listing of another class finds none of them) into the simulator, after
// a reset. Device n has the interface path
// \\?\usb#vid_1234&pid_5678#sn<n+1, four digits>#{77f49320-...}; pipe 1
// holds a greeting ("hello from simulated device n\n"), pipe 3 a scan of
// SCAN_BYTES bytes (00 01 02 ... ff, again and again), for long reads.
void PlugSimulatedDevices(int count);

constexpr unsigned SCAN_BYTES = 1u << 20;

}  // namespace testkit
}  // namespace quelvix
