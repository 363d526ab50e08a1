#include "registry/device_table.h"

namespace quelvix {

DeviceNodeList deviceList;
char devicePathTable[DEVICE_SLOTS][PATH_SLOT_LEN];
int32_t deviceCount;
int32_t nextDeviceId;

void ResetDeviceTable() {
    for (int i = 0; i < DEVICE_SLOTS; ++i) {
        DeviceNode& node = deviceList.nodes[i];
        devicePathTable[i][0] = '\0';
        node.slot = i;
        node.id = FREE_ID;
        node.prev = i == 0 ? nullptr : &deviceList.nodes[i - 1];
        node.next = i == DEVICE_SLOTS - 1 ? nullptr : &deviceList.nodes[i + 1];
    }
    deviceList.head = &deviceList.nodes[0];
}

DeviceNode* FindDeviceNode(int32_t id) {
    if (id == FREE_ID || deviceList.head == nullptr) return nullptr;
    // Once the table is set up every node of the pool is on the list, and
    // an id is held by at most one node in use, so a scan of the pool finds
    // the node that a walk of the list would. Before the first reset (no
    // head) the zeroed pool is not read.
    for (DeviceNode& node : deviceList.nodes) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

HANDLE OpenOverlapped(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

HANDLE OpenDevice(int32_t id) {
    DeviceNode* node = FindDeviceNode(id);
    if (node == nullptr) return INVALID_HANDLE_VALUE;
    return OpenOverlapped(NodePath(node));
}

}  // namespace quelvix
