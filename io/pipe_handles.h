// Pipe names, pipe handles, and the handles that Multi_OpenDev holds.
#pragma once

#include "registry/device_table.h"

namespace quelvix {

constexpr int PIPE_NAME_LEN = 20;  // the longest name, PIPE0-2147483648, has 16 characters

// The handles that Multi_OpenDev holds, keyed by device id. Ids are not
// bounded, so the table is not indexed by them: it is a fixed table with
// open addressing, an id's entry found by linear probing from the id modulo
// the table size. An entry is free while its handle is null (a held handle
// never is); closing an entry moves the entries probed past it back, so no
// probe ever stops early at a hole. Held handles outlive the devices they
// were opened on, so the table has room for far more ids than the device
// table has devices.
constexpr int32_t OPEN_HANDLE_SLOTS = 1024;

struct HeldHandle {
    int32_t id;
    HANDLE handle;  // null while the entry is free
};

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

// Opens "0" under the device path and keeps the handle in the entry of `id`,
// replacing (without closing) a handle the entry already holds. 0, or -1
// when the table has no entry for the id and no free one (then nothing is
// opened), when the id is unknown, or when the open fails.
int32_t HoldDevice(int32_t id);

// Closes the held handle of `id`, if any, and forgets the entry, so a
// second close closes nothing. Any id is taken, negative ones included; an
// id without a held handle touches nothing.
void ReleaseHeldDevice(int32_t id);

extern HeldHandle openHandles[OPEN_HANDLE_SLOTS];

}  // namespace quelvix
