// A loaded module's import address table, read and rewritten in memory:
// what the test kit and the recorder put their functions into.
//
// The module is read only where its own size says it has bytes: every
// offset (RVA) taken from it is checked before it is followed, so a pointer
// that is no module, or a module with broken headers, is refused instead
// of read out of bounds.
#pragma once

#include <windows.h>

#include <string>

namespace quelvix {
namespace testkit {

// One import to look for: the DLL's name (any letter case) and the
// function's; `slot` receives the slot through which the module calls it,
// or null when it does not import it by that name (imports without a name
// table cannot be told apart and are not found).
struct WantedImport {
    const char* module;
    const char* name;
    void** slot;
};

// Fills the slot of each of the `count` wanted imports of the module loaded
// at `library`. False, with the reason in `why`, when `library` is not the
// base of a loaded module, when the module's headers or import table reach
// outside its image, or when it imports nothing; then no slot is filled.
bool FindImportSlots(HMODULE library, WantedImport* wanted, size_t count, std::string* why);

// The slot of one import, as FindImportSlots finds it; null when the module
// does not import it or cannot be read.
void** FindImportSlot(HMODULE library, const char* module, const char* name);

// Writes `value` into an import slot, making its page writable meanwhile.
void WriteImportSlot(void** slot, void* value);

}  // namespace testkit
}  // namespace quelvix
