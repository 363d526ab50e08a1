// The test kit: the simulator's entry points written into a loaded
// Quelvix.dll's import address table, and the system's put back.
//
// Every replacement is typed with decltype of the system's own declaration,
// so a fake whose prototype or calling convention differs does not compile.
#include "testkit/quelvix_testkit.h"

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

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

// The loaded image of a module, read only where its own size says it has
// bytes: every offset (RVA) taken from it is checked before it is followed,
// so a module with broken headers is refused instead of read out of bounds.
class Image {
  public:
    Image(HMODULE module, DWORD size) : base_(reinterpret_cast<const BYTE*>(module)), size_(size) {}

    // The `count` records of T at `rva`, or null when they do not lie
    // within the image.
    template <typename T>
    const T* At(DWORD rva, DWORD count = 1) const {
        if (rva > size_ || count > (size_ - rva) / sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(base_ + rva);
    }
    // The NUL-terminated string at `rva`, or null when it does not end
    // within the image.
    const char* StringAt(DWORD rva) const {
        if (rva >= size_) return nullptr;
        const void* end = memchr(base_ + rva, '\0', size_ - rva);
        return end != nullptr ? reinterpret_cast<const char*>(base_ + rva) : nullptr;
    }
    DWORD RvaOf(const void* address) const { return (DWORD)(reinterpret_cast<const BYTE*>(address) - base_); }

  private:
    const BYTE* base_;
    DWORD size_;
};

// The size of the module loaded at `library`, as the system's loader
// records it; false, with the reason, when `library` is no module's base.
bool LoadedSize(HMODULE library, DWORD* size, std::string* why) {
    HMODULE found = nullptr;
    const DWORD byAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    char shown[32];
    snprintf(shown, sizeof shown, "%p", (void*)library);
    if (!GetModuleHandleExW(byAddress, reinterpret_cast<LPCWSTR>(library), &found)) {
        return *why = std::string("the library ") + shown + " is no loaded module", false;
    }
    if (found != library) {
        return *why = std::string("the library ") + shown + " lies inside a loaded module but is not its base", false;
    }
    MODULEINFO info = {};
    if (!K32GetModuleInformation(GetCurrentProcess(), library, &info, sizeof info)) {
        return *why = std::string("the size of the module at ") + shown + " cannot be read", false;
    }
    *size = info.SizeOfImage;
    return true;
}

// Finds the import table slot of every redirection in the module (null
// where the module does not import it). False, with the reason, when the
// image is not what a PE image's headers and import table say.
bool FindSlots(HMODULE library, std::string* why) {
    for (Redirection& r : redirections) r.slot = nullptr;
    DWORD size = 0;
    if (!LoadedSize(library, &size, why)) return false;
    const Image image(library, size);
    const auto broken = [&](const char* what) {
        *why = std::string("the module's ") + what + " lies outside its image or is malformed";
        return false;
    };

    const auto* dos = image.At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return broken("DOS header");
    const auto* nt = image.At<IMAGE_NT_HEADERS>((DWORD)dos->e_lfanew);
    if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
        return broken("PE header");
    }
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        *why = "the module imports nothing";
        return false;
    }
    for (DWORD rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* d = image.At<IMAGE_IMPORT_DESCRIPTOR>(rva);
        if (d == nullptr) return broken("import directory");
        if (d->Name == 0) break;
        // Without the name table the bound slots cannot be told apart.
        if (d->OriginalFirstThunk == 0) continue;
        const char* module = image.StringAt(d->Name);
        if (module == nullptr) return broken("name of an imported module");
        for (DWORD k = 0;; ++k) {
            const auto* names = image.At<IMAGE_THUNK_DATA>(d->OriginalFirstThunk, k + 1);
            const auto* slots = image.At<IMAGE_THUNK_DATA>(d->FirstThunk, k + 1);
            if (names == nullptr || slots == nullptr) return broken("import name or address table");
            const IMAGE_THUNK_DATA& entry = names[k];
            if (entry.u1.AddressOfData == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal)) continue;
            if (entry.u1.AddressOfData > MAXDWORD) return broken("name of an imported function");
            const auto* byName = image.At<IMAGE_IMPORT_BY_NAME>((DWORD)entry.u1.AddressOfData);
            const char* name = byName != nullptr ? image.StringAt(image.RvaOf(byName->Name)) : nullptr;
            if (name == nullptr) return broken("name of an imported function");
            for (Redirection& r : redirections) {
                if (_stricmp(module, r.module) == 0 && strcmp(name, r.name) == 0) {
                    r.slot = reinterpret_cast<void**>(const_cast<IMAGE_THUNK_DATA*>(slots + k));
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

bool Attach(HMODULE library, Scope scope, std::string* why) {
    std::string ignored;
    if (why == nullptr) why = &ignored;
    std::lock_guard<std::mutex> guard(lock);
    const bool setupApiOnly = scope == Scope::SetupApiOnly;
    if (library == nullptr) return *why = "the library is null", false;
    if (attached != nullptr) return *why = "a library is attached already: detach it first", false;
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
