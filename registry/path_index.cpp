#include "registry/path_index.h"

#include <string.h>

namespace quelvix {
namespace {

uint32_t Home(uint32_t hash) { return hash & (PATH_INDEX_ENTRIES - 1); }
uint32_t After(uint32_t entry) { return (entry + 1) & (PATH_INDEX_ENTRIES - 1); }

void Index(ListedPaths* listed, const DeviceNode* node) {
    uint32_t entry = Home(node->pathHash);
    while (listed->entries[entry] != 0) entry = After(entry);
    listed->entries[entry] = (uint8_t)(node->slot + 1);
}

}  // namespace

void IndexNodesInUse(ListedPaths* listed) {
    memset(listed->entries, 0, sizeof listed->entries);
    for (DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        Index(listed, node);
    }
    listed->indexed = true;
}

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

bool IndexHolds(const ListedPaths* listed, const char* path, size_t length) {
    const uint32_t hash = PathHash(path, length);
    for (uint32_t entry = Home(hash); listed->entries[entry] != 0; entry = After(entry)) {
        const DeviceNode& node = deviceList.nodes[listed->entries[entry] - 1];
        if (node.pathHash == hash && NodeHolds(node, path, length)) return true;
    }
    return false;
}

DeviceNode* NextFreeNode(ListedPaths* listed) {
    if (!listed->freeFound) {
        DeviceNode* node = deviceList.head;
        while (node != nullptr && node->id != FREE_ID) node = node->next;
        listed->nextFree = node;
        listed->freeFound = true;
    }
    return listed->nextFree;
}

void AddListed(ListedPaths* listed, DeviceNode* node) {
    listed->nextFree = node->next;
    if (listed->indexed) {
        Index(listed, node);
    } else if (deviceCount >= PATH_INDEX_FROM) {
        IndexNodesInUse(listed);
    }
}

}  // namespace quelvix
