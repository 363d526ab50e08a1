// Multi_SetGuid and Multi_Init: choosing the interface class and finding
// the devices of it.
#include "../include/quelvix.h"
#include "../registry/discovery.h"

using namespace quelvix;

extern "C" int32_t QUELVIX_CALL Multi_SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    SetInterfaceGuid(w0, w1, w2, w3);
    return 0;
}

// Outputs are written only when at least one device is in the table.
extern "C" int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count) {
    if (deviceCount == 0) ResetDeviceTable();
    RefreshDeviceList(&interfaceGuid);
    if (deviceCount == 0) return -1;

    *count = deviceCount;
    int32_t k = 0;
    for (DeviceNode* node = DeviceList.head; k < deviceCount; node = node->next) ids[k++] = node->id;
    return 0;
}
