#include "device_table.h"

namespace quelvix {

DeviceNodeList DeviceList;
char DevicePathTable[DEVICE_SLOTS][PATH_SLOT_LEN];
int32_t deviceCount;
int32_t nextDeviceId;

void ResetDeviceTable() {
    for (int i = 0; i < DEVICE_SLOTS; ++i) {
        DeviceNode& node = DeviceList.nodes[i];
        DevicePathTable[i][0] = '\0';
        node.slot = i;
        node.id = FREE_ID;
        node.prev = i == 0 ? nullptr : &DeviceList.nodes[i - 1];
        node.next = i == DEVICE_SLOTS - 1 ? nullptr : &DeviceList.nodes[i + 1];
    }
    DeviceList.head = &DeviceList.nodes[0];
}

DeviceNode* FindDeviceNode(int32_t id) {
    if (id == FREE_ID || DeviceList.head == nullptr) return nullptr;
    // Once the table is set up every node of the pool is on the list, and
    // at most one node in use holds an id, so scanning the pool finds the
    // node the list walk would find, without the walk's chain of dependent
    // loads. Before the first reset (no head) the zeroed pool is not read.
    for (DeviceNode& node : DeviceList.nodes) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

HANDLE OpenDevice(int32_t id) {
    DeviceNode* node = FindDeviceNode(id);
    if (node == nullptr) return INVALID_HANDLE_VALUE;
    return CreateFileA(NodePath(node), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace quelvix
