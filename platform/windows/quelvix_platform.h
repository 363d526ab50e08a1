// The platform seam on Windows: the system's own headers, the core's
// allocation pair on the C runtime's heap, and the 32-bit addresses that
// vendor blocks name their data by.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <stdlib.h>

// The core's only heap allocations go through this pair. They call the C
// runtime by name, so the test kit can redirect malloc and free in the
// DLL's import table and count them.
inline void* PlatformAllocate(size_t size) { return malloc(size); }
inline void PlatformRelease(void* block) { free(block); }

// The 32-bit `buffer` field of a vendor block names the request's data by
// its address in the calling process, which the driver reads zero-extended
// to the process's width. PlatformPublishData gives the address that names
// `length` bytes holding the data at `data` while a request is under way,
// and PlatformWithdrawData, once the request has ended, puts what lies
// there back at `data` and frees the address. How is the architecture's
// (x86/vendor_data.cpp: the data's own address; x64/vendor_data.cpp: a
// copy below 4 GB). False when no address can be had; the request is then
// not sent.
bool PlatformPublishData(void* data, DWORD length, DWORD* address);
void PlatformWithdrawData(DWORD address, void* data, DWORD length);
// The memory a published address names, as the driver finds it.
inline void* PlatformResolveAddress(DWORD address) { return (void*)(ULONG_PTR)address; }

// The Setup API sizes its records for the caller's word size; a cbSize of
// another size fails with ERROR_INVALID_USER_BUFFER.
constexpr bool PLATFORM_SETUP_API_64_BIT = sizeof(void*) == 8;

// A process joins a `quelvix run` by its environment, read once at load
// through the C runtime: platformRunJoins is whether it named a run, and
// never changes after load. PlatformJoinRun joins at the first call
// (platform/windows/run_join.cpp: QuelvixTestkit.dll, from the folder of
// this DLL, joins), once for every
// thread, and says whether the library's calls go on (false: each fails,
// and none reaches a device).
extern const bool platformRunJoins;
bool PlatformJoinRun();
// At an unload of the DLL before the process's end (FreeLibrary): a run's
// recording stops, writing the requests under way as unfinished.
void PlatformLeaveRun();

#include "platform/seam_checks.h"
