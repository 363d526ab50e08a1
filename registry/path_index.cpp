#include "registry/path_index.h"

#include <string.h>

namespace quelvix {
namespace {

// A hash of the whole path, four bytes at a time. Paths of one class share
// long prefixes and suffixes, so every byte takes part; the final fold
// brings the high bits, where the multiplications carry them, down to the
// low bits that pick the entry.
uint32_t PathHash(const char* path, size_t length) {
    uint32_t hash = 2166136261u ^ (uint32_t)length;
    size_t at = 0;
    for (; at + 4 <= length; at += 4) {
        uint32_t word;
        memcpy(&word, path + at, sizeof word);
        hash = (hash ^ word) * 16777619u;
        hash ^= hash >> 15;
    }
    for (; at < length; ++at) hash = (hash ^ (uint8_t)path[at]) * 16777619u;
    return hash ^ (hash >> 16);
}

uint32_t Home(const char* path, size_t length) { return PathHash(path, length) & (PATH_INDEX_ENTRIES - 1); }
uint32_t After(uint32_t entry) { return (entry + 1) & (PATH_INDEX_ENTRIES - 1); }

}  // namespace

DeviceNode* IndexListedPaths(PathIndex* index) {
    memset(index->entries, 0, sizeof index->entries);
    DeviceNode* node = deviceList.head;
    while (node != nullptr && node->id != FREE_ID) {
        AddToIndex(index, node);
        node = node->next;
    }
    return node;
}

bool IndexHolds(const PathIndex* index, const char* path, size_t length) {
    for (uint32_t entry = Home(path, length); index->entries[entry] != 0; entry = After(entry)) {
        if (strcmp(devicePathTable[index->entries[entry] - 1], path) == 0) return true;
    }
    return false;
}

void AddToIndex(PathIndex* index, const DeviceNode* node) {
    const char* path = NodePath(node);
    uint32_t entry = Home(path, strlen(path));
    while (index->entries[entry] != 0) entry = After(entry);
    index->entries[entry] = (uint8_t)(node->slot + 1);
}

}  // namespace quelvix
