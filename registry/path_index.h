// An index of the device table's paths, for one enumeration pass: each
// interface path the pass finds is looked up by its hash instead of being
// compared with every listed path in turn, so a pass costs time in
// proportion to the number of devices. It lives on the stack of the pass and
// holds slot numbers only: the paths stay in devicePathTable, their hashes
// in the nodes.
#pragma once

#include "registry/device_table.h"

namespace quelvix {

// Open addressing with linear probing, at most half full (DEVICE_SLOTS
// paths in twice as many entries or more).
constexpr uint32_t PATH_INDEX_ENTRIES = 256;
static_assert(PATH_INDEX_ENTRIES >= 2 * DEVICE_SLOTS, "the index stays at most half full");
static_assert((PATH_INDEX_ENTRIES & (PATH_INDEX_ENTRIES - 1)) == 0, "a power of two, for the mask");

struct PathIndex {
    uint8_t entries[PATH_INDEX_ENTRIES];  // slot + 1 of an indexed node; 0 while empty
};

// The hash of a path of `length` characters, which a node keeps with its
// path (DeviceNode::pathHash).
uint32_t PathHash(const char* path, size_t length);

// Indexes every node in use by the hash it keeps, and gives the first free
// node: the one a new device takes (null when every node is in use).
DeviceNode* IndexListedPaths(PathIndex* index);

// Whether a node in the index holds `path` (of `length` characters, with
// the hash `hash`), byte for byte.
bool IndexHolds(const PathIndex* index, const char* path, size_t length, uint32_t hash);

// Adds a node whose path and hash are set.
void AddToIndex(PathIndex* index, const DeviceNode* node);

}  // namespace quelvix
