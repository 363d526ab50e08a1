// The listed paths, which every interface path that an enumeration pass
// finds is compared with: the nodes in use, and those the pass adds.
//
// A pass that finds the devices in the order the table lists them (the
// Setup API's member order, which also gave them their ids) compares each
// path once, byte for byte, with the node listed at its place: the pass
// keeps the node after the last one it found as the one to compare the
// next path with. Only a path that is not there is looked for among all
// nodes in use: compared with each in turn while they are few, and from
// PATH_INDEX_FROM on looked up in an index of the hashes the nodes keep,
// which makes a lookup cost the same however many are listed.
//
// The index holds slot numbers only (the paths stay in devicePathTable,
// their lengths and hashes in the nodes, each hash worked out when the
// index first takes its node in) and is kept between refreshes: a device
// that a pass adds is indexed at once, a drop makes the index stale, and a
// stale index is built again only when a lookup needs it.
#pragma once

#include <string.h>

#include "registry/device_table.h"

namespace quelvix {

constexpr int32_t PATH_INDEX_FROM = 8;

// Open addressing with linear probing, at most half full (DEVICE_SLOTS
// paths in twice as many entries or more).
constexpr unsigned PATH_INDEX_BITS = 8;
constexpr uint32_t PATH_INDEX_ENTRIES = 1u << PATH_INDEX_BITS;
static_assert(PATH_INDEX_ENTRIES >= 2 * DEVICE_SLOTS, "the index stays at most half full");

// Entry i: slot + 1 of a node in use, 0 while empty. Valid only while
// pathIndexCurrent, and then it indexes exactly the nodes in use.
extern uint8_t pathIndex[PATH_INDEX_ENTRIES];
extern bool pathIndexCurrent;

// The hash of a path of `length` characters, which a node keeps once the
// index has taken it in (DeviceNode::pathHash). Paths of one class share long prefixes and
// suffixes and differ in a few digits, so every byte takes part and moves
// every bit of the result.
uint32_t PathHash(const char* path, size_t length);

// The entry where the probe for a path of hash `hash` starts.
uint32_t PathIndexHome(uint32_t hash);

// Marks the index stale: a node in use has been dropped.
inline void ForgetPathIndex() { pathIndexCurrent = false; }

// One enumeration pass's view of the table.
struct ListedPaths {
    const DeviceNode* expected;  // the node the next path is compared with first
    bool freeFound;              // whether nextFree is known yet: only an addition needs it
    DeviceNode* nextFree;        // the node the next new device takes; null when none is free
};

inline void ListPaths(ListedPaths* listed) {
    listed->expected = deviceList.head;
    listed->freeFound = false;
}

// Whether `node` holds `path` (of `length` characters), byte for byte.
inline bool NodeHolds(const DeviceNode& node, const char* path, size_t length) {
    return node.pathLength == length && memcmp(NodePath(&node), path, length) == 0;
}

// The node in use that holds `path`, or null: compared with each in turn,
// or looked up in the index.
const DeviceNode* FindInUse(const char* path, size_t length);

// Whether a node in use holds `path`: the node expected at this place of
// the pass first, then any.
inline bool IsListed(ListedPaths* listed, const char* path, size_t length) {
    const DeviceNode* node = listed->expected;
    if (node == nullptr || node->id == FREE_ID || !NodeHolds(*node, path, length)) {
        node = FindInUse(path, length);
        if (node == nullptr) return false;
    }
    listed->expected = node->next;
    return true;
}

// The node a new device takes: the first free one, right behind the nodes
// in use; null when every node is in use.
DeviceNode* NextFreeNode(ListedPaths* listed);

// Takes in the node that NextFreeNode gave, now in use with its path and
// length set and its hash not yet worked out (0).
void AddListed(ListedPaths* listed, DeviceNode* node);

}  // namespace quelvix
