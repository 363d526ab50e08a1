/* A program that drives the devices and starts another program that does
 * too: under `quelvix run` both are recorded, each into a recording of its
 * own, and replayed, each from its own. Only quelvix.h, as station.c.
 *   parent PROGRAM [ARGS...]   reads the first device's greeting, then
 *                              runs PROGRAM, waits for it and exits with
 *                              its exit code (1 when it cannot start) */
#include <stdio.h>

#include "quelvix.h"
#include "tests/run/start_child.h"

int main(int argc, char** argv) {
    int32_t ids[QUELVIX_MAX_DEVICES];
    int32_t count = 0;
    uint8_t greeting[64];
    int32_t got;
    int code;

    if (argc < 2) {
        fprintf(stderr, "usage: parent PROGRAM [ARGS...]\n");
        return 2;
    }
    if (Multi_Init(ids, &count) != 0) {
        printf("parent: no device present\n");
        return 3;
    }
    got = Multi_ReadData(ids[0], 1, greeting, sizeof greeting, 1000);
    if (got < 0) {
        printf("parent: the greeting did not come\n");
        return 1;
    }
    printf("parent: device %d says: %.*s", (int)ids[0], (int)got, (const char*)greeting);
    fflush(stdout);
    code = RunChild(argv + 1);
    printf("parent: %s exited with %d\n", argv[1], code);
    return code;
}
