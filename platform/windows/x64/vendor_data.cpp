// Vendor block data on 64-bit Windows. The driver reads the block's 32-bit
// `buffer` field as an address zero-extended to 64 bits, as it does for a
// 32-bit process, so the data must lie below 4 GB; a 64-bit process's
// stack and heap usually lie above, where the field's low 32 bits would
// name other memory.
//
// The DLL therefore keeps one 64 KiB region below 4 GB, reserved at the
// first vendor request at the lowest 64 KiB boundary where it can be had,
// and released when the DLL is unloaded. It holds 4096 slots of 16 bytes,
// one for each request under way: a request takes a free slot, copies its
// data in, names the slot in the block, and once the request has ended
// copies the slot back to the caller's memory and frees it. Requests run
// on several threads at once, so the region and the slots are taken with
// interlocked operations, which never wait.
#include <string.h>

#include "quelvix_platform.h"

namespace {

constexpr ULONG_PTR GRANULARITY = 0x10000;        // where VirtualAlloc can place a region
constexpr ULONG_PTR FIELD_LIMIT = 0x100000000ull;  // the first address 32 bits cannot name
constexpr DWORD SLOT_BYTES = 16;                   // room for the largest data, the six payload bytes
constexpr DWORD SLOTS = GRANULARITY / SLOT_BYTES;  // requests that can be under way at once

void* volatile region = nullptr;
volatile LONG slotTaken[SLOTS];

// The region, reserved on first use; null when no 64 KiB below 4 GB is free.
BYTE* Region() {
    void* current = InterlockedCompareExchangePointer(&region, nullptr, nullptr);
    if (current != nullptr) return (BYTE*)current;
    for (ULONG_PTR at = GRANULARITY; at < FIELD_LIMIT; at += GRANULARITY) {
        void* found = VirtualAlloc((void*)at, GRANULARITY, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (found == nullptr) continue;
        if ((ULONG_PTR)found != at) {  // only the asked address is known to fit the field
            VirtualFree(found, 0, MEM_RELEASE);
            continue;
        }
        current = InterlockedCompareExchangePointer(&region, found, nullptr);
        if (current == nullptr) return (BYTE*)found;
        VirtualFree(found, 0, MEM_RELEASE);  // another thread's request reserved one first
        return (BYTE*)current;
    }
    return nullptr;
}

// Gives the region back when the DLL is unloaded, so that loading it again
// and again leaves nothing behind.
struct RegionRelease {
    ~RegionRelease() {
        if (region != nullptr) VirtualFree(region, 0, MEM_RELEASE);
    }
} releaseAtUnload;

}  // namespace

bool PlatformPublishData(void* data, DWORD length, DWORD* address) {
    // Null, or the first 64 KiB, which Windows never maps: named as it is,
    // so that the system refuses the request as it would from 32-bit code,
    // rather than the copy faulting here.
    if ((ULONG_PTR)data < GRANULARITY) {
        *address = (DWORD)(ULONG_PTR)data;
        return true;
    }
    *address = 0;
    BYTE* base = Region();
    if (base == nullptr || length > SLOT_BYTES) return false;
    for (DWORD slot = 0; slot < SLOTS; ++slot) {
        if (slotTaken[slot] == 0 && InterlockedCompareExchange(&slotTaken[slot], 1, 0) == 0) {
            BYTE* place = base + slot * SLOT_BYTES;
            memcpy(place, data, length);
            *address = (DWORD)(ULONG_PTR)place;
            return true;
        }
    }
    return false;  // every slot in use
}

void PlatformWithdrawData(DWORD address, void* data, DWORD length) {
    BYTE* place = (BYTE*)PlatformResolveAddress(address);
    if ((ULONG_PTR)place < GRANULARITY) return;  // named as it was: nothing was copied
    memcpy(data, place, length);
    const DWORD slot = (DWORD)((place - (BYTE*)region) / SLOT_BYTES);
    InterlockedExchange(&slotTaken[slot], 0);
}
