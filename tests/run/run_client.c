/* A program that knows nothing of the test kit: it calls the ten
 * functions of quelvix.h only, linked against the library alone, and is
 * run with a `quelvix run`'s variables set by hand (run_join_test.sh). Each
 * argument is a step:
 *   guid                 Multi_SetGuid of the default class: prints "guid RESULT"
 *   init                 Multi_Init: prints "init RESULT COUNT"
 *   read ID PIPE LENGTH  Multi_ReadData: prints "read RESULT TEXT"
 *   write ID PIPE TEXT   Multi_WriteData: prints "write RESULT"
 *   vendor ID            Multi_Vender_Read: prints "vendor RESULT BYTE"
 *   exit                 ends at once, without exit's handlers (as os._exit)
 *   kill                 is killed outright: SIGKILL, or TerminateProcess on Windows
 * and at the end it returns from main. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#define KILL_OUTRIGHT() TerminateProcess(GetCurrentProcess(), 9)
#else
#define KILL_OUTRIGHT() raise(SIGKILL)
#endif

#include "quelvix.h"

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        const char* step = argv[k];
        if (strcmp(step, "guid") == 0) {
            printf("guid %d\n", Multi_SetGuid(QUELVIX_DEFAULT_CLASS_W0, QUELVIX_DEFAULT_CLASS_W1, QUELVIX_DEFAULT_CLASS_W2,
                                             QUELVIX_DEFAULT_CLASS_W3));
        } else if (strcmp(step, "init") == 0) {
            int32_t ids[QUELVIX_MAX_DEVICES];
            int32_t count = 0;
            const int32_t result = Multi_Init(ids, &count);
            printf("init %d %d\n", result, result == 0 ? count : 0);
        } else if (strcmp(step, "read") == 0 && k + 3 < argc) {
            char buffer[256] = {0};
            uint32_t length = (uint32_t)atoi(argv[k + 3]);
            if (length >= sizeof buffer) length = sizeof buffer - 1;
            const int32_t result = Multi_ReadData(atoi(argv[k + 1]), atoi(argv[k + 2]), buffer, length, 1000);
            for (char* c = buffer; *c != '\0'; ++c) {
                if (*c == '\n') *c = '|';
            }
            printf("read %d %s\n", result, result > 0 ? buffer : "");
            k += 3;
        } else if (strcmp(step, "write") == 0 && k + 3 < argc) {
            const char* text = argv[k + 3];
            printf("write %d\n", Multi_WriteData(atoi(argv[k + 1]), atoi(argv[k + 2]), text, (uint32_t)strlen(text), 1000));
            k += 3;
        } else if (strcmp(step, "vendor") == 0 && k + 1 < argc) {
            uint8_t byte = 0;
            const int32_t result = Multi_Vender_Read(atoi(argv[k + 1]), &byte);
            printf("vendor %d %u\n", result, byte);
            k += 1;
        } else if (strcmp(step, "exit") == 0) {
            fflush(stdout);
            _exit(0);
        } else if (strcmp(step, "kill") == 0) {
            fflush(stdout);
            KILL_OUTRIGHT();
        } else {
            fprintf(stderr, "run_client: unknown step %s\n", step);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
