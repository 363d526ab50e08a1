/* An application's test as the MSVC toolchain builds it: compiled for the
 * MSVC ABI and linked by an MSVC-compatible linker (clang and lld-link
 * here) against Quelvix.lib and QuelvixTestkit.lib, with no C runtime at
 * all. It attaches the kit to the Quelvix.dll it links, plugs a device and
 * reads from it; its exit code counts the calls that did not give the
 * expected result. */
#include "quelvix.h"
#include "quelvix_kit.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);

void __stdcall QuelvixKitMsvcStart(void) {
    static const char path[] = "\\\\?\\usb#vid_1234&pid_5678#msvc#{77f49320-16ef-11d2-ad51-006097b514dd}";
    int32_t ids[127];
    int32_t count = 0;
    unsigned char data[4] = {0};
    uint32_t left = 0;
    unsigned failures = 0;
    failures += qvkit_abi_version() != QVKIT_ABI_VERSION;
    failures += qvkit_attach(GetModuleHandleA("Quelvix.dll"), QVKIT_SCOPE_EVERYTHING) != QVKIT_OK;
    failures += qvkit_reset() != QVKIT_OK;
    failures += qvkit_plug(path, 0) != QVKIT_OK;
    failures += qvkit_put_pipe_data(path, 3, "msv", 3) != QVKIT_OK;
    failures += Multi_Init(ids, &count) != 0 || count != 1;
    failures += Multi_ReadData(ids[0], 3, data, sizeof data, 1000) != 3 || data[0] != 'm' || data[2] != 'v';
    failures += qvkit_leftovers(0, 0, &left) != QVKIT_OK || left != 1;
    failures += qvkit_put_pipe_data("not plugged", 3, "x", 1) != QVKIT_E_UNKNOWN_PATH;
    failures += qvkit_detach() != QVKIT_OK;
    ExitProcess(failures);
}
