// The Windows build of the tool: quelvix.exe beside Quelvix.dll, which it
// imports, talking to the real devices only (the test kit puts simulated
// devices behind the DLL for tests).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/build_variant.h"

namespace qvcli {

bool SimulateDevices(int, std::string& error) {
    error = "--simulate is only in the Linux build of quelvix";
    return false;
}

const char* NoDeviceHint() { return ""; }

std::string LibraryFileVersion() {
    HMODULE library = GetModuleHandleA("Quelvix.dll");
    char path[MAX_PATH] = {};
    if (library == nullptr || GetModuleFileNameA(library, path, sizeof path) == 0) {
        return "Quelvix.dll: not loaded";
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> info(size != 0 ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed) {
        return std::string("Quelvix.dll without a version resource (") + path + ")";
    }
    char version[64];
    snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return std::string("Quelvix.dll file version ") + version + " (" + path + ")";
}

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void UseBinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace qvcli
