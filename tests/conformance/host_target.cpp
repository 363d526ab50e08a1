// The conformance table's target on Linux: the simulator's functions, over
// one plugged device whose pipe 1 the rows use.
#include <string>
#include <vector>

#include "sim/sim.h"
#include "sim/win32_functions.h"
#include "tests/conformance/conformance.h"

namespace conformance {
namespace {

const char kDevice[] = "\\\\?\\usb#vid_1234&pid_5678#conformance#{77f49320-16ef-11d2-ad51-006097b514dd}";
const int kPipe = 1;

void Fresh() {
    qvsim::Reset();
    qvsim::Plug(kDevice);
}

HANDLE OpenPipe() {
    const std::string name = std::string(kDevice) + "\\PIPE01";
    return qvsim::SimFunctions().CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OVERLAPPED, nullptr);
}

void Send(const char* bytes, DWORD size) {
    qvsim::PutPipeData(kDevice, kPipe, std::vector<uint8_t>(bytes, bytes + size));
}

DWORD HeldWriteSize() {
    qvsim::ScriptPipe(kDevice, kPipe, qvsim::Outcome::PendsUntilCancel());
    return 16;
}

void ClosePipe() {}

std::string Leftovers() {
    std::string lines;
    for (const std::string& line : qvsim::Leftovers()) lines += line + "\n";
    return lines;
}

}  // namespace

const Target& TheTarget() {
    static const Target target = {false,
                                  &qvsim::SimFunctions(),
                                  Fresh,
                                  OpenPipe,
                                  Send,
                                  HeldWriteSize,
                                  ClosePipe,
                                  Leftovers,
                                  qvsim::DefaultClass(),
                                  {0x3c0d501a, 0x140b, 0x11d1, {0xb4, 0x0f, 0x00, 0xa0, 0xc9, 0x22, 0x3b, 0x3d}}};
    return target;
}

}  // namespace conformance
