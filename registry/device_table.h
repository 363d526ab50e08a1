// The device table: a fixed pool of nodes linked into one ordered list and
// a path slot per node.
//
// The table keeps these invariants after every step of a refresh:
//   1. the nodes in use form an unbroken run from the head; free nodes follow;
//   2. along that run the ids strictly ascend;
//   3. deviceCount is the number of nodes in use, 0 to DEVICE_SLOTS;
//   4. while deviceCount > 0 the last node in use holds nextDeviceId - 1;
//      while it is 0, nextDeviceId is 0;
//   5. the path slot of a free node is the empty string.
#pragma once

#include "quelvix_platform.h"
#include "registry/discovery_rules.h"
#include "registry/table_home.h"

namespace quelvix {

constexpr int DEVICE_SLOTS = 127;
constexpr int32_t FREE_ID = -1;

struct DeviceNode {
    DeviceNode* prev;
    DeviceNode* next;
    int32_t slot;  // node i always owns path slot i, wherever it stands in the list
    int32_t id;    // FREE_ID while the node is free
    // While the node is in use: the length of the path in its slot, set
    // with the path, and its hash (PathHash), set when the path index first
    // takes the node in (0 until then), so that neither is worked out again
    // for every open and every refresh, and a table that never needs its
    // index hashes no path.
    uint32_t pathLength;
    uint32_t pathHash;
};

struct DeviceNodeList {
    DeviceNode nodes[DEVICE_SLOTS];
    DeviceNode* head;  // null until the first ResetDeviceTable
};

extern DeviceNodeList deviceList;
extern char devicePathTable[DEVICE_SLOTS][PATH_SLOT_LEN];
extern int32_t deviceCount;
extern int32_t nextDeviceId;

// Which node holds which id, so that a lookup costs the same however many
// devices are listed, whatever their ids: the nodes in use, keyed by id
// with open addressing and linear probing from the id's TableHome (entry =
// pool index + 1; 0 while empty). Ids change only in a refresh, which
// indexes them again at its end; before the first one the index is empty,
// like the table.
constexpr unsigned ID_INDEX_BITS = 8;
constexpr uint32_t ID_INDEX_ENTRIES = 1u << ID_INDEX_BITS;
static_assert(ID_INDEX_ENTRIES >= 2 * DEVICE_SLOTS, "the index stays at most half full");
extern uint8_t deviceIdIndex[ID_INDEX_ENTRIES];

// The entry where the probe for `id` starts.
inline uint32_t IdIndexHome(int32_t id) { return TableHome<ID_INDEX_BITS>((uint32_t)id); }

// Indexes the ids of the nodes in use (all of deviceIdIndex anew).
void IndexDeviceIds();

// Puts every node back into pool order, free, with an empty path.
// Only while deviceCount is 0.
void ResetDeviceTable();

// The node in use that holds `id`, or null. FREE_ID never matches: free
// nodes are never indexed. Every call that takes an id looks it up, so the
// lookup is inline.
inline DeviceNode* FindDeviceNode(int32_t id) {
    for (uint32_t entry = IdIndexHome(id); deviceIdIndex[entry] != 0; entry = TableNext<ID_INDEX_BITS>(entry)) {
        DeviceNode* node = &deviceList.nodes[deviceIdIndex[entry] - 1];
        if (node->id == id) return node;
    }
    return nullptr;
}

// The path of a node's slot.
inline char* NodePath(const DeviceNode* node) { return devicePathTable[node->slot]; }

// Opens `path` for overlapped I/O, for reading and writing, shared both
// ways: how every handle that carries a request is opened. Gives
// INVALID_HANDLE_VALUE when the open fails.
inline HANDLE OpenOverlapped(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A handle on the device's interface path opened for overlapped I/O, or
// INVALID_HANDLE_VALUE (also when no device holds `id`, without any open).
// The caller closes it before its own call returns.
HANDLE OpenDevice(int32_t id);

}  // namespace quelvix
