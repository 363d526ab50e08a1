// The Linux build of the tool: the library's core linked in, on the
// simulator (sim.h), whose devices loop every pipe back and answer the
// vendor requests. There are no real devices here.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli/build_variant.h"
#include "cli/simulated_devices.h"

namespace qvcli {

bool LoadLibraryFunctions(Library& library, std::string&) {
    library = Library{Multi_CloseDev,      Multi_Init,          Multi_OpenDev,           Multi_ReadData,
                      Multi_SetGuid,       Multi_Vender_E2prom, Multi_Vender_FlushBuffer, Multi_Vender_Read,
                      Multi_Vender_ScanOrPrint, Multi_WriteData};
    return true;
}

bool SimulateDevices(int count, std::string&) {
    PlugSimulatedDevices(count);
    return true;
}

bool UseSimulator(const char*, std::string&) { return true; }

void* LibraryModule() { return nullptr; }

const qvsim::Win32Functions& ClassCalls(bool) { return qvsim::SimFunctions(); }

const char* NoDeviceHint() {
    return "; the Linux build of quelvix has only simulated devices: --simulate N gives it N";
}

std::string LibraryFileVersion() { return ""; }

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void UseBinaryMode(FILE*) {}

bool ReplaceableFile(const std::string& name, std::string& target) {
    struct stat status;
    target = name;
    if (stat(name.c_str(), &status) != 0) return true;
    if (!S_ISREG(status.st_mode)) return false;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) != nullptr) target = resolved;
    return true;
}

FILE* CreateNew(const std::string& name, const std::string& replaced) {
    // The replacement keeps the permissions of the file it replaces; a new
    // file gets those that fopen would give it.
    struct stat status;
    const bool replaces = stat(replaced.c_str(), &status) == 0;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, replaces ? 0600 : 0666);
    if (fd < 0) return nullptr;
    if (replaces) fchmod(fd, status.st_mode & 07777);
    FILE* file = fdopen(fd, "wb");
    if (file != nullptr) return file;
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    errno = error;
    return nullptr;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool RenameOver(const std::string& created, const std::string& target, std::string& error) {
    if (rename(created.c_str(), target.c_str()) == 0) return true;
    error = strerror(errno);
    return false;
}

}  // namespace qvcli
