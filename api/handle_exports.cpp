// Multi_OpenDev and Multi_CloseDev: holding a device open between calls.
#include "quelvix.h"
#include "api/run_gate.h"
#include "io/held_handles.h"

static_assert(quelvix::OPEN_HANDLE_SLOTS == QUELVIX_HELD_HANDLES, "quelvix.h names the held-handle table's size");

extern "C" int32_t QUELVIX_CALL Multi_OpenDev(int32_t id) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::HoldDevice(id);
}

extern "C" int32_t QUELVIX_CALL Multi_CloseDev(int32_t id) {
    if (quelvix::RunRefusesCalls()) return -1;
    quelvix::ReleaseHeldDevice(id);
    return 0;
}
