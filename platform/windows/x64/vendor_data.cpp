// Vendor block data on 64-bit Windows. The driver reads the block's 32-bit
// `buffer` field as an address zero-extended to 64 bits, as it does for a
// 32-bit process, so the data must lie below 4 GB; a 64-bit process's
// stack and heap usually lie above, where the field's low 32 bits would
// name other memory. Each request therefore gets a page of its own below
// 4 GB, reserved at the lowest free 64 KiB boundary, which holds a copy of
// the data while the request is under way and is released once it has
// ended: requests on several threads never share one, and nothing outlives
// a call.
#include <string.h>

#include "quelvix_platform.h"

namespace {

constexpr ULONG_PTR GRANULARITY = 0x10000;  // where VirtualAlloc can place a region
constexpr ULONG_PTR FIELD_LIMIT = 0x100000000ull;  // the first address 32 bits cannot name

}  // namespace

bool PlatformPublishData(void* data, DWORD length, DWORD* address) {
    // Null, or the first 64 KiB, which Windows never maps: named as it is,
    // so that the system refuses the request as it would from 32-bit code,
    // rather than the copy faulting here.
    if ((ULONG_PTR)data < GRANULARITY) {
        *address = (DWORD)(ULONG_PTR)data;
        return true;
    }
    for (ULONG_PTR at = GRANULARITY; at < FIELD_LIMIT; at += GRANULARITY) {
        void* page = VirtualAlloc((void*)at, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (page == nullptr) continue;
        if ((ULONG_PTR)page != at) {  // only the asked address is known to fit the field
            VirtualFree(page, 0, MEM_RELEASE);
            continue;
        }
        memcpy(page, data, length);
        *address = (DWORD)at;
        return true;
    }
    *address = 0;
    return false;
}

void PlatformWithdrawData(DWORD address, void* data, DWORD length) {
    void* page = PlatformResolveAddress(address);
    if ((ULONG_PTR)page < GRANULARITY) return;  // named as it was: nothing was copied
    memcpy(data, page, length);
    VirtualFree(page, 0, MEM_RELEASE);
}
