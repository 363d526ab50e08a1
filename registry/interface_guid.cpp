// The device interface class that discovery enumerates.
#include "device_table.h"

namespace quelvix {

// {77F49320-16EF-11D2-AD51-006097B514DD}, set by static initialisation so it
// holds before any export can be called.
GUID interfaceGuid = {0x77F49320, 0x16EF, 0x11D2, {0xAD, 0x51, 0x00, 0x60, 0x97, 0xB5, 0x14, 0xDD}};

void SetInterfaceGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    // The four words are the GUID's 16 bytes read as little-endian 32-bit
    // words, so Data2 is the low half of w1 and Data3 its high half.
    interfaceGuid.Data1 = w0;
    interfaceGuid.Data2 = (uint16_t)(w1 & 0xFFFF);
    interfaceGuid.Data3 = (uint16_t)(w1 >> 16);
    for (int i = 0; i < 4; ++i) {
        interfaceGuid.Data4[i] = (uint8_t)(w2 >> (8 * i));
        interfaceGuid.Data4[4 + i] = (uint8_t)(w3 >> (8 * i));
    }
}

}  // namespace quelvix
