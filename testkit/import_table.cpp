#include "testkit/import_table.h"

#include <string.h>

namespace quelvix {
namespace testkit {
namespace {

template <typename T>
T* At(BYTE* base, DWORD rva) {
    return reinterpret_cast<T*>(base + rva);
}

const IMAGE_DATA_DIRECTORY* ImportDirectory(HMODULE library) {
    if (library == nullptr) return nullptr;
    BYTE* base = reinterpret_cast<BYTE*>(library);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    auto* nt = At<IMAGE_NT_HEADERS>(base, dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    const IMAGE_DATA_DIRECTORY* directory = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return directory->VirtualAddress != 0 ? directory : nullptr;
}

}  // namespace

bool HasImports(HMODULE library) { return ImportDirectory(library) != nullptr; }

void** FindImportSlot(HMODULE library, const char* module, const char* name) {
    const IMAGE_DATA_DIRECTORY* directory = ImportDirectory(library);
    if (directory == nullptr) return nullptr;
    BYTE* base = reinterpret_cast<BYTE*>(library);
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(base, directory->VirtualAddress); d->Name != 0; ++d) {
        // Without the name table the bound slots cannot be told apart.
        if (d->OriginalFirstThunk == 0 || _stricmp(At<const char>(base, d->Name), module) != 0) continue;
        auto* names = At<IMAGE_THUNK_DATA>(base, d->OriginalFirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA>(base, d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* imported =
                reinterpret_cast<const char*>(At<IMAGE_IMPORT_BY_NAME>(base, names->u1.AddressOfData)->Name);
            if (strcmp(imported, name) == 0) return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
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
