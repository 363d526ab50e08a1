#include "registry/path_index.h"

#include <string.h>

#include "registry/table_home.h"

namespace quelvix {

uint8_t pathIndex[PATH_INDEX_ENTRIES];
bool pathIndexCurrent;

namespace {

uint32_t After(uint32_t entry) { return TableNext<PATH_INDEX_BITS>(entry); }

void Index(DeviceNode* node) {
    // Hashed once, the first time the index takes the node in (a hash of 0 is merely worked out again).
    if (node->pathHash == 0) node->pathHash = PathHash(NodePath(node), node->pathLength);
    uint32_t entry = PathIndexHome(node->pathHash);
    while (pathIndex[entry] != 0) entry = After(entry);
    pathIndex[entry] = (uint8_t)(node->slot + 1);
}

void IndexNodesInUse() {
    memset(pathIndex, 0, sizeof pathIndex);
    for (DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        Index(node);
    }
    pathIndexCurrent = true;
}

const DeviceNode* FindInList(const char* path, size_t length) {
    for (const DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        if (NodeHolds(*node, path, length)) return node;
    }
    return nullptr;
}

const DeviceNode* FindInIndex(const char* path, size_t length) {
    if (!pathIndexCurrent) IndexNodesInUse();
    const uint32_t hash = PathHash(path, length);
    for (uint32_t entry = PathIndexHome(hash); pathIndex[entry] != 0; entry = After(entry)) {
        const DeviceNode& node = deviceList.nodes[pathIndex[entry] - 1];
        if (node.pathHash == hash && NodeHolds(node, path, length)) return &node;
    }
    return nullptr;
}

// One 64-bit word of the path into the hash: the multiplication carries
// each bit of the word to the bits above it, and folding the high half
// back brings them down to the low bits as well.
uint64_t Mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 32);
}

}  // namespace

uint32_t PathIndexHome(uint32_t hash) { return TableHome<PATH_INDEX_BITS>(hash); }

// Eight bytes at a time, the last eight read again where the length is no
// multiple of eight; a final multiplication between two folds spreads the
// last word's bits as far as the others'.
uint32_t PathHash(const char* path, size_t length) {
    uint64_t hash = 0xCBF29CE484222325ull ^ length;
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        memcpy(&word, path + at, sizeof word);
        hash = Mix(hash, word);
    }
    if (at < length) {
        uint64_t word = 0;
        if (length >= 8) {
            memcpy(&word, path + length - 8, sizeof word);
        } else {
            for (size_t k = 0; k < length; ++k) word = word << 8 | (uint8_t)path[k];
        }
        hash = Mix(hash, word);
    }
    hash = (hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ull;
    return (uint32_t)(hash ^ (hash >> 32));
}

const DeviceNode* FindInUse(const char* path, size_t length) {
    return deviceCount < PATH_INDEX_FROM ? FindInList(path, length) : FindInIndex(path, length);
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
    // The pass was to compare the next path with this node while it was
    // free: the next path belongs after it.
    if (listed->expected == node) listed->expected = node->next;
    if (pathIndexCurrent) Index(node);
}

}  // namespace quelvix
