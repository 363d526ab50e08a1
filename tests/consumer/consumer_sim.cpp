// An application of Quelvix on Linux, built against the installed package:
// three simulated devices, found by Multi_Init, and a write read back.
#include <stdio.h>
#include <string.h>

#include <string>

#include "quelvix.h"
#include "sim.h"

int main() {
    for (int n = 0; n < 3; ++n) qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#consumer" + std::to_string(n));
    int32_t ids[127];
    int32_t count = 0;
    if (Multi_Init(ids, &count) != 0) {
        printf("Multi_Init found no device\n");
        return 1;
    }
    printf("%d simulated devices: ids", count);
    for (int32_t k = 0; k < count; ++k) printf(" %d", ids[k]);
    printf("\n");

    const char message[] = "ping";
    char back[8] = {};
    if (Multi_WriteData(ids[2], 1, message, 4, 1000) != 4 || Multi_ReadData(ids[2], 1, back, sizeof back, 1000) != 4 ||
        memcmp(back, message, 4) != 0) {
        printf("the write was not read back\n");
        return 1;
    }
    printf("read back: %.4s\n", back);
    return 0;
}
