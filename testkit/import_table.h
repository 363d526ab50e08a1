// A loaded module's import address table, read and rewritten in memory:
// what the test kit and the recorder put their functions into.
#pragma once

#include <windows.h>

namespace quelvix {
namespace testkit {

// The slot through which `library` calls `name` of `module` (a DLL name,
// in any letter case), or null when it does not import it by that name.
// Imports without a name table cannot be told apart and are not found.
void** FindImportSlot(HMODULE library, const char* module, const char* name);

// Whether `library` is a readable image with an import directory.
bool HasImports(HMODULE library);

// Writes `value` into an import slot, making its page writable meanwhile.
void WriteImportSlot(void** slot, void* value);

}  // namespace testkit
}  // namespace quelvix
