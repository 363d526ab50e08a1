// Pipe names, pipe handles, and the handles that Multi_OpenDev holds.
#pragma once

#include "../registry/device_table.h"

namespace quelvix {

constexpr int PIPE_NAME_LEN = 20;  // the longest name, PIPE0-2147483648, has 16 characters

// Slots of openHandles, indexed by device id. Ids are not bounded by the
// table size, so this is larger than DEVICE_SLOTS; an id outside it cannot
// be held.
constexpr int32_t OPEN_HANDLE_SLOTS = 1024;

// The name that Multi_OpenDev opens under the device path.
constexpr const char* HELD_HANDLE_NAME = "0";

struct PipeName {
    char text[PIPE_NAME_LEN];
};

// "PIPE0%d" for pipe numbers below 10 (negative ones too), else "PIPE%d".
PipeName FormatPipeName(int32_t pipe);

// Opens the device's interface path, "\" and `name` for overlapped I/O.
// INVALID_HANDLE_VALUE when no device holds `id`, when the joined path does
// not fit PATH_SLOT_LEN with its terminator (it is never cut short), or when
// the open fails. The caller closes the handle before its call returns.
HANDLE OpenPipe(int32_t id, const char* name);

// Opens "0" under the device path and keeps the handle in openHandles[id].
// 0, or -1 when the id is unknown, the open fails or the id is outside
// openHandles (the handle just opened is then closed again).
int32_t HoldDevice(int32_t id);

// Closes the held handle of `id`, if any, and empties its slot. An id
// outside openHandles, or a slot already empty, closes nothing.
void ReleaseHeldDevice(int32_t id);

extern HANDLE openHandles[OPEN_HANDLE_SLOTS];

}  // namespace quelvix
