// The Linux build of the tool: the library's core linked in, on the
// simulator (sim.h), whose devices loop every pipe back and answer the
// vendor requests. There are no real devices here.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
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

const quelvix::Win32Table& ClassCalls(bool) { return qvsim::SimFunctions(); }

bool OwnListingSeesRunDevices() { return true; }

const char* NoDeviceHint() {
    return "; the Linux build of quelvix has only simulated devices: --simulate N gives it N";
}

const char* ToolBitness() { return sizeof(void*) == 8 ? "64-bit" : "32-bit"; }

std::string LibraryFileVersion() { return ""; }

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void UseBinaryMode(FILE*) {}

void TakeClosedReadersAsErrors() { signal(SIGPIPE, SIG_IGN); }

bool ReaderHasGone(FILE*, int error) { return error == EPIPE; }

namespace {

// The file that an interrupt removes, and what it then says. The handler
// reads them only while `armed` is set, and the tool's one thread changes
// them only with the three signals blocked.
volatile sig_atomic_t armed = 0;
char removedName[PATH_MAX];
char removedNote[PATH_MAX + 64];
const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

void Say(const char* text) {
    for (size_t left = strlen(text); left > 0;) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Only calls that a signal handler may make.
void OnInterrupt(int signal) {
    if (armed) {
        armed = 0;
        unlink(removedName);
        Say("quelvix: stopped by ");
        Say(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        Say("; ");
        Say(removedNote);
        Say("\n");
        _exit(128 + signal);
    }
    // Nothing to remove: the signal's own action, as without this handler.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Blocks the interrupts while alive: what is done meanwhile is never half done.
class InterruptsHeld {
  public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : INTERRUPTS) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

  private:
    sigset_t before_;
};

void HandleInterrupts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : INTERRUPTS) {
        struct sigaction action;
        // A signal ignored from the start (nohup) stays ignored.
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (int other : INTERRUPTS) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool FindTarget(const std::string& name, FileTarget& target, std::string& error) {
    std::string path = name;
    // As many links as the system follows in an open before it gives up.
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) {
            // Nothing there yet: the file to create (in a folder that may be
            // missing, which making the new file beside it tells).
            if (errno == ENOENT) {
                target = FileTarget{true, false, path};
                return true;
            }
            error = strerror(errno);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) {
            target = FileTarget{S_ISREG(status.st_mode), true, path};
            return true;
        }
        if (links == 40) {
            error = strerror(ELOOP);
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0 || static_cast<size_t>(length) == sizeof link) {
            error = strerror(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string to(link, static_cast<size_t>(length));
        path = to[0] == '/' ? to : FolderOf(path) + to;
    }
}

bool MayWrite(const std::string& path, std::string& error) {
    if (access(path.c_str(), W_OK) == 0) return true;
    error = strerror(errno);
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

namespace {

// A file not there yet, by its full name: its folder resolved, its links
// followed as an open follows them.
std::string ResolvedName(const std::string& name) {
    FileTarget target;
    std::string error;
    const std::string path = FindTarget(name, target, error) ? target.path : name;
    const std::string folder = FolderOf(path);
    char resolved[PATH_MAX];
    if (realpath(folder.empty() ? "." : folder.c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + path.substr(folder.size());
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    const bool firstThere = stat(a.c_str(), &first) == 0, secondThere = stat(b.c_str(), &second) == 0;
    if (firstThere && secondThere) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return !firstThere && !secondThere && ResolvedName(a) == ResolvedName(b);
}

FILE* CreateTemporary(const std::string& name, const std::string& replaced, const std::string& interruptNote) {
    if (name.size() >= sizeof removedName || interruptNote.size() >= sizeof removedNote) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    HandleInterrupts();
    // The replacement keeps the permissions of the file it replaces; a new
    // file gets those that fopen would give it.
    struct stat status;
    const bool replaces = stat(replaced.c_str(), &status) == 0;
    InterruptsHeld held;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, replaces ? 0600 : 0666);
    if (fd < 0) return nullptr;
    if (replaces) fchmod(fd, status.st_mode & 07777);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    memcpy(removedName, name.c_str(), name.size() + 1);
    memcpy(removedNote, interruptNote.c_str(), interruptNote.size() + 1);
    armed = 1;
    return file;
}

void KeepAfterClose(FILE*) {}

void KeepOnInterrupt() { armed = 0; }

bool SyncToDisk(FILE* stream) { return fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

bool RenameOver(const std::string& created, const std::string& target, std::string& error) {
    {
        InterruptsHeld held;
        if (rename(created.c_str(), target.c_str()) != 0) {
            error = strerror(errno);
            return false;
        }
        armed = 0;
    }
    // The rename reaches the disk with its folder.
    const std::string folder = FolderOf(target);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

}  // namespace qvcli
