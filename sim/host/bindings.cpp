// On the host the simulator is the platform: the core's calls of the Win32
// functions and of the allocation pair land here, under their own names,
// and go on through the platform table (the simulator's functions, or a
// recorder's wrappers in front of them).
#include <atomic>

#include "sim/host/platform_table.h"
#include "sim/model.h"
#include "sim/sim_functions.h"

namespace {
thread_local DWORD lastError = 0;
std::atomic<const quelvix::Win32Table*> platform{nullptr};

const quelvix::Win32Table& Current() {
    const quelvix::Win32Table* table = platform.load(std::memory_order_acquire);
    return table != nullptr ? *table : qvsim::SimFunctions();
}
}  // namespace

void qvsim::SetError(DWORD error) { lastError = error; }

const quelvix::Win32Table& qvsim::PlatformTable() { return Current(); }
void qvsim::UsePlatformTable(const quelvix::Win32Table* table) { platform.store(table, std::memory_order_release); }

extern "C" {

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

// Without a recorder the call goes straight to the simulator's function.
#define QUELVIX_HOST_FORWARDER(module, result, name, parameters, arguments)                      \
    result WINAPI name parameters {                                                              \
        const quelvix::Win32Table* table = platform.load(std::memory_order_acquire);           \
        return table != nullptr ? table->name arguments : qvsim::win32::name arguments;          \
    }
QUELVIX_WIN32_CALLS(QUELVIX_HOST_FORWARDER)
#undef QUELVIX_HOST_FORWARDER
BOOL WINAPI SetEvent(HANDLE h) { return qvsim::win32::SetEvent(h); }

}  // extern "C"

void* PlatformAllocate(size_t size) { return qvsim::SimMalloc(size); }
void PlatformRelease(void* block) { qvsim::SimFree(block); }
