// The simulator's cbSize check against the system's own: Wine's Setup API,
// built for the same architecture as this runner, takes exactly the
// interface record sizes that the simulator takes. (Wine reports a wrong
// size with ERROR_INVALID_PARAMETER where Windows, and the simulator, give
// ERROR_INVALID_USER_BUFFER; which sizes pass is what is compared here.)
#include <string.h>

#include "sim/win32_functions.h"
#include "tests/windows/library.h"

namespace wintest {
namespace {

// A size passes when enumerating the class's first member fails for
// another reason than the size: the real class has no member here.
bool RealTakes(DWORD size) {
    const GUID cls = qvsim::DefaultClass();
    HDEVINFO set = ::SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = size;
    const BOOL found = ::SetupDiEnumDeviceInterfaces(set, nullptr, &cls, 0, &data);
    const DWORD error = GetLastError();
    ::SetupDiDestroyDeviceInfoList(set);
    return found || error == ERROR_NO_MORE_ITEMS;
}

bool SimulatorTakes(DWORD size) {
    qvsim::Reset();
    qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#sizes#{77f49320-16ef-11d2-ad51-006097b514dd}");
    const quelvix::Win32Table& sim = qvsim::SimFunctions();
    const GUID cls = qvsim::DefaultClass();
    HDEVINFO set = sim.SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = size;
    const BOOL found = sim.SetupDiEnumDeviceInterfaces(set, nullptr, &cls, 0, &data);
    sim.SetupDiDestroyDeviceInfoList(set);
    qvsim::Reset();
    return found;
}

TEST(SetupApiSizes, TheSimulatorTakesTheInterfaceRecordSizesTheSystemTakes) {
    for (DWORD size : {0u, 24u, 27u, 28u, 29u, 31u, 32u, 33u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(SimulatorTakes(size), RealTakes(size));
    }
    EXPECT_TRUE(RealTakes(sizeof(SP_DEVICE_INTERFACE_DATA)));
}

}  // namespace
}  // namespace wintest
