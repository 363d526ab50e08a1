/* A program that knows nothing of the test kit: it calls the ten
 * functions of quelvix.h only, linked against the library alone, and is
 * run with a `quelvix run`'s variables set by hand (run_join_test.sh). Each
 * argument is a step:
 *   guid                 Multi_SetGuid of the default class: prints "guid RESULT"
 *   init                 Multi_Init: prints "init RESULT COUNT"
 *   read ID PIPE LENGTH  Multi_ReadData: prints "read RESULT TEXT"
 *   write ID PIPE TEXT   Multi_WriteData: prints "write RESULT"
 *   vendor ID            Multi_Vender_Read: prints "vendor RESULT BYTE"
 *   pending ID PIPE      a read of 64 bytes with a minute's time-out on another
 *                        thread, under way once its wait has begun (the
 *                        simulator's trace, read through the kit's function
 *                        in the loaded library, shows it); it is never awaited
 *   racing N             N threads make their first calls at once (Multi_CloseDev
 *                        of an id never opened, which only looks),
 *                        and are awaited: prints "racing" and each result
 *   exit                 ends at once, without exit's handlers (as os._exit)
 *   kill                 is killed outright: SIGKILL, or TerminateProcess on Windows
 * and at the end it returns from main. */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quelvix.h"
#if defined(_WIN32)
#include <windows.h>
#define KILL_OUTRIGHT() TerminateProcess(GetCurrentProcess(), 9)
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#define KILL_OUTRIGHT() raise(SIGKILL)
#endif

typedef int32_t(QUELVIX_CALL* TraceText)(char* text, uint32_t capacity, uint32_t* count);

static int32_t pendingId, pendingPipe;

#if defined(_WIN32)
static DWORD WINAPI PendingRead(LPVOID unused) {
#else
static void* PendingRead(void* unused) {
#endif
    char buffer[64];
    (void)unused;
    Multi_ReadData(pendingId, pendingPipe, buffer, sizeof buffer, 60000);
    return 0;
}

/* The trace's text, from the kit in the loaded library (QuelvixTestkit.dll
 * beside Quelvix.dll, which the DLL loaded for the run), into `text`. */
static void Trace(char* text, uint32_t capacity) {
#if defined(_WIN32)
    TraceText trace = (TraceText)(void*)GetProcAddress(GetModuleHandleA("QuelvixTestkit.dll"), "qvkit_trace_text");
#else
    TraceText trace = (TraceText)dlsym(RTLD_DEFAULT, "qvkit_trace_text");
#endif
    uint32_t count = 0;
    text[0] = '\0';
    if (trace == NULL || trace(text, capacity, &count) != 0) text[0] = '\0';
}

#if defined(_WIN32)
static DWORD WINAPI Racer(LPVOID result) {
#else
static void* Racer(void* result) {
#endif
    *(int32_t*)result = Multi_CloseDev(1000);
    return 0;
}

static void Race(int threads) {
    int32_t results[16] = {0};
    if (threads > 16) threads = 16;
#if defined(_WIN32)
    HANDLE handles[16];
    for (int k = 0; k < threads; ++k) handles[k] = CreateThread(NULL, 0, Racer, &results[k], 0, NULL);
    WaitForMultipleObjects((DWORD)threads, handles, TRUE, INFINITE);
    for (int k = 0; k < threads; ++k) CloseHandle(handles[k]);
#else
    pthread_t handles[16];
    for (int k = 0; k < threads; ++k) pthread_create(&handles[k], NULL, Racer, &results[k]);
    for (int k = 0; k < threads; ++k) pthread_join(handles[k], NULL);
#endif
    printf("racing");
    for (int k = 0; k < threads; ++k) printf(" %d", results[k]);
    printf("\n");
}

/* Starts the read and returns once it waits: its wait is in the trace. */
static void StartPendingRead(int32_t id, int32_t pipe) {
    static char text[1 << 16];
    pendingId = id;
    pendingPipe = pipe;
#if defined(_WIN32)
    CloseHandle(CreateThread(NULL, 0, PendingRead, NULL, 0, NULL));
#else
    pthread_t thread;
    pthread_create(&thread, NULL, PendingRead, NULL);
    pthread_detach(thread);
#endif
    for (;;) {
        Trace(text, sizeof text);
        const char* read = strstr(text, "ReadFile 64");
        if (read != NULL && strstr(read, "WaitForSingleObject") != NULL) return;
#if defined(_WIN32)
        SwitchToThread();
#else
        sched_yield();
#endif
    }
}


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
        } else if (strcmp(step, "pending") == 0 && k + 2 < argc) {
            StartPendingRead(atoi(argv[k + 1]), atoi(argv[k + 2]));
            printf("pending\n");
            k += 2;
        } else if (strcmp(step, "racing") == 0 && k + 1 < argc) {
            Race(atoi(argv[k + 1]));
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
