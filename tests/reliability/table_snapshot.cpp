#include "table_snapshot.h"

#include <string.h>

#include "../../io/pipe_handles.h"
#include "../../registry/device_table.h"

using namespace quelvix;

namespace {

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size) {
    const uint8_t* p = (const uint8_t*)data;
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace

TableSnapshot TakeTableSnapshot() {
    TableSnapshot snapshot;
    Append(snapshot.bytes, &DeviceList, sizeof DeviceList);
    Append(snapshot.bytes, DevicePathTable, sizeof DevicePathTable);
    Append(snapshot.bytes, &deviceCount, sizeof deviceCount);
    Append(snapshot.bytes, &nextDeviceId, sizeof nextDeviceId);
    Append(snapshot.bytes, &interfaceGuid, sizeof interfaceGuid);
    Append(snapshot.bytes, openHandles, sizeof openHandles);
    return snapshot;
}

std::map<int, std::string> ListedPaths() {
    std::map<int, std::string> paths;
    for (const DeviceNode* node = DeviceList.head; node != nullptr && node->id != FREE_ID; node = node->next) {
        paths[node->id] = NodePath(node);
    }
    return paths;
}
