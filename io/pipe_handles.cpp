#include "io/pipe_handles.h"

#include <string.h>

namespace quelvix {

HeldHandle openHandles[OPEN_HANDLE_SLOTS];

// Writes what "PIPE0%d" (below 10, negative numbers included) or "PIPE%d"
// (10 and above) gives. Every transfer makes a name, so the digits are
// written here rather than by the C runtime's formatter.
PipeName FormatPipeName(int32_t pipe) {
    PipeName name;
    const char* prefix = pipe < 10 ? "PIPE0" : "PIPE";
    const size_t prefixLength = strlen(prefix);
    memcpy(name.text, prefix, prefixLength);
    char* out = name.text + prefixLength;
    if (pipe < 0) *out++ = '-';
    // The magnitude as unsigned, so that -2147483648 has one too.
    uint32_t magnitude = pipe < 0 ? 0u - (uint32_t)pipe : (uint32_t)pipe;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    return name;
}

HANDLE OpenPipe(int32_t id, const char* name) {
    DeviceNode* node = FindDeviceNode(id);
    if (node == nullptr) return INVALID_HANDLE_VALUE;

    const char* path = NodePath(node);
    const size_t pathLength = strlen(path);
    const size_t nameLength = strlen(name);
    if (pathLength + 1 + nameLength >= (size_t)PATH_SLOT_LEN) return INVALID_HANDLE_VALUE;

    char openPath[PATH_SLOT_LEN];
    memcpy(openPath, path, pathLength);
    openPath[pathLength] = '\\';
    memcpy(openPath + pathLength + 1, name, nameLength + 1);

    return OpenOverlapped(openPath);
}

namespace {

uint32_t Home(int32_t id) { return (uint32_t)id % (uint32_t)OPEN_HANDLE_SLOTS; }
uint32_t After(uint32_t index) { return (index + 1) % (uint32_t)OPEN_HANDLE_SLOTS; }

// The entry that holds `id`, or else the first free entry on its probe
// path; null when neither exists (the id is not held and the table is full).
HeldHandle* EntryFor(int32_t id) {
    uint32_t index = Home(id);
    for (int32_t probes = 0; probes < OPEN_HANDLE_SLOTS; ++probes, index = After(index)) {
        HeldHandle& entry = openHandles[index];
        if (entry.handle == nullptr || entry.id == id) return &entry;
    }
    return nullptr;
}

// Whether `index` lies in the cyclic range (after, upTo].
bool Between(uint32_t after, uint32_t index, uint32_t upTo) {
    return after <= upTo ? after < index && index <= upTo : after < index || index <= upTo;
}

// Frees an entry and closes the gap it leaves: every entry after it on the
// same run whose probe path passes the gap moves back into it.
void Forget(HeldHandle* entry) {
    uint32_t gap = (uint32_t)(entry - openHandles);
    openHandles[gap] = HeldHandle{0, nullptr};
    // The gap is always free, so the walk ends at the latest when it comes
    // round to it in a table that was full.
    for (uint32_t next = After(gap); openHandles[next].handle != nullptr; next = After(next)) {
        if (!Between(gap, Home(openHandles[next].id), next)) {
            openHandles[gap] = openHandles[next];
            openHandles[next] = HeldHandle{0, nullptr};
            gap = next;
        }
    }
}

}  // namespace

int32_t HoldDevice(int32_t id) {
    HeldHandle* entry = EntryFor(id);
    if (entry == nullptr) return -1;
    HANDLE handle = OpenPipe(id, HELD_HANDLE_NAME);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // A handle the entry already holds is replaced without being closed and
    // stays open until the process ends.
    entry->id = id;
    entry->handle = handle;
    return 0;
}

void ReleaseHeldDevice(int32_t id) {
    HeldHandle* entry = EntryFor(id);
    if (entry == nullptr || entry->handle == nullptr) return;
    CloseHandle(entry->handle);
    // The entry forgets the handle, so a second close can never reach a
    // handle value the system has since given to someone else.
    Forget(entry);
}

}  // namespace quelvix
