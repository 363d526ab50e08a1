/* A program as the MSVC toolchain builds it: compiled for the MSVC ABI and
 * linked by an MSVC-compatible linker (clang and lld-link here) against
 * Quelvix.lib, with no C runtime at all, and run with no device present.
 * Its exit code counts the calls that did not give the expected result. */
#include "quelvix.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall QuelvixMsvcStart(void) {
    int32_t ids[127];
    int32_t count = -7;
    unsigned failures = 0;
    ids[0] = -7;
    failures += Multi_SetGuid(0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u) != 0;
    failures += Multi_Init(ids, &count) != -1 || count != -7 || ids[0] != -7;
    failures += Multi_CloseDev(0) != 0;
    failures += Multi_OpenDev(0) != -1;
    ExitProcess(failures);
}
