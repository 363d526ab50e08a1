// Discovery: the interface class, and the refresh that brings the device
// table up to date with the present devices of it.
#pragma once

#include "registry/device_table.h"

namespace quelvix {

// The class that discovery enumerates: DEFAULT_INTERFACE_GUID
// (discovery_rules.h, made from QUELVIX_DEFAULT_CLASS's words of quelvix.h;
// api/discovery_exports.cpp asserts that its text names the same) from
// load on, until Multi_SetGuid changes it.
extern GUID interfaceGuid;

// Stores the four words of Multi_SetGuid as the GUID's 16 bytes (GuidFromWords).
void SetInterfaceGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// Multi_Init: resets the table when it is empty, refreshes it with
// interfaceGuid, and copies the ids in use, ascending, into `ids` and their
// number into `*count`. 0; or -1 when no device is in the table, and then
// neither output is written.
int32_t InitDeviceList(int32_t* ids, int32_t* count);

// The largest id discovery hands out. Ids only grow while devices stay, and
// nextDeviceId must stay one above the newest id, so once this id is given
// out further interfaces are ignored, like those that find the table full,
// until drops bring nextDeviceId back down or the table empties.
constexpr int32_t LAST_DEVICE_ID = INT32_MAX - 1;

// The prune pass (drop listed devices that no longer open), then the
// enumeration pass (add interfaces of `guid` whose paths are new); last,
// when either changed the table, its ids are indexed again (IndexDeviceIds).
void RefreshDeviceList(const GUID* guid);

// Reads one interface's path into `pathOut` (PATH_SLOT_LEN characters), its
// length into `*lengthOut`, and opens it as the probe does (PROBE_ACCESS,
// PROBE_SHARE, PROBE_FLAGS: without overlapped I/O). The caller
// closes the handle. Gives INVALID_HANDLE_VALUE, with `pathOut` untouched, when the detail cannot be
// read, when its size query reports less than the detail record's fixed
// part, when the detail buffer cannot be allocated, when the path does not
// fit PATH_SLOT_LEN with its terminator, or when the open fails. The detail
// buffer is released on every path.
HANDLE ProbeInterface(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData, char* pathOut, size_t* lengthOut);

}  // namespace quelvix
