/* An application's test in C on the test kit's C interface, built against
 * the installed package: two simulated devices found and read through the
 * ten functions, and nothing left behind. On Windows the kit is attached to
 * the Quelvix.dll the program links. */
#include <stdio.h>
#include <string.h>

#include "quelvix.h"
#include "quelvix_kit.h"

#if defined(_WIN32)
#include <windows.h>
#endif

static const char* const SCANNER = "\\\\?\\usb#vid_1234&pid_5678#scanner#{77f49320-16ef-11d2-ad51-006097b514dd}";
static const char* const PRINTER = "\\\\?\\usb#vid_1234&pid_5678#printer#{77f49320-16ef-11d2-ad51-006097b514dd}";

int main(void) {
    int32_t ids[127];
    int32_t count = 0;
    char data[16] = {0};
    uint32_t left = 0;
#if defined(_WIN32)
    if (qvkit_attach(GetModuleHandleA("Quelvix.dll"), QVKIT_SCOPE_EVERYTHING) != QVKIT_OK) {
        printf("%s\n", qvkit_last_error());
        return 1;
    }
#endif
    if (qvkit_abi_version() != QVKIT_ABI_VERSION || qvkit_reset() != QVKIT_OK ||
        qvkit_plug(SCANNER, NULL) != QVKIT_OK || qvkit_plug(PRINTER, NULL) != QVKIT_OK ||
        qvkit_put_pipe_data(PRINTER, 1, "ready", 5) != QVKIT_OK) {
        printf("the kit refused: %s\n", qvkit_last_error());
        return 1;
    }
    if (Multi_Init(ids, &count) != 0 || count != 2 || Multi_ReadData(ids[1], 1, data, sizeof data, 1000) != 5) {
        printf("the library did not find or read the devices\n");
        return 1;
    }
    if (qvkit_leftovers(NULL, 0, &left) != QVKIT_OK || left != 1) {
        printf("something was left behind\n");
        return 1;
    }
#if defined(_WIN32)
    qvkit_detach();
#endif
    printf("kit: %d simulated devices, the printer sent \"%s\"\n", (int)count, data);
    return 0;
}
