// Layouts the core and the driver depend on, checked on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits");
static_assert(sizeof(BOOL) == 4, "BOOL is 32 bits");
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
// The Setup API records, whose sizes the calls check in cbSize: 28 and 5
// bytes for 32-bit callers, 32 and 8 for 64-bit ones. The core sets cbSize
// to sizeof of the record, so these are the sizes it passes.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (PLATFORM_SETUP_API_64_BIT ? 32 : 28),
              "interface record as the Setup API sizes it");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (PLATFORM_SETUP_API_64_BIT ? 8 : 5),
              "detail record's fixed part as the Setup API sizes it");
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4, "path follows cbSize");
