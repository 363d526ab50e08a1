// The Windows build of the tool: quelvix.exe loads Quelvix.dll at start
// (beside it, or from PATH), and drives the real devices through it; with
// --simulate it attaches the test kit to that DLL, which then finds
// simulated devices instead.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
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

const char* Bitness() { return sizeof(void*) == 8 ? "64-bit x86 (x64)" : "32-bit x86"; }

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
        error = "cannot load Quelvix.dll: " + SystemMessage(code) + "; quelvix.exe looks for it in " + folder +
                ", then in the system's folders and on PATH, and needs a " + Bitness() + " one";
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

const qvsim::Win32Functions& ClassCalls(bool simulated) {
#define QV_SYSTEM(module, result, name, parameters, arguments) &::name,
    static const qvsim::Win32Functions system = {QUELVIX_WIN32_CALLS(QV_SYSTEM)};
#undef QV_SYSTEM
    return simulated ? qvsim::SimFunctions() : system;
}

const char* NoDeviceHint() { return ""; }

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
        return "Quelvix.dll without a version resource (" + path + ")";
    }
    char version[64];
    snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return std::string("Quelvix.dll file version ") + version + " (" + path + ")";
}

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void UseBinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool ReplaceableFile(const std::string& name, std::string& target) {
    target = name;
    HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    return regular;
}

FILE* CreateNew(const std::string& name, const std::string&) {
    const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (file != nullptr) return file;
    const int error = errno;
    _close(fd);
    _unlink(name.c_str());
    errno = error;
    return nullptr;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool RenameOver(const std::string& created, const std::string& target, std::string& error) {
    if (MoveFileExA(created.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = SystemMessage(GetLastError());
    return false;
}

}  // namespace qvcli
