// The Windows runner's view of the library under test: the shipped
// Quelvix.dll, loaded at run time like an application that does not link
// against it would.
#pragma once

#include <windows.h>

#include <string>

#include "tests/scenarios/scenario.h"

namespace wintest {

// The ten export names in ordinal order (ordinal = index + 1), with the
// argument bytes each one removes from the stack.
struct ExportInfo {
    const char* name;
    int argumentBytes;
};
extern const ExportInfo kExports[10];

// Quelvix.dll next to this program, or the path given with --quelvix-dll=.
const std::string& LibraryPath();
void SetLibraryPath(const std::string& path);

// LoadLibraryA of the library under test; null (and a test failure) if it
// cannot be loaded.
HMODULE LoadLibraryUnderTest();

// The exports by name; a missing one is null.
scenario::Exports ExportsOf(HMODULE library);

}  // namespace wintest
