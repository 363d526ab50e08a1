// The contract with the device driver: control codes and the vendor block.
#pragma once

#include "quelvix_platform.h"

namespace quelvix {

// CTL_CODE(type, function, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr DWORD ControlCode(DWORD deviceType, DWORD function) {
    return (deviceType << 16) | (function << 2);
}

constexpr DWORD IOCTL_PIPE_RESET = ControlCode(0x0022, 2);    // on a pipe handle, no data
constexpr DWORD IOCTL_VENDOR_IN = ControlCode(0x8000, 0x803);  // block in, `length` bytes out
constexpr DWORD IOCTL_VENDOR_OUT = ControlCode(0x8000, 0x804); // block in, nothing out
static_assert(IOCTL_PIPE_RESET == 0x00220008, "driver's reset code");
static_assert(IOCTL_VENDOR_IN == 0x8000200C, "driver's vendor-in code");
static_assert(IOCTL_VENDOR_OUT == 0x80002010, "driver's vendor-out code");

constexpr DWORD VREQ_SCAN_OR_PRINT = 0x471;
constexpr DWORD VREQ_READ = 0x472;
constexpr DWORD VREQ_E2PROM = 0x474;
constexpr DWORD VREQ_BUFFER_COUNT = 0x480;

// The whole input of both vendor codes. The data is not in the block: the
// block names it by a 32-bit address in the calling process, which
// PlatformPublishData gives (the data's own on 32-bit Windows, a copy's
// below 4 GB on 64-bit Windows, a token on the Linux host).
struct VendorRequest {
    uint32_t param;
    uint32_t length;
    uint32_t buffer;
    uint32_t request;
};
static_assert(sizeof(VendorRequest) == 16, "the driver reads exactly 16 bytes");

// The six data bytes of ScanOrPrint and E2prom.
struct VendorPayload {
    uint8_t zero[3];
    uint8_t value16[2];  // low byte first, at the odd offset 3
    uint8_t value8;
};
static_assert(sizeof(VendorPayload) == 6, "no padding in the payload");

}  // namespace quelvix
