// The four vendor control requests, each one VendorRequest block sent on a
// fresh device handle with a time-out of 1000 ms. Each gives 0 or -1.
#pragma once

#include "io/driver_interface.h"

namespace quelvix {

// Sends `block` with `code` on a device handle; `output` is null with size 0
// for IOCTL_VENDOR_OUT. The addresses the block names stay valid until the
// request has ended. True exactly when the request succeeded.
bool SendVendorRequest(HANDLE handle, DWORD code, const VendorRequest* block, void* output,
                       DWORD outputSize);

int32_t VendorScanOrPrint(int32_t id, uint32_t value8, uint32_t value16);
int32_t VendorE2prom(int32_t id, uint32_t value8, uint32_t param8, uint32_t value16);
int32_t VendorRead(int32_t id, uint8_t* out);

// Asks how many bytes wait in `pipe` and reads that many away in one read of
// up to 1000 ms. -1 when the count request fails, when the drain buffer
// cannot be allocated, or when the read fails.
int32_t VendorFlushBuffer(int32_t id, int32_t pipe);

}  // namespace quelvix
