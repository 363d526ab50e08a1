// The host runner of the scenario suite: the core is linked in, and a fresh
// library is the core's static state put back to how it is at load.
#include "tests/scenarios/scenario.h"
#include "tests/host/library_state.h"

namespace scenario {

const Exports& StartLibrary() {
    static const Exports exports = {
        Multi_CloseDev, Multi_Init,          Multi_OpenDev,           Multi_ReadData,    Multi_SetGuid,
        Multi_Vender_E2prom, Multi_Vender_FlushBuffer, Multi_Vender_Read, Multi_Vender_ScanOrPrint, Multi_WriteData,
    };
    RestoreLoadState();
    return exports;
}

void StopLibrary() {}

}  // namespace scenario
