// The handles that Multi_OpenDev holds from one call to a later one.
#pragma once

#include "io/pipe_handles.h"

namespace quelvix {

// The handles that Multi_OpenDev holds, keyed by device id. Ids are not
// bounded, so the table is not indexed by them: it is a fixed table with
// open addressing, an id's entry found by linear probing from the id's
// TableHome, which spreads consecutive and evenly spaced ids alike. An
// entry is free while its handle is null (a held handle never is); closing
// an entry moves the entries probed past it back, so no probe ever stops
// early at a hole. Held handles outlive the devices they were opened on, so
// the table has room for far more ids than the device table has devices.
constexpr unsigned OPEN_HANDLE_BITS = 10;
constexpr int32_t OPEN_HANDLE_SLOTS = 1 << OPEN_HANDLE_BITS;

// The name that Multi_OpenDev opens under the device path.
constexpr char HELD_HANDLE_NAME[] = "0";

// Opens "0" under the device path and keeps the handle in the entry of `id`,
// replacing (without closing) a handle the entry already holds. 0, or -1
// when the table has no entry for the id and no free one (then nothing is
// opened), when the id is unknown, or when the open fails.
int32_t HoldDevice(int32_t id);

// Closes the held handle of `id`, if any, and forgets the entry, so a
// second close closes nothing. Any id is taken, negative ones included; an
// id without a held handle touches nothing.
void ReleaseHeldDevice(int32_t id);

// Entry i: the held handle (null while the entry is free) and the id it is
// held for.
extern HANDLE openHandles[OPEN_HANDLE_SLOTS];
extern int32_t openHandleIds[OPEN_HANDLE_SLOTS];

// The entry where the probe for `id` starts.
uint32_t HeldHandleHome(int32_t id);

}  // namespace quelvix
