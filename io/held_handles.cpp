#include "io/held_handles.h"

#include "registry/table_home.h"

namespace quelvix {

HANDLE openHandles[OPEN_HANDLE_SLOTS];
int32_t openHandleIds[OPEN_HANDLE_SLOTS];

namespace {

constexpr uint32_t NO_ENTRY = OPEN_HANDLE_SLOTS;

uint32_t After(uint32_t entry) { return TableNext<OPEN_HANDLE_BITS>(entry); }

// The entry that holds `id`, or else the first free entry on its probe
// path; NO_ENTRY when neither exists (the id is not held and the table is
// full).
uint32_t EntryFor(int32_t id) {
    const uint32_t home = HeldHandleHome(id);
    uint32_t entry = home;
    do {
        if (openHandles[entry] == nullptr || openHandleIds[entry] == id) return entry;
        entry = After(entry);
    } while (entry != home);
    return NO_ENTRY;
}

// How many entries a probe from `from` passes to reach `to`.
uint32_t Distance(uint32_t from, uint32_t to) { return (to - from) & (uint32_t)(OPEN_HANDLE_SLOTS - 1); }

// Frees an entry and closes the gap it leaves: every entry after it on the
// same run whose probe path passes the gap (it lies at least as far from
// its home as from the gap) moves back into it.
void Forget(uint32_t gap) {
    openHandles[gap] = nullptr;
    // The gap is always free, so the walk ends at the latest when it comes
    // round to it in a table that was full.
    for (uint32_t next = After(gap); openHandles[next] != nullptr; next = After(next)) {
        if (Distance(HeldHandleHome(openHandleIds[next]), next) >= Distance(gap, next)) {
            openHandles[gap] = openHandles[next];
            openHandleIds[gap] = openHandleIds[next];
            openHandles[next] = nullptr;
            gap = next;
        }
    }
}

}  // namespace

uint32_t HeldHandleHome(int32_t id) { return TableHome<OPEN_HANDLE_BITS>((uint32_t)id); }

int32_t HoldDevice(int32_t id) {
    const uint32_t entry = EntryFor(id);
    if (entry == NO_ENTRY) return -1;
    HANDLE handle = OpenPipe(id, HELD_HANDLE_NAME, sizeof HELD_HANDLE_NAME - 1);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // A handle the entry already holds is replaced without being closed and
    // stays open until the process ends.
    openHandles[entry] = handle;
    openHandleIds[entry] = id;
    return 0;
}

void ReleaseHeldDevice(int32_t id) {
    const uint32_t entry = EntryFor(id);
    if (entry == NO_ENTRY || openHandles[entry] == nullptr) return;
    // The entry forgets the handle, so a second close can never reach a
    // handle value the system has since given to someone else.
    HANDLE held = openHandles[entry];
    Forget(entry);
    CloseHandle(held);
}

}  // namespace quelvix
