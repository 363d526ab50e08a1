// The four vendor control requests ("Vender" is the exported spelling).
#include "quelvix.h"
#include "api/run_gate.h"
#include "io/vendor_requests.h"

extern "C" int32_t QUELVIX_CALL Multi_Vender_ScanOrPrint(int32_t id, uint32_t value8, uint32_t value16) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::VendorScanOrPrint(id, value8, value16);
}

extern "C" int32_t QUELVIX_CALL Multi_Vender_E2prom(int32_t id, uint32_t value8, uint32_t param8,
                                                    uint32_t value16) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::VendorE2prom(id, value8, param8, value16);
}

extern "C" int32_t QUELVIX_CALL Multi_Vender_Read(int32_t id, uint8_t* out) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::VendorRead(id, out);
}

extern "C" int32_t QUELVIX_CALL Multi_Vender_FlushBuffer(int32_t id, int32_t pipe) {
    if (quelvix::RunRefusesCalls()) return -1;
    return quelvix::VendorFlushBuffer(id, pipe);
}
