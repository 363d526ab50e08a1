// Pipe names and pipe handles.
#pragma once

#include <string.h>

#include "io/wire_facts.h"
#include "registry/device_table.h"

namespace quelvix {

// A pipe's name is FormatPipeName's (wire_facts.h).

// Opens the device's interface path, "\" and `name` for overlapped I/O.
// INVALID_HANDLE_VALUE when no device holds `id`, when the joined path does
// not fit PATH_SLOT_LEN with its terminator (it is never cut short), or when
// the open fails. The caller closes the handle before its call returns.
// `nameLength` is the length of `name`, which the caller mostly knows.
// Every transfer and every hold opens a pipe, so the open is inline.
inline HANDLE OpenPipe(int32_t id, const char* name, size_t nameLength) {
    DeviceNode* node = FindDeviceNode(id);
    if (node == nullptr) return INVALID_HANDLE_VALUE;

    const char* path = NodePath(node);
    const size_t pathLength = node->pathLength;
    if (pathLength + 1 + nameLength >= (size_t)PATH_SLOT_LEN) return INVALID_HANDLE_VALUE;

    // The name first: nothing of the join is then needed past the copy of
    // the path.
    char openPath[PATH_SLOT_LEN];
    openPath[pathLength] = '\\';
    memcpy(openPath + pathLength + 1, name, nameLength + 1);
    memcpy(openPath, path, pathLength);

    return OpenOverlapped(openPath);
}
inline HANDLE OpenPipe(int32_t id, const char* name) { return OpenPipe(id, name, strlen(name)); }

}  // namespace quelvix
