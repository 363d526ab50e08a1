// The Windows build of the tool: quelvix.exe loads Quelvix.dll at start
// (beside it, or from PATH), and drives the real devices through it; with
// --simulate it attaches the test kit to that DLL, which then finds
// simulated devices instead.
#include <fcntl.h>
#include <io.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/build_variant.h"
#include "cli/simulated_devices.h"
#include "testkit/quelvix_testkit.h"

namespace qvcli {

namespace {

HMODULE loaded = nullptr;

// "The specified module could not be found (error 126)".
std::string SystemMessage(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    return (length != 0 ? std::string(text) : std::string("system error")) + " (error " + std::to_string(code) +
           ")";
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length);
}

// The bitness a module's machine field names, as --version and the
// messages say it.
const char* MachineBitness(WORD machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_I386:
            return "32-bit x86";
        case IMAGE_FILE_MACHINE_AMD64:
            return "64-bit x86-64 (x64)";
        case 0xAA64:  // IMAGE_FILE_MACHINE_ARM64
            return "64-bit ARM";
        default:
            return "of an unknown machine";
    }
}

// The machine field of the PE headers at `image` (a loaded module, or the
// first bytes of a file, `size` of them); 0 when they are not there.
WORD MachineOf(const unsigned char* image, size_t size) {
    IMAGE_DOS_HEADER dos;
    if (size < sizeof dos) return 0;
    memcpy(&dos, image, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        static_cast<size_t>(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) > size)
        return 0;
    DWORD signature;
    memcpy(&signature, image + dos.e_lfanew, sizeof signature);
    if (signature != IMAGE_NT_SIGNATURE) return 0;
    IMAGE_FILE_HEADER header;
    memcpy(&header, image + dos.e_lfanew + 4, sizeof header);
    return header.Machine;
}

// The machine of the file at `path`, from its headers; 0 when it has none.
WORD MachineOfFile(const std::string& path) {
    std::vector<unsigned char> head(4096);
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    head.resize(fread(head.data(), 1, head.size(), file));
    fclose(file);
    return MachineOf(head.data(), head.size());
}

// The Quelvix.dll that LoadLibraryA found, in the order it looks (beside
// quelvix.exe, then the system's folders and PATH); empty when none.
std::string FoundLibrary(const std::string& folder) {
    const std::string beside = folder + "Quelvix.dll";
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
    char path[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, "Quelvix.dll", nullptr, sizeof path, path, nullptr);
    return length != 0 && length < sizeof path ? std::string(path, length) : std::string();
}

template <typename F>
bool Resolve(HMODULE module, const char* name, F& function, std::string& missing) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (function == nullptr && missing.empty()) missing = name;
    return function != nullptr;
}

}  // namespace

bool LoadLibraryFunctions(Library& library, std::string& error) {
    // Where an application's imports are looked for, but for the current
    // folder: beside quelvix.exe, then the system's folders and PATH.
    SetDllDirectoryA("");
    loaded = LoadLibraryA("Quelvix.dll");
    if (loaded == nullptr) {
        const DWORD code = GetLastError();
        std::string folder = ModulePath(nullptr);
        folder = folder.substr(0, folder.find_last_of("\\/") + 1);
        const std::string found = FoundLibrary(folder);
        if (code == ERROR_BAD_EXE_FORMAT && !found.empty()) {
            // The system's text for this error is "%1 is not a valid Win32 application".
            const WORD machine = MachineOfFile(found);
            error = "cannot load Quelvix.dll: " + found + " is " +
                    (machine != 0 ? std::string("a ") + MachineBitness(machine) + " DLL"
                                  : std::string("no Windows DLL")) +
                    ", and this quelvix.exe is " + ToolBitness() + ": it needs the " + ToolBitness() +
                    " Quelvix.dll (error 193)";
            return false;
        }
        error = "cannot load Quelvix.dll: " + SystemMessage(code) + "; quelvix.exe looks for it in " + folder +
                ", then in the system's folders and on PATH, and needs a " + ToolBitness() + " one";
        return false;
    }
    std::string missing;
    Resolve(loaded, "Multi_CloseDev", library.CloseDev, missing);
    Resolve(loaded, "Multi_Init", library.Init, missing);
    Resolve(loaded, "Multi_OpenDev", library.OpenDev, missing);
    Resolve(loaded, "Multi_ReadData", library.ReadData, missing);
    Resolve(loaded, "Multi_SetGuid", library.SetGuid, missing);
    Resolve(loaded, "Multi_Vender_E2prom", library.E2prom, missing);
    Resolve(loaded, "Multi_Vender_FlushBuffer", library.FlushBuffer, missing);
    Resolve(loaded, "Multi_Vender_Read", library.VendorRead, missing);
    Resolve(loaded, "Multi_Vender_ScanOrPrint", library.ScanOrPrint, missing);
    Resolve(loaded, "Multi_WriteData", library.WriteData, missing);
    if (missing.empty()) return true;
    error = ModulePath(loaded) + " has no export " + missing + ": it is not the Quelvix.dll this tool drives";
    return false;
}

bool UseSimulator(const char* option, std::string& error) {
    if (quelvix::testkit::Attach(loaded)) return true;
    error = "cannot attach the test kit to " + ModulePath(loaded) + " for " + option +
            ": it does not import the functions the kit replaces";
    return false;
}

bool SimulateDevices(int count, std::string& error) {
    if (!UseSimulator("--simulate", error)) return false;
    PlugSimulatedDevices(count);
    return true;
}

void* LibraryModule() { return loaded; }

const quelvix::Win32Table& ClassCalls(bool simulated) {
    static const quelvix::Win32Table system = {QUELVIX_WIN32_CALLS(QUELVIX_WIN32_SYSTEM_ENTRY)};
    return simulated ? qvsim::SimFunctions() : system;
}

bool OwnListingSeesRunDevices() { return false; }

const char* NoDeviceHint() {
    return "; check that the device's driver is installed and the device plugged in (cable, hub, power), and "
           "give the class of devices of another one with --guid";
}

const char* ToolBitness() { return sizeof(void*) == 8 ? "64-bit x86-64 (x64)" : "32-bit x86"; }

std::string LibraryFileVersion() {
    const std::string path = loaded != nullptr ? ModulePath(loaded) : std::string();
    if (path.empty()) return "Quelvix.dll: not loaded";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> info(size != 0 ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed) {
        return std::string("Quelvix.dll without a version resource, ") +
               MachineBitness(MachineOf(reinterpret_cast<const unsigned char*>(loaded), 4096)) + " (" + path + ")";
    }
    char version[64];
    snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    const WORD machine = MachineOf(reinterpret_cast<const unsigned char*>(loaded), 4096);
    return std::string("Quelvix.dll file version ") + version + ", " + MachineBitness(machine) + " (" + path + ")";
}

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void UseBinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

void TakeClosedReadersAsErrors() {}

bool ReaderHasGone(FILE* stream, int error) {
    // The C runtime turns the system's codes for a pipe whose reader has
    // gone into EINVAL; the code itself tells (ERROR_PIPE_NOT_CONNECTED
    // under Wine).
    const DWORD code = GetLastError();
    if (error == EPIPE || code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)
        return true;
    // A write that the system ended short, once the reader had gone, leaves
    // no code at all: the next write on the pipe tells. The stream has
    // failed already, so its reader, if there still is one, gets no whole
    // data either way.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (code != 0 || error != EINVAL || GetFileType(handle) != FILE_TYPE_PIPE) return false;
    DWORD written = 0;
    if (WriteFile(handle, "", 1, &written, nullptr)) return false;
    const DWORD probe = GetLastError();
    return probe == ERROR_NO_DATA || probe == ERROR_BROKEN_PIPE || probe == ERROR_PIPE_NOT_CONNECTED;
}

namespace {

// The file that a console control event removes, and what it then says;
// the handler runs on a thread of its own, so both it and the tool take
// `guard` to read or change them.
CRITICAL_SECTION guard;
bool armed = false;
std::string removedName;
std::string removedNote;

void Say(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL WINAPI OnControl(DWORD event) {
    EnterCriticalSection(&guard);
    if (!armed) {
        // Nothing to remove: the system's own action.
        LeaveCriticalSection(&guard);
        return FALSE;
    }
    // Opened with FILE_SHARE_DELETE, the file goes when the process ends,
    // which closes its handle (also once KeepAfterClose has taken back its
    // deletion on close).
    DeleteFileA(removedName.c_str());
    const char* what = event == CTRL_C_EVENT       ? "Ctrl-C"
                       : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                       : event == CTRL_CLOSE_EVENT ? "the console's closing"
                                                   : "log-off or shutdown";
    // As 128 + SIGINT, SIGHUP and SIGTERM.
    const UINT code = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130
                      : event == CTRL_CLOSE_EVENT                        ? 129
                                                                         : 143;
    Say(std::string("quelvix: stopped by ") + what + "; " + removedNote + "\r\n");
    // At once, without the C runtime's clean-up, which would wait for the
    // stream the tool's thread may hold.
    TerminateProcess(GetCurrentProcess(), code);
    return TRUE;
}

void HandleControlEvents() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&guard);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

// A name made full, in one letter case: the system's names ignore it.
std::string ResolvedName(const std::string& name) {
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    std::string resolved = length > 0 && length < sizeof full ? std::string(full, length) : name;
    CharUpperBuffA(&resolved[0], static_cast<DWORD>(resolved.size()));
    return resolved;
}

// The name of the file an open handle reaches, its links followed, as a
// drive's path (C:\...) or a share's (\\server\...); empty when unknown.
std::string FinalName(HANDLE file) {
    char reached[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(file, reached, sizeof reached, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof reached) return "";
    const std::string name(reached, length);
    if (name.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\" + name.substr(7);
    if (name.compare(0, 4, "\\\\?\\") == 0) return name.substr(4);
    return name;
}

}  // namespace

bool FindTarget(const std::string& name, FileTarget& target, std::string& error) {
    target = FileTarget{true, false, name};
    HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Nothing opens by that name: whether a file can be made by it is
        // tried here, before anything is read, with a file that goes when
        // its handle closes. An over-long name is refused only then (also
        // as "not found" by some systems), and a symbolic link whose file
        // is not there shows as a name that opens nothing but is taken.
        HANDLE probe = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return true;
        }
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                    ? "it is a symbolic link to a file that is not there (the Windows build writes through a link "
                      "only to a file that exists)"
                    : SystemMessage(code);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    target.exists = true;
    target.replaceable = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Through a symbolic link, the file it leads to is the one replaced:
    // a rename over the name itself would replace the link.
    if (target.replaceable) {
        const std::string reached = FinalName(file);
        if (!reached.empty() && ResolvedName(reached) != ResolvedName(name)) target.path = reached;
    }
    CloseHandle(file);
    return true;
}

bool MayWrite(const std::string& path, std::string& error) {
    if (_access(path.c_str(), 2) == 0) return true;
    error = strerror(errno);
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

namespace {

// The volume and index of the file `name`, when it is there.
bool FileIdentity(const std::string& name, BY_HANDLE_FILE_INFORMATION& information) {
    HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first = {}, second = {};
    const bool firstThere = FileIdentity(a, first), secondThere = FileIdentity(b, second);
    if (firstThere && secondThere) {
        return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    }
    return !firstThere && !secondThere && ResolvedName(a) == ResolvedName(b);
}

FILE* CreateTemporary(const std::string& name, const std::string&, const std::string& interruptNote) {
    HandleControlEvents();
    EnterCriticalSection(&guard);
    // FILE_SHARE_DELETE: the control handler can remove it while it is open.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Deleted when its handle closes, however the process ends (also
    // without a console event: killed, or under Wine by SIGTERM or
    // SIGHUP), until KeepAfterClose.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (handle != INVALID_HANDLE_VALUE)
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    FILE* file = nullptr;
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                : code == ERROR_ACCESS_DENIED                            ? EACCES
                : code == ERROR_PATH_NOT_FOUND                           ? ENOENT
                                                                         : EIO;
    } else {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (file == nullptr) {
            if (fd >= 0) _close(fd);
            else CloseHandle(handle);
            DeleteFileA(name.c_str());
            errno = EIO;
        } else {
            removedName = name;
            removedNote = interruptNote;
            armed = true;
        }
    }
    LeaveCriticalSection(&guard);
    return file;
}

void KeepAfterClose(FILE* stream) {
    FILE_DISPOSITION_INFO disposition = {FALSE};
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), FileDispositionInfo,
                               &disposition, sizeof disposition);
}

void KeepOnInterrupt() {
    HandleControlEvents();
    EnterCriticalSection(&guard);
    armed = false;
    LeaveCriticalSection(&guard);
}

bool SyncToDisk(FILE* stream) {
    if (fflush(stream) != 0) return false;
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) return true;
    errno = EIO;
    return false;
}

bool RenameOver(const std::string& created, const std::string& target, std::string& error) {
    HandleControlEvents();
    EnterCriticalSection(&guard);
    const bool renamed =
        MoveFileExA(created.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (renamed) armed = false;
    else error = SystemMessage(GetLastError());
    LeaveCriticalSection(&guard);
    return renamed;
}

}  // namespace qvcli
