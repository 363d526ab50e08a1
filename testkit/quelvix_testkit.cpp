// The test kit: the simulator's entry points written into a loaded
// Quelvix.dll's import address table, and the system's put back.
//
// Every replacement is typed with decltype of the system's own declaration,
// so a fake whose prototype or calling convention differs does not compile.
#include "testkit/quelvix_testkit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "recording/recorder.h"
#include "sim/win32_functions.h"
#include "testkit/import_table.h"

namespace quelvix {
namespace testkit {
namespace {

// What each redirected import pointed to before: the simulator passes calls
// on handles it did not make to these.
quelvix::Win32Table realFunctions;
qvsim::MallocFunction realMalloc = nullptr;
qvsim::FreeFunction realFree = nullptr;

template <typename F, F quelvix::Win32Table::*Field>
void KeepReal(void* original) {
    realFunctions.*Field = reinterpret_cast<F>(original);
}
void KeepMalloc(void* original) { realMalloc = reinterpret_cast<qvsim::MallocFunction>(original); }
void KeepFree(void* original) { realFree = reinterpret_cast<qvsim::FreeFunction>(original); }

// The replacement must have the exact type of the system function.
template <typename Real>
void* Checked(Real fake) {
    return reinterpret_cast<void*>(fake);
}

struct Redirection {
    const char* module;
    const char* name;
    void* fake;
    void (*keepReal)(void* original);
    void** slot;
    void* original;
};

// One import the kit takes over, for each function of platform/win32_calls.h.
// The simulator's function is converted to the type of the system's own
// declaration: it must have exactly that type.
#define QV_IMPORT(module, result, name, parameters, arguments)                                    \
    Redirection{#module ".dll", #name, Checked<decltype(&::name)>(qvsim::SimFunctions().name),    \
                &KeepReal<decltype(&::name), &quelvix::Win32Table::name>, nullptr, nullptr},

Redirection redirections[] = {
    QUELVIX_WIN32_CALLS(QV_IMPORT)
    Redirection{"msvcrt.dll", "malloc", Checked<decltype(&::malloc)>(&qvsim::SimMalloc), &KeepMalloc, nullptr,
                nullptr},
    Redirection{"msvcrt.dll", "free", Checked<decltype(&::free)>(&qvsim::SimFree), &KeepFree, nullptr, nullptr},
};

#undef QV_IMPORT

std::mutex lock;
HMODULE attached = nullptr;
bool attachedSetupApiOnly = false;

// Finds the import table slot of every redirection in the module (null
// where the module does not import it). False, with the reason, when the
// image is not what a loaded module's headers and import table say.
bool FindSlots(HMODULE library, std::string* why) {
    WantedImport wanted[sizeof redirections / sizeof redirections[0]];
    size_t count = 0;
    for (const Redirection& r : redirections) wanted[count++] = WantedImport{r.module, r.name, nullptr};
    if (!FindImportSlots(library, wanted, count, why)) return false;
    for (size_t k = 0; k < count; ++k) redirections[k].slot = wanted[k].slot;
    return true;
}

bool Redirected(const Redirection& r, bool setupApiOnly) {
    return !setupApiOnly || _stricmp(r.module, "SETUPAPI.dll") == 0;
}

}  // namespace

bool Attach(HMODULE library, Scope scope, std::string* why) {
    std::string ignored;
    if (why == nullptr) why = &ignored;
    std::lock_guard<std::mutex> guard(lock);
    const bool setupApiOnly = scope == Scope::SetupApiOnly;
    if (library == nullptr) return *why = "the library is null", false;
    if (attached != nullptr) return *why = "a library is attached already: detach it first", false;
    // The recorder's wrappers would be kept as the system's functions and
    // put back at the detach, after the recording has stopped.
    if (qvrec::RecordingRuns()) return *why = "a recording runs: attach the kit before starting it", false;
    if (!FindSlots(library, why)) return false;
    for (const Redirection& r : redirections) {
        if (Redirected(r, setupApiOnly) && r.slot == nullptr) {
            *why = std::string("the module does not import ") + r.name + " of " + r.module +
                   ", as Quelvix.dll does: not a Quelvix.dll";
            return false;
        }
    }
    // The system's functions, as the library would have called them.
    for (Redirection& r : redirections) {
        r.original = r.slot != nullptr ? *r.slot : nullptr;
        r.keepReal(r.original);
    }
    qvsim::SetPassthrough(&realFunctions, realMalloc, realFree);
    for (const Redirection& r : redirections) {
        if (Redirected(r, setupApiOnly)) WriteImportSlot(r.slot, r.fake);
    }
    attached = library;
    attachedSetupApiOnly = setupApiOnly;
    return true;
}

void Detach() {
    std::lock_guard<std::mutex> guard(lock);
    if (attached == nullptr) return;
    for (const Redirection& r : redirections) {
        if (Redirected(r, attachedSetupApiOnly)) WriteImportSlot(r.slot, r.original);
    }
    qvsim::SetPassthrough(nullptr, nullptr, nullptr);
    attached = nullptr;
}

HMODULE Attached() {
    std::lock_guard<std::mutex> guard(lock);
    return attached;
}

}  // namespace testkit
}  // namespace quelvix
