// The simulator's Win32 entry points. Each has the exact prototype and
// calling convention of the system function it stands for: the table below
// is typed with decltype of the real declarations, so a mismatch does not
// compile. On the host the core links against them under their own names;
// on Windows the test kit writes them into a loaded DLL's import table.
#pragma once

#include <stddef.h>

#include "platform/win32_calls.h"
#include "quelvix_platform.h"

namespace qvsim {

// One entry for each function of platform/win32_calls.h.
struct Win32Functions {
#define QV_ENTRY(module, result, name, parameters, arguments) decltype(&::name) name;
    QUELVIX_WIN32_CALLS(QV_ENTRY)
#undef QV_ENTRY
};

// The allocation pair of the C runtime, as the library's import table has it.
using MallocFunction = void*(__cdecl*)(size_t);
using FreeFunction = void(__cdecl*)(void*);

// The simulator's versions.
const Win32Functions& SimFunctions();
void* __cdecl SimMalloc(size_t size);
void __cdecl SimFree(void* block);

// The functions a call on a handle the simulator did not make goes to (the
// real system on Windows). Null: such calls fail with ERROR_INVALID_HANDLE.
void SetPassthrough(const Win32Functions* real, MallocFunction realMalloc, FreeFunction realFree);

}  // namespace qvsim
