#include "testkit/import_table.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace quelvix {
namespace testkit {
namespace {

// The loaded image of a module, read only within its size.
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
    char shown[32];
    snprintf(shown, sizeof shown, "%p", (void*)library);
    if (library == nullptr) return *why = "the library is null", false;
    HMODULE found = nullptr;
    const DWORD byAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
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

}  // namespace

bool FindImportSlots(HMODULE library, WantedImport* wanted, size_t count, std::string* why) {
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
    if (directory.VirtualAddress == 0) return *why = "the module imports nothing", false;

    // The slots found are kept apart until the whole table has been read,
    // so that a table broken further on fills none.
    for (size_t w = 0; w < count; ++w) wanted[w].slot = nullptr;
    std::vector<void**> found(count, nullptr);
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
            for (size_t w = 0; w < count; ++w) {
                if (_stricmp(module, wanted[w].module) == 0 && strcmp(name, wanted[w].name) == 0) {
                    found[w] = reinterpret_cast<void**>(const_cast<IMAGE_THUNK_DATA*>(slots + k));
                }
            }
        }
    }
    for (size_t w = 0; w < count; ++w) wanted[w].slot = found[w];
    return true;
}

void** FindImportSlot(HMODULE library, const char* module, const char* name) {
    WantedImport wanted{module, name, nullptr};
    std::string ignored;
    return FindImportSlots(library, &wanted, 1, &ignored) ? wanted.slot : nullptr;
}

void WriteImportSlot(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, protection, &ignored);
}

}  // namespace testkit
}  // namespace quelvix
