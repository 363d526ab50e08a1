// Layouts the core and the driver depend on, checked on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits");
static_assert(sizeof(BOOL) == 4, "BOOL is 32 bits");
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface record as on 32-bit Windows");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "detail record fixed part as on 32-bit Windows");
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4, "path follows cbSize");
