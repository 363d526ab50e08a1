// The Win32 subset the core calls, declared for a Linux host.
//
// On the host the core runs against the simulator (sim/), which defines every
// function declared here. Widths and record layouts are those of 32-bit
// Windows wherever the core or the driver depends on them: DWORD is 32 bits,
// SP_DEVICE_INTERFACE_DATA is 28 bytes and SP_DEVICE_INTERFACE_DETAIL_DATA_A
// is 5 bytes. Handles stay pointer-sized, as they are on Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32_calls.h"

#define WINAPI
#define CALLBACK
#define __cdecl

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef char CHAR;
typedef uintptr_t ULONG_PTR;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HDEVINFO;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef const char* LPCSTR;
typedef const char* PCSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// The Setup API records keep their 32-bit Windows layout: Reserved is the
// 32-bit ULONG_PTR of that platform, and the detail record is packed to 1.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    uint32_t Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    uint32_t Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

#pragma pack(push, 1)
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;
#pragma pack(pop)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_FLAG_OVERLAPPED 0x40000000u

#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_DEVICEINTERFACE 0x00000010u

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_INCOMPLETE 996u
#define ERROR_IO_PENDING 997u
#define ERROR_NOACCESS 998u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_TIMEOUT 1460u
#define ERROR_INVALID_USER_BUFFER 1784u

#define STATUS_PENDING 0x00000103u

// Whether the request of `record` has ended: its status no longer says
// STATUS_PENDING. Windows defines it as a plain read of the field that the
// system writes when the request ends; here the simulator's driver thread
// writes it, so the read is an acquire load that pairs with that write.
inline bool HasOverlappedIoCompleted(const OVERLAPPED* record) {
    return __atomic_load_n(&record->Internal, __ATOMIC_ACQUIRE) != STATUS_PENDING;
}

// The functions the core calls, as platform/win32_calls.h lists them, and
// the three the simulator uses besides.
extern "C" {
QUELVIX_WIN32_CALLS(QUELVIX_WIN32_DECLARATION)
BOOL WINAPI SetEvent(HANDLE hEvent);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
}
