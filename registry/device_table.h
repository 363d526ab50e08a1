// The device table: a fixed pool of nodes linked into one ordered list, a
// path slot per node, and the interface class that discovery enumerates.
//
// The table keeps these invariants after every step of a refresh:
//   1. the nodes in use form an unbroken run from the head; free nodes follow;
//   2. along that run the ids strictly ascend;
//   3. deviceCount is the number of nodes in use, 0 to DEVICE_SLOTS;
//   4. while deviceCount > 0 the last node in use holds nextDeviceId - 1;
//      while it is 0, nextDeviceId is 0;
//   5. the path slot of a free node is the empty string.
#pragma once

#include "platform.h"

namespace quelvix {

constexpr int DEVICE_SLOTS = 127;
constexpr int PATH_SLOT_LEN = 256;  // characters per path, terminator included
constexpr int32_t FREE_ID = -1;

struct DeviceNode {
    DeviceNode* prev;
    DeviceNode* next;
    int32_t slot;  // node i always owns path slot i, wherever it stands in the list
    int32_t id;    // FREE_ID while the node is free
};

struct DeviceNodeList {
    DeviceNode nodes[DEVICE_SLOTS];
    DeviceNode* head;  // null until the first ResetDeviceTable
};

extern DeviceNodeList DeviceList;
extern char DevicePathTable[DEVICE_SLOTS][PATH_SLOT_LEN];
extern int32_t deviceCount;
extern int32_t nextDeviceId;
extern GUID interfaceGuid;

// Stores the four words of Multi_SetGuid as the GUID's 16 bytes.
void SetInterfaceGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// Puts every node back into pool order, free, with an empty path.
// Only while deviceCount is 0.
void ResetDeviceTable();

// The node in use that holds `id`, or null. FREE_ID never matches.
DeviceNode* FindDeviceNode(int32_t id);

// The path of a node's slot.
inline char* NodePath(const DeviceNode* node) { return DevicePathTable[node->slot]; }

// A handle on the device's interface path opened for overlapped I/O, or
// INVALID_HANDLE_VALUE (also when no device holds `id`, without any open).
// The caller closes it before its own call returns.
HANDLE OpenDevice(int32_t id);

}  // namespace quelvix
