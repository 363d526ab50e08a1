// The allocation pair, counted, with failures on demand.
#include <stdlib.h>

#include "sim/model.h"
#include "sim/sim_functions.h"

namespace qvsim {

void* __cdecl SimMalloc(size_t size) {
    Model& m = model();
    Guard guard(m.lock);
    if (CountCall(guard, true)) return nullptr;
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) return nullptr;
    m.allocations[block] = size;
    ++m.allocationCount;
    m.liveBytes += (long)size;
    return block;
}

void __cdecl SimFree(void* block) {
    Model& m = model();
    Guard guard(m.lock);
    if (block == nullptr) return;
    auto found = m.allocations.find(block);
    if (found == m.allocations.end()) {
        if (m.earlierAllocations.erase(block) != 0) {
            // Ours, from before the last Reset, which started the counts afresh.
            CountCall(guard, false);
            free(block);
            return;
        }
        // Not ours: memory the runtime gave out before the simulator came in.
        FreeFunction real = m.realFree;
        guard.unlock();
        if (real != nullptr) real(block);
        return;
    }
    CountCall(guard, false);
    m.liveBytes -= (long)found->second;
    ++m.releaseCount;
    m.allocations.erase(found);
    free(block);
}

const quelvix::Win32Table& SimFunctions() {
#define QV_ENTRY(module, result, name, parameters, arguments) win32::name,
    static const quelvix::Win32Table functions = {QUELVIX_WIN32_CALLS(QV_ENTRY)};
#undef QV_ENTRY
    return functions;
}

}  // namespace qvsim
