#include "registry/path_index.h"

#include <string.h>

namespace quelvix {
namespace {

uint32_t Home(uint32_t hash) { return hash & (PATH_INDEX_ENTRIES - 1); }
uint32_t After(uint32_t entry) { return (entry + 1) & (PATH_INDEX_ENTRIES - 1); }

}  // namespace

// Eight bytes at a time, the last eight read again where the length is no
// multiple of eight. Paths of one class share long prefixes and suffixes,
// so every byte takes part; the final folds bring the high bits, where the
// multiplications carry every byte's part, down to the low bits that pick
// an entry.
uint32_t PathHash(const char* path, size_t length) {
    const uint64_t prime = 0x100000001B3ull;
    uint64_t hash = 0xCBF29CE484222325ull ^ length;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        memcpy(&word, path + at, sizeof word);
        hash = (hash ^ word) * prime;
    }
    if (at < length) {
        uint64_t word = 0;
        if (length >= 8) {
            memcpy(&word, path + length - 8, sizeof word);
        } else {
            for (size_t k = 0; k < length; ++k) word = word << 8 | (uint8_t)path[k];
        }
        hash = (hash ^ word) * prime;
    }
    hash ^= hash >> 32;
    return (uint32_t)(hash ^ (hash >> 16));
}

DeviceNode* IndexListedPaths(PathIndex* index) {
    memset(index->entries, 0, sizeof index->entries);
    DeviceNode* node = deviceList.head;
    while (node != nullptr && node->id != FREE_ID) {
        AddToIndex(index, node);
        node = node->next;
    }
    return node;
}

bool IndexHolds(const PathIndex* index, const char* path, size_t length, uint32_t hash) {
    for (uint32_t entry = Home(hash); index->entries[entry] != 0; entry = After(entry)) {
        const DeviceNode& node = deviceList.nodes[index->entries[entry] - 1];
        if (node.pathHash == hash && node.pathLength == length && memcmp(NodePath(&node), path, length) == 0) {
            return true;
        }
    }
    return false;
}

void AddToIndex(PathIndex* index, const DeviceNode* node) {
    uint32_t entry = Home(node->pathHash);
    while (index->entries[entry] != 0) entry = After(entry);
    index->entries[entry] = (uint8_t)(node->slot + 1);
}

}  // namespace quelvix
