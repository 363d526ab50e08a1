// A table of the Win32 functions the core calls (platform/win32_calls.h),
// one pointer each, typed by the declarations of quelvix_platform.h, so
// that an entry of another type does not compile. Code that must choose
// its platform at run time calls through one: the simulator's entry points
// (qvsim::SimFunctions), the system's own (QUELVIX_WIN32_SYSTEM_ENTRY), or
// the functions a loaded DLL imported before the test kit took them over.
#pragma once

#include "platform/win32_calls.h"
#include "quelvix_platform.h"

namespace quelvix {

struct Win32Table {
#define QUELVIX_WIN32_TABLE_FIELD(module, result, name, parameters, arguments) decltype(&::name) name;
    QUELVIX_WIN32_CALLS(QUELVIX_WIN32_TABLE_FIELD)
#undef QUELVIX_WIN32_TABLE_FIELD
};

// The entries of the table of the functions that the linker binds to these
// names (the system's, on Windows):
//   const Win32Table system = {QUELVIX_WIN32_CALLS(QUELVIX_WIN32_SYSTEM_ENTRY)};
#define QUELVIX_WIN32_SYSTEM_ENTRY(module, result, name, parameters, arguments) &::name,

}  // namespace quelvix
