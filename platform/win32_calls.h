// The Win32 functions the core calls, each named once.
//
// X(module, result, name, parameters, arguments): the module that exports
// the function (the DLL's import table names it), its result type, its
// name, its parameter list and the argument list that passes those
// parameters on. Every table of these functions is made from this list:
//   - the host declarations (platform/host/win32.h), whose types have the
//     32-bit widths of Windows;
//   - the platform table (platform/win32_table.h), one pointer each, typed
//     by the system's own declarations;
//   - the simulator's entry points (sim/sim_functions.h) and its table of
//     them (sim/win32_functions.h), a platform table;
//   - the host forwarders that make the simulator, or the benchmarks' stub
//     platform, the platform of a host build (sim/host/bindings.cpp, and
//     QUELVIX_WIN32_FORWARDER below);
//   - the import rows that the test kit rewrites in a loaded Quelvix.dll;
//   - the recorder's wrappers (recording/recorder.cpp) and the import slots
//     it rewrites.
// Adding a call is one line here, and its behaviour in the simulator (and
// in bench/scaling/stub_platform.cpp).
//
// GetLastError is not listed: the simulator sets the thread's own last
// error, which the core reads with the system's GetLastError on Windows.
#pragma once

#define QUELVIX_WIN32_CALLS(X)                                                                                 \
    X(SETUPAPI, HDEVINFO, SetupDiGetClassDevsA,                                                                \
      (const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags),                                 \
      (ClassGuid, Enumerator, hwndParent, Flags))                                                              \
    X(SETUPAPI, BOOL, SetupDiEnumDeviceInterfaces,                                                             \
      (HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, const GUID* InterfaceClassGuid,                \
       DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData),                                      \
      (DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex, DeviceInterfaceData))                   \
    X(SETUPAPI, BOOL, SetupDiGetDeviceInterfaceDetailA,                                                        \
      (HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,                                  \
       PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData, DWORD DeviceInterfaceDetailDataSize,      \
       PDWORD RequiredSize, PSP_DEVINFO_DATA DeviceInfoData),                                                  \
      (DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,           \
       RequiredSize, DeviceInfoData))                                                                          \
    X(SETUPAPI, BOOL, SetupDiDestroyDeviceInfoList, (HDEVINFO DeviceInfoSet), (DeviceInfoSet))                 \
    X(KERNEL32, HANDLE, CreateFileA,                                                                           \
      (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,                                            \
       LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,    \
       HANDLE hTemplateFile),                                                                                  \
      (lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,                  \
       dwFlagsAndAttributes, hTemplateFile))                                                                   \
    X(KERNEL32, BOOL, CloseHandle, (HANDLE hObject), (hObject))                                                \
    X(KERNEL32, BOOL, ReadFile,                                                                                \
      (HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,                 \
       LPOVERLAPPED lpOverlapped),                                                                             \
      (hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped))                              \
    X(KERNEL32, BOOL, WriteFile,                                                                               \
      (HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,            \
       LPOVERLAPPED lpOverlapped),                                                                             \
      (hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped))                          \
    X(KERNEL32, BOOL, DeviceIoControl,                                                                         \
      (HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,      \
       DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped),                              \
      (hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesReturned,      \
       lpOverlapped))                                                                                          \
    X(KERNEL32, HANDLE, CreateEventA,                                                                          \
      (LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName),         \
      (lpEventAttributes, bManualReset, bInitialState, lpName))                                                \
    X(KERNEL32, DWORD, WaitForSingleObject, (HANDLE hHandle, DWORD dwMilliseconds), (hHandle, dwMilliseconds)) \
    X(KERNEL32, BOOL, GetOverlappedResult,                                                                     \
      (HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait),               \
      (hFile, lpOverlapped, lpNumberOfBytesTransferred, bWait))                                                \
    X(KERNEL32, BOOL, CancelIo, (HANDLE hFile), (hFile))                                                       \
    X(KERNEL32, void, Sleep, (DWORD dwMilliseconds), (dwMilliseconds))

// Declares a function of the list (in the namespace where it is expanded).
#define QUELVIX_WIN32_DECLARATION(module, result, name, parameters, arguments) result WINAPI name parameters;

// Defines a function of the list under its own name, passing each call on
// to the function of that name in the namespace QUELVIX_WIN32_IMPLEMENTATION,
// which the file that expands it defines first.
#define QUELVIX_WIN32_FORWARDER(module, result, name, parameters, arguments) \
    result WINAPI name parameters { return QUELVIX_WIN32_IMPLEMENTATION::name arguments; }
