// An index of the device table's paths, for one enumeration pass: each
// interface path the pass finds is looked up by its hash instead of being
// compared with every listed path in turn, so a pass costs time in
// proportion to the number of devices. It lives on the stack of the pass and
// holds slot numbers only: the paths stay in devicePathTable.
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

// Indexes the path of every node in use, and gives the first free node:
// the one a new device takes (null when every node is in use).
DeviceNode* IndexListedPaths(PathIndex* index);

// Whether a node in the index holds `path` (of `length` characters), byte
// for byte.
bool IndexHolds(const PathIndex* index, const char* path, size_t length);

// Adds a node whose path is set.
void AddToIndex(PathIndex* index, const DeviceNode* node);

}  // namespace quelvix
