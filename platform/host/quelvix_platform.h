// The platform seam on a Linux host: our own Win32 declarations, the core's
// allocation pair and the address book that names buffers in 32-bit fields.
// The simulator (sim/) supplies the Win32 functions and the allocation pair,
// so it can count every call and make any one of them fail.
#pragma once

#include "platform/host/win32.h"

// The core's only heap allocations go through this pair.
void* PlatformAllocate(size_t size);
void PlatformRelease(void* block);

// A 64-bit address does not fit the 32-bit `buffer` field of a request
// block, so the host build hands out a 32-bit token instead. The token is
// published just before a request is issued and withdrawn once the request
// has ended; the driver (the simulator) turns it back into the address with
// PlatformResolveAddress. Token 0 never names a buffer: a null `data` is
// published as 0, which the driver rejects. The book has a fixed number of
// slots, which bounds the requests naming a buffer under way at once: when
// it is full, publishing fails and the request is not sent. The data stays
// where it is, so withdrawing copies nothing.
constexpr DWORD ADDRESS_BOOK_SLOTS = 4096;
bool PlatformPublishData(void* data, DWORD length, DWORD* address);
void PlatformWithdrawData(DWORD address, void* data, DWORD length);
void* PlatformResolveAddress(DWORD address);

// The Setup API records keep their 32-bit layout on the host (win32.h).
constexpr bool PLATFORM_SETUP_API_64_BIT = false;

// A process joins a `quelvix run` by its environment, read once at load
// through the C runtime: platformRunJoins is whether it named a run, and
// never changes after load. PlatformJoinRun joins at the first call
// (platform/host/run_join.cpp: the kit, linked in, joins), once for every
// thread, and says whether the library's calls go on (false: each fails,
// and none reaches a device).
extern const bool platformRunJoins;
bool PlatformJoinRun();

#include "platform/seam_checks.h"
