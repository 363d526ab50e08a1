// The test kit: the simulator's entry points written into a loaded
// Quelvix.dll's import address table, and the system's put back.
//
// Every replacement is typed with decltype of the system's own declaration,
// so a fake whose prototype or calling convention differs does not compile.
#include "testkit/quelvix_testkit.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "sim/win32_functions.h"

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

template <typename T>
T* At(BYTE* base, DWORD rva) {
    return reinterpret_cast<T*>(base + rva);
}

// Finds the import table slot of every redirection in the module (null
// where the module does not import it). False if the image cannot be read.
bool FindSlots(HMODULE library) {
    for (Redirection& r : redirections) r.slot = nullptr;
    BYTE* base = reinterpret_cast<BYTE*>(library);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    auto* nt = At<IMAGE_NT_HEADERS>(base, dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(base, directory.VirtualAddress); d->Name != 0; ++d) {
        // Without the name table the bound slots cannot be told apart.
        if (d->OriginalFirstThunk == 0) continue;
        const char* module = At<const char>(base, d->Name);
        auto* names = At<IMAGE_THUNK_DATA>(base, d->OriginalFirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA>(base, d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const char*>(At<IMAGE_IMPORT_BY_NAME>(base, names->u1.AddressOfData)->Name);
            for (Redirection& r : redirections) {
                if (_stricmp(module, r.module) == 0 && strcmp(name, r.name) == 0) {
                    r.slot = reinterpret_cast<void**>(&slots->u1.Function);
                }
            }
        }
    }
    return true;
}

void WriteSlot(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, protection, &ignored);
}

bool Redirected(const Redirection& r, bool setupApiOnly) {
    return !setupApiOnly || _stricmp(r.module, "SETUPAPI.dll") == 0;
}

}  // namespace

bool Attach(HMODULE library, Scope scope) {
    std::lock_guard<std::mutex> guard(lock);
    const bool setupApiOnly = scope == Scope::SetupApiOnly;
    if (library == nullptr || attached != nullptr || !FindSlots(library)) return false;
    for (const Redirection& r : redirections) {
        if (Redirected(r, setupApiOnly) && r.slot == nullptr) return false;
    }
    // The system's functions, as the library would have called them.
    for (Redirection& r : redirections) {
        r.original = r.slot != nullptr ? *r.slot : nullptr;
        r.keepReal(r.original);
    }
    qvsim::SetPassthrough(&realFunctions, realMalloc, realFree);
    for (const Redirection& r : redirections) {
        if (Redirected(r, setupApiOnly)) WriteSlot(r.slot, r.fake);
    }
    attached = library;
    attachedSetupApiOnly = setupApiOnly;
    return true;
}

void Detach() {
    std::lock_guard<std::mutex> guard(lock);
    if (attached == nullptr) return;
    for (const Redirection& r : redirections) {
        if (Redirected(r, attachedSetupApiOnly)) WriteSlot(r.slot, r.original);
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
