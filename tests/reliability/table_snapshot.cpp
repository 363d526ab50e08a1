/*
 * Flattens the library's state variables into one byte string that can be compared, and separately
 * reads the device list into a map.
 */
#include "tests/reliability/table_snapshot.h"

#include <string.h>

#include "api/library_state.h"

using namespace quelvix;

namespace {

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size) {
    const uint8_t* p = (const uint8_t*)data;
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace

TableSnapshot TakeTableSnapshot() {
    TableSnapshot snapshot;
// Copies raw object bytes, so a pointer counts by its address, not its target.
#define QV_APPEND(variable) Append(snapshot.bytes, &variable, sizeof variable);
    QUELVIX_LIBRARY_STATE(QV_APPEND)
#undef QV_APPEND
    return snapshot;
}

std::map<int, std::string> ListedPaths() {
    std::map<int, std::string> paths;
    // The first FREE_ID node ends the walk; nodes behind it are not reported.
    for (const DeviceNode* node = deviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        paths[node->id] = NodePath(node);
    }
    return paths;
}
