// On Windows the recorder's wrappers go into the loaded Quelvix.dll's
// import table, over whatever its slots hold: the system's functions, or the
// test kit's when it was attached first (it must then be detached after the
// recording stops).
#include <mutex>

#include "recording/recorder.h"
#include "testkit/import_table.h"

namespace qvrec {
namespace {

struct Slot {
    const char* module;
    const char* name;
    void** slot;
    void* original;
    void* wrapper;
};

#define QV_SLOT(module, result, name, parameters, arguments) Slot{#module ".dll", #name, nullptr, nullptr, nullptr},
Slot slots[] = {QUELVIX_WIN32_CALLS(QV_SLOT)};
#undef QV_SLOT

HMODULE checked = nullptr;    // the module CanInstallWrappers found the slots in
HMODULE installed = nullptr;

}  // namespace

// Finds every slot the wrappers go into, and only notes where they are.
bool CanInstallWrappers(void* module, std::string* error) {
    using quelvix::testkit::WantedImport;
    HMODULE library = (HMODULE)module;
    WantedImport wanted[sizeof slots / sizeof slots[0]];
    size_t count = 0;
    for (const Slot& s : slots) wanted[count++] = WantedImport{s.module, s.name, nullptr};
    std::string why;
    if (!quelvix::testkit::FindImportSlots(library, wanted, count, &why)) {
        *error = "the module is no loaded Quelvix.dll: " + why;
        return false;
    }
    for (size_t w = 0; w < count; ++w) {
        if (wanted[w].slot == nullptr) {
            *error = std::string("the module does not import ") + slots[w].name + " from " + slots[w].module +
                     ": no Quelvix.dll";
            return false;
        }
    }
    for (size_t w = 0; w < count; ++w) slots[w].slot = wanted[w].slot;
    checked = library;
    return true;
}

// What the slots hold when the wrappers go in is what they pass the calls on to.
void InstallWrappers(const quelvix::Win32Table& wrappers, quelvix::Win32Table* next) {
    for (Slot& s : slots) s.original = *s.slot;
    size_t k = 0;
#define QV_NEXT(module, result, name, parameters, arguments) next->name = (decltype(&::name))slots[k++].original;
    QUELVIX_WIN32_CALLS(QV_NEXT)
#undef QV_NEXT
    k = 0;
#define QV_WRITE(module, result, name, parameters, arguments)         \
    slots[k].wrapper = (void*)wrappers.name;                        \
    quelvix::testkit::WriteImportSlot(slots[k].slot, slots[k].wrapper); \
    ++k;
    QUELVIX_WIN32_CALLS(QV_WRITE)
#undef QV_WRITE
    installed = checked;
}

// A slot that no longer holds the wrapper (the kit attached or detached
// meanwhile) is left as it is: what it holds now is another's to put back.
void RemoveWrappers() {
    if (installed == nullptr) return;
    for (Slot& s : slots) {
        if (*s.slot == s.wrapper) quelvix::testkit::WriteImportSlot(s.slot, s.original);
    }
    installed = nullptr;
}

const char* RecordedSystem() { return "windows"; }

}  // namespace qvrec
