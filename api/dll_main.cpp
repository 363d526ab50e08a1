// The DLL entry routine. It does no work: all state is static and starts
// zeroed or statically initialised, nothing runs at thread attach or detach,
// and nothing is closed at unload (handles held by Multi_OpenDev included).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
