// The listed paths of one enumeration pass, which every interface path that
// the pass finds is compared with: the nodes in use, and those the pass
// adds. While they are few they are compared in turn; from PATH_INDEX_FROM
// on they are indexed by the hash each node keeps, which costs a little to
// set up but makes a lookup cost the same however many are listed, so that
// a pass grows in proportion to the number of devices. The index lives on
// the stack of the pass and holds slot numbers only: the paths stay in
// devicePathTable, their lengths and hashes in the nodes.
#pragma once

#include <string.h>

#include "registry/device_table.h"

namespace quelvix {

constexpr int32_t PATH_INDEX_FROM = 8;

// Open addressing with linear probing, at most half full (DEVICE_SLOTS
// paths in twice as many entries or more).
constexpr uint32_t PATH_INDEX_ENTRIES = 256;
static_assert(PATH_INDEX_ENTRIES >= 2 * DEVICE_SLOTS, "the index stays at most half full");
static_assert((PATH_INDEX_ENTRIES & (PATH_INDEX_ENTRIES - 1)) == 0, "a power of two, for the mask");

struct ListedPaths {
    bool indexed;
    bool freeFound;        // whether nextFree is known yet: only an addition needs it
    DeviceNode* nextFree;  // the node the next new device takes; null when none is free
    uint8_t entries[PATH_INDEX_ENTRIES];  // while indexed: slot + 1 of a node; 0 while empty
};

// The hash of a path of `length` characters, which a node keeps with its
// path (DeviceNode::pathHash).
uint32_t PathHash(const char* path, size_t length);

// Indexes every node in use by the hash it keeps.
void IndexNodesInUse(ListedPaths* listed);

// Starts the pass's view of the table: indexed when it lists enough devices.
inline void ListPaths(ListedPaths* listed) {
    listed->indexed = false;
    listed->freeFound = false;
    if (deviceCount >= PATH_INDEX_FROM) IndexNodesInUse(listed);
}

// Whether `node` holds `path` (of `length` characters), byte for byte.
inline bool NodeHolds(const DeviceNode& node, const char* path, size_t length) {
    return node.pathLength == length && memcmp(NodePath(&node), path, length) == 0;
}

// Whether a node in use holds `path`: compared with each in turn, or looked
// up in the index.
inline bool ListHolds(const char* path, size_t length) {
    for (DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        if (NodeHolds(*node, path, length)) return true;
    }
    return false;
}
bool IndexHolds(const ListedPaths* listed, const char* path, size_t length);
inline bool IsListed(const ListedPaths* listed, const char* path, size_t length) {
    return listed->indexed ? IndexHolds(listed, path, length) : ListHolds(path, length);
}

// The node a new device takes: the first free one, right behind the nodes
// in use; null when every node is in use.
DeviceNode* NextFreeNode(ListedPaths* listed);

// Takes in the node that NextFreeNode gave, now in use with its path,
// length and hash set.
void AddListed(ListedPaths* listed, DeviceNode* node);

}  // namespace quelvix
