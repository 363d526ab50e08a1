// The contract with the device driver: its control codes and request codes,
// with the facts of the wire (wire_facts.h).
#pragma once

#include "io/wire_facts.h"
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

// The vendor block and its payload, the pipes' names and the class's text
// are in wire_facts.h.

}  // namespace quelvix
