// The DLL entry routine. It does no work of the library's: all state is
// static and starts zeroed or statically initialised, nothing runs at
// thread attach or detach, and nothing is closed at unload (handles held
// by Multi_OpenDev included). In a `quelvix run`, an unload before the
// process's end (lpReserved null: FreeLibrary) stops the run's recording,
// whose wrappers are in this DLL's import table.
#include "quelvix_platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr && platformRunJoins) PlatformLeaveRun();
    return TRUE;
}
