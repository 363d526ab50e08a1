// The device interface class that discovery enumerates.
#include "registry/discovery.h"

namespace quelvix {

// Set by static initialisation, so it holds before any export can be called.
GUID interfaceGuid = DEFAULT_INTERFACE_GUID;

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
