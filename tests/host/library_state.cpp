/*
 * Resets the core's static state for a fresh test and reads the device table from outside.
 * DeviceTableFault walks the node list once and then compares its tallies with the counters;
 * ListedIds walks the same list but trusts its links, so it suits a table that has passed the
 * check.
 */
#include "tests/host/library_state.h"

#include <string.h>

#include "api/library_state.h"

using namespace quelvix;

// The memset only forgets: handles that the tables still hold stay open, so close them first. The
// GUID is set last so that no zeroing can wipe it.
void RestoreLoadState() {
#define QV_ZERO(variable) memset(&variable, 0, sizeof variable);
    QUELVIX_LIBRARY_STATE(QV_ZERO)
#undef QV_ZERO
    interfaceGuid = DEFAULT_INTERFACE_GUID;
}

std::string DeviceTableFault() {
    if (deviceList.head == nullptr) return deviceCount == 0 ? "" : "no head but devices counted";
    int inUse = 0, seen = 0;
    bool freeSeen = false;
    int32_t lastId = -1;
    const DeviceNode* lastInUse = nullptr;
    const DeviceNode* prev = nullptr;
    for (const DeviceNode* node = deviceList.head; node != nullptr; node = node->next) {
        // Counting first ends the walk on a cyclic list, which would otherwise never reach null.
        if (++seen > DEVICE_SLOTS) return "list longer than the pool (cycle)";
        if (node->prev != prev) return "prev link broken at slot " + std::to_string(node->slot);
        if (node != &deviceList.nodes[node->slot]) return "node does not own its slot";
        if (node->id == FREE_ID) {
            freeSeen = true;
            if (NodePath(node)[0] != '\0') return "free node with a path in slot " + std::to_string(node->slot);
        } else {
            if (freeSeen) return "node in use after a free node";
            // Starting from -1 also rejects a negative first id.
            if (node->id <= lastId) return "ids do not strictly ascend";
            lastId = node->id;
            lastInUse = node;
            ++inUse;
        }
        prev = node;
    }
    if (seen != DEVICE_SLOTS) return "not every node is on the list";
    if (inUse != deviceCount) return "deviceCount differs from nodes in use";
    // The count check above guarantees that lastInUse is set here. Ids may have gaps: 0, 2 and 5
    // need nextDeviceId 6.
    if (deviceCount > 0 && lastInUse->id != nextDeviceId - 1) return "last id is not nextDeviceId - 1";
    if (deviceCount == 0 && nextDeviceId != 0) return "empty table with nextDeviceId not 0";
    return "";
}

std::vector<int> ListedIds() {
    std::vector<int> ids;
    for (const DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        ids.push_back(node->id);
    }
    return ids;
}

int NextDeviceId() { return nextDeviceId; }
