// The device interface class that discovery enumerates.
#include "registry/discovery.h"

namespace quelvix {

// Set by static initialisation, so it holds before any export can be called.
GUID interfaceGuid = DEFAULT_INTERFACE_GUID;

void SetInterfaceGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    interfaceGuid = GuidFromWords(w0, w1, w2, w3);
}

}  // namespace quelvix
