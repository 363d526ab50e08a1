// The simulator's Win32 functions, under the system's names in namespace
// qvsim::win32 (so they never clash with the real ones on Windows): every
// function of platform/win32_calls.h, and SetEvent for the tests.
#pragma once

#include "platform/win32_calls.h"
#include "quelvix_platform.h"

namespace qvsim {
namespace win32 {

QUELVIX_WIN32_CALLS(QUELVIX_WIN32_DECLARATION)
BOOL WINAPI SetEvent(HANDLE);

}  // namespace win32
}  // namespace qvsim
