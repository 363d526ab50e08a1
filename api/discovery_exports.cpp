// Multi_SetGuid and Multi_Init: choosing the interface class and finding
// the devices of it.
#include "quelvix.h"
#include "registry/discovery.h"

extern "C" int32_t QUELVIX_CALL Multi_SetGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    quelvix::SetInterfaceGuid(w0, w1, w2, w3);
    return 0;
}

extern "C" int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count) {
    return quelvix::InitDeviceList(ids, count);
}
