// On the host the simulator is the platform: the core's calls of the Win32
// functions and of the allocation pair land here, under their own names.
#include "../model.h"
#include "../sim_functions.h"

namespace sim = qvsim::win32;

namespace {
thread_local DWORD lastError = 0;
}

void qvsim::SetError(DWORD error) { lastError = error; }

extern "C" {

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* g, PCSTR e, HWND w, DWORD f) {
    return sim::SetupDiGetClassDevsA(g, e, w, f);
}
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO s, PSP_DEVINFO_DATA d, const GUID* g, DWORD i,
                                        PSP_DEVICE_INTERFACE_DATA data) {
    return sim::SetupDiEnumDeviceInterfaces(s, d, g, i, data);
}
BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO s, PSP_DEVICE_INTERFACE_DATA d,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA info) {
    return sim::SetupDiGetDeviceInterfaceDetailA(s, d, detail, size, required, info);
}
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO s) { return sim::SetupDiDestroyDeviceInfoList(s); }
HANDLE WINAPI CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t) {
    return sim::CreateFileA(n, a, s, sa, c, f, t);
}
BOOL WINAPI CloseHandle(HANDLE h) { return sim::CloseHandle(h); }
BOOL WINAPI ReadFile(HANDLE h, LPVOID b, DWORD n, LPDWORD t, LPOVERLAPPED o) { return sim::ReadFile(h, b, n, t, o); }
BOOL WINAPI WriteFile(HANDLE h, LPCVOID b, DWORD n, LPDWORD t, LPOVERLAPPED o) {
    return sim::WriteFile(h, b, n, t, o);
}
BOOL WINAPI DeviceIoControl(HANDLE h, DWORD c, LPVOID i, DWORD is, LPVOID o, DWORD os, LPDWORD t, LPOVERLAPPED ov) {
    return sim::DeviceIoControl(h, c, i, is, o, os, t, ov);
}
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCSTR n) { return sim::CreateEventA(sa, m, i, n); }
BOOL WINAPI SetEvent(HANDLE h) { return sim::SetEvent(h); }
DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) { return sim::WaitForSingleObject(h, ms); }
BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED o, LPDWORD t, BOOL w) {
    return sim::GetOverlappedResult(h, o, t, w);
}
BOOL WINAPI CancelIo(HANDLE h) { return sim::CancelIo(h); }
void WINAPI Sleep(DWORD ms) { sim::Sleep(ms); }

}  // extern "C"

void* PlatformAllocate(size_t size) { return qvsim::SimMalloc(size); }
void PlatformRelease(void* block) { qvsim::SimFree(block); }
