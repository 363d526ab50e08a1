// The simulator's Win32 entry points. Each has the exact prototype and
// calling convention of the system function it stands for: their table is
// a platform table (platform/win32_table.h), typed with decltype of the
// real declarations, so a mismatch does not compile. On the host the core
// links against them under their own names; on Windows the test kit writes
// them into a loaded DLL's import table.
#pragma once

#include <stddef.h>

#include "platform/win32_table.h"

namespace qvsim {

// The allocation pair of the C runtime, as the library's import table has it.
using MallocFunction = void*(__cdecl*)(size_t);
using FreeFunction = void(__cdecl*)(void*);

// The simulator's versions.
const quelvix::Win32Table& SimFunctions();
void* __cdecl SimMalloc(size_t size);
void __cdecl SimFree(void* block);

// The functions a call on a handle the simulator did not make goes to (the
// real system on Windows). Null: such calls fail with ERROR_INVALID_HANDLE.
void SetPassthrough(const quelvix::Win32Table* real, MallocFunction realMalloc, FreeFunction realFree);

}  // namespace qvsim
