#include "pipe_handles.h"

#include <string.h>

namespace quelvix {

HANDLE openHandles[OPEN_HANDLE_SLOTS];

// Writes what "PIPE0%d" (below 10, negative numbers included) or "PIPE%d"
// (10 and above) gives, without the cost of a format interpreter on every
// transfer.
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

    return CreateFileA(openPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

static bool IsHoldable(int32_t id) { return id >= 0 && id < OPEN_HANDLE_SLOTS; }

int32_t HoldDevice(int32_t id) {
    HANDLE handle = OpenPipe(id, HELD_HANDLE_NAME);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (!IsHoldable(id)) {
        CloseHandle(handle);
        return -1;
    }
    // A handle the slot already holds is replaced without being closed and
    // stays open until the process ends: the device stays held, as callers
    // that open twice have always seen.
    openHandles[id] = handle;
    return 0;
}

void ReleaseHeldDevice(int32_t id) {
    if (!IsHoldable(id) || openHandles[id] == nullptr) return;
    CloseHandle(openHandles[id]);
    // The slot forgets the handle, so a second close can never reach a
    // handle value the system has since given to someone else.
    openHandles[id] = nullptr;
}

}  // namespace quelvix
