// A platform that scales, for the thread-throughput benchmark: every Win32
// function the core calls, defined so that each call completes at once
// without any lock or shared mutable state (stub_platform.cpp). What the
// benchmark sets up through this header is written before the threads start
// and only read while they run.
#pragma once

#include "quelvix_platform.h"

namespace stub {

// The devices the Setup API lists: "\\?\usb#stub#NNNN" for NNNN = 0000 up to
// n - 1 (at most MAX_DEVICES). Call before any thread uses the platform.
constexpr int MAX_DEVICES = 127;
void SetDevices(int n);
const char* DevicePath(int i);

// Calls of PlatformAllocate made by the calling thread so far.
long ThreadAllocations();

}  // namespace stub
