// A faulty stand-in for the library, linked into a copy of the tool for its
// tests: one device (id 0), whose transfers report more bytes than they
// were asked for. The tool must dump, write and count no more than it
// asked for, and never read past its buffer (which AddressSanitizer would
// report in the host-asan build).
#include <string.h>

#include "quelvix.h"

extern "C" {

int32_t QUELVIX_CALL Multi_CloseDev(int32_t) { return 0; }

int32_t QUELVIX_CALL Multi_Init(int32_t* ids, int32_t* count) {
    ids[0] = 0;
    *count = 1;
    return 0;
}

int32_t QUELVIX_CALL Multi_OpenDev(int32_t) { return 0; }

int32_t QUELVIX_CALL Multi_ReadData(int32_t, int32_t, void* buffer, uint32_t length, uint32_t) {
    memset(buffer, 'A', length);
    return static_cast<int32_t>(length + 4096);
}

int32_t QUELVIX_CALL Multi_SetGuid(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t QUELVIX_CALL Multi_Vender_E2prom(int32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t QUELVIX_CALL Multi_Vender_FlushBuffer(int32_t, int32_t) { return 0; }

int32_t QUELVIX_CALL Multi_Vender_Read(int32_t, uint8_t* out) {
    *out = 0x5A;
    return 0;
}

int32_t QUELVIX_CALL Multi_Vender_ScanOrPrint(int32_t, uint32_t, uint32_t) { return 0; }

int32_t QUELVIX_CALL Multi_WriteData(int32_t, int32_t, const void*, uint32_t length, uint32_t) {
    return static_cast<int32_t>(length + 4096);
}

}  // extern "C"
