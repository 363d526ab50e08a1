// The platform seam on Windows: the system's own headers, the core's
// allocation pair on the C runtime's heap, and real 32-bit addresses.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <stdlib.h>

// The core's only heap allocations go through this pair. They call the C
// runtime by name, so the test kit can redirect malloc and free in the
// DLL's import table and count them.
inline void* PlatformAllocate(size_t size) { return malloc(size); }
inline void PlatformRelease(void* block) { free(block); }

// On 32-bit Windows an address fits the request block's 32-bit field as it is.
inline DWORD PlatformPublishAddress(void* address) { return (DWORD)(ULONG_PTR)address; }
inline void PlatformWithdrawAddress(DWORD) {}
inline void* PlatformResolveAddress(DWORD token) { return (void*)(ULONG_PTR)token; }

#include "platform/seam_checks.h"
