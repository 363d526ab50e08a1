/*
 * Picks a DLL path, loads the library from it and looks its exports up by name into a table of
 * typed function pointers. The path is one process-wide setting, so an override affects only loads
 * that come after it. The pointers hold only while the library stays loaded.
 */
#include "tests/windows/library.h"

#include <gtest/gtest.h>

namespace wintest {

// Four bytes per argument: Multi_ReadData takes five, hence 20.
const ExportInfo kExports[10] = {
    {"Multi_CloseDev", 4},       {"Multi_Init", 8},
    {"Multi_OpenDev", 4},        {"Multi_ReadData", 20},
    {"Multi_SetGuid", 16},       {"Multi_Vender_E2prom", 16},
    {"Multi_Vender_FlushBuffer", 8}, {"Multi_Vender_Read", 8},
    {"Multi_Vender_ScanOrPrint", 12}, {"Multi_WriteData", 20},
};

namespace {

std::string& PathSetting() {
    static std::string path;
    return path;
}

std::string NextToProgram() {
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length);
    const size_t slash = path.find_last_of("\\/");
    // Keeps the slash: C:\t\run.exe gives C:\t\Quelvix.dll.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "Quelvix.dll";
}

// F comes from the field passed in, so nothing checks the signature against the export.
template <typename F>
void Resolve(HMODULE library, const char* name, F* function) {
    *function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

const std::string& LibraryPath() {
    // Empty means not chosen yet, so setting an empty path brings the default back.
    if (PathSetting().empty()) PathSetting() = NextToProgram();
    return PathSetting();
}

void SetLibraryPath(const std::string& path) { PathSetting() = path; }

HMODULE LoadLibraryUnderTest() {
    HMODULE library = LoadLibraryA(LibraryPath().c_str());
    // Not fatal: the null still reaches the caller, who must check it.
    EXPECT_NE(library, nullptr) << "LoadLibraryA(" << LibraryPath() << ") failed with " << GetLastError();
    return library;
}

scenario::Exports ExportsOf(HMODULE library) {
    scenario::Exports e = {};
    Resolve(library, "Multi_CloseDev", &e.CloseDev);
    Resolve(library, "Multi_Init", &e.Init);
    Resolve(library, "Multi_OpenDev", &e.OpenDev);
    Resolve(library, "Multi_ReadData", &e.ReadData);
    Resolve(library, "Multi_SetGuid", &e.SetGuid);
    Resolve(library, "Multi_Vender_E2prom", &e.E2prom);
    Resolve(library, "Multi_Vender_FlushBuffer", &e.FlushBuffer);
    Resolve(library, "Multi_Vender_Read", &e.VendorRead);
    Resolve(library, "Multi_Vender_ScanOrPrint", &e.ScanOrPrint);
    Resolve(library, "Multi_WriteData", &e.WriteData);
    return e;
}

}  // namespace wintest
