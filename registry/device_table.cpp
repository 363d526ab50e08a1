/*
 * Owns the device table's storage, rebuilds its list and id index, and opens a device by looking
 * its id up in that index.
 */
#include "registry/device_table.h"

#include <string.h>

namespace quelvix {

DeviceNodeList deviceList;
char devicePathTable[DEVICE_SLOTS][PATH_SLOT_LEN];
int32_t deviceCount;
int32_t nextDeviceId;
uint8_t deviceIdIndex[ID_INDEX_ENTRIES];

void ResetDeviceTable() {
    for (int i = 0; i < DEVICE_SLOTS; ++i) {
        DeviceNode& node = deviceList.nodes[i];
        devicePathTable[i][0] = '\0';
        node.slot = i;
        node.id = FREE_ID;
        node.pathLength = 0;
        node.pathHash = 0;
        node.prev = i == 0 ? nullptr : &deviceList.nodes[i - 1];
        node.next = i == DEVICE_SLOTS - 1 ? nullptr : &deviceList.nodes[i + 1];
    }
    deviceList.head = &deviceList.nodes[0];
    // The head is free by now, so this only empties the index.
    IndexDeviceIds();
}

void IndexDeviceIds() {
    memset(deviceIdIndex, 0, sizeof deviceIdIndex);
    // Free nodes follow those in use, so the first one ends the walk.
    for (DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        uint32_t entry = IdIndexHome(node->id);
        while (deviceIdIndex[entry] != 0) entry = TableNext<ID_INDEX_BITS>(entry);
        // Slot 0 is stored as 1, slot 126 as 127; 0 keeps meaning empty.
        deviceIdIndex[entry] = (uint8_t)(node->slot + 1);
    }
}

HANDLE OpenDevice(int32_t id) {
    DeviceNode* node = FindDeviceNode(id);
    // NodePath reads the node's slot, so null must stop here.
    if (node == nullptr) return INVALID_HANDLE_VALUE;
    return OpenOverlapped(NodePath(node));
}

}  // namespace quelvix
