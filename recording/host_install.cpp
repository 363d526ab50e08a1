// On the Linux build the library's calls pass through the host's platform
// table (sim/host/platform_table.h): the recorder's wrappers go there, in
// front of the simulator.
#include "recording/recorder.h"
#include "sim/host/platform_table.h"

namespace qvrec {

bool CanInstallWrappers(void*, std::string*) { return true; }

void InstallWrappers(const quelvix::Win32Table& wrappers, quelvix::Win32Table* next) {
    *next = qvsim::PlatformTable();
    qvsim::UsePlatformTable(&wrappers);
}

void RemoveWrappers() { qvsim::UsePlatformTable(nullptr); }

const char* RecordedSystem() { return "simulator"; }

}  // namespace qvrec
