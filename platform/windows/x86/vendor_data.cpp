// Vendor block data on 32-bit Windows: every address fits the block's
// 32-bit `buffer` field as it is, so the block names the caller's memory
// itself and nothing is copied.
#include "quelvix_platform.h"

bool PlatformPublishData(void* data, DWORD, DWORD* address) {
    *address = (DWORD)(ULONG_PTR)data;
    return true;
}

void PlatformWithdrawData(DWORD, void*, DWORD) {}
