// On the host the simulator is the platform: the core's calls of the Win32
// functions and of the allocation pair land here, under their own names.
#include "sim/model.h"
#include "sim/sim_functions.h"

namespace {
thread_local DWORD lastError = 0;
}

void qvsim::SetError(DWORD error) { lastError = error; }

extern "C" {

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

#define QUELVIX_WIN32_IMPLEMENTATION qvsim::win32
QUELVIX_WIN32_CALLS(QUELVIX_WIN32_FORWARDER)
BOOL WINAPI SetEvent(HANDLE h) { return qvsim::win32::SetEvent(h); }

}  // extern "C"

void* PlatformAllocate(size_t size) { return qvsim::SimMalloc(size); }
void PlatformRelease(void* block) { qvsim::SimFree(block); }
