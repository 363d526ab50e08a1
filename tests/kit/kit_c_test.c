/*
 * The kit's C interface (quelvix_kit.h) driven from C, with every function
 * found by name at run time as ctypes and P/Invoke find them: dlopen/dlsym
 * of libquelvix.so on Linux; on Windows LoadLibrary/GetProcAddress of
 * Quelvix.dll and QuelvixTestkit.dll, then qvkit_attach of the one to the
 * other. The scenario is the same on both.
 *
 *   kit_c_test libquelvix.so
 *   kit_c_test.exe Quelvix.dll QuelvixTestkit.dll
 *
 * Prints one line per failed check and ends with "N passed, N failed".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelvix.h"
#include "quelvix_kit.h"
#include "tests/kit/kit_functions.h"

/* The platform: the libraries, another thread (Start runs body(argument) on
 * it, Join waits for its end; both give 1 when they could), a monotonic
 * clock in milliseconds, and a short pause. */
typedef struct Thread Thread;
typedef void (*ThreadBody)(void* argument);
#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library Open(const char* path) { return LoadLibraryA(path); }
static void* Find(Library library, const char* name) { return (void*)GetProcAddress(library, name); }
struct Thread {
    HANDLE handle;
    ThreadBody body;
    void* argument;
};
static DWORD WINAPI ThreadMain(LPVOID thread) {
    ((Thread*)thread)->body(((Thread*)thread)->argument);
    return 0;
}
static int Start(Thread* thread, ThreadBody body, void* argument) {
    thread->body = body;
    thread->argument = argument;
    thread->handle = CreateThread(NULL, 0, ThreadMain, thread, 0, NULL);
    return thread->handle != NULL;
}
static int Join(Thread* thread) {
    const int ended = WaitForSingleObject(thread->handle, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(thread->handle);
    return ended;
}
static uint64_t NowMs(void) { return GetTickCount64(); }
static void Pause(void) { Sleep(1); }
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
typedef void* Library;
static Library Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(Library library, const char* name) { return dlsym(library, name); }
struct Thread {
    pthread_t id;
    ThreadBody body;
    void* argument;
};
static void* ThreadMain(void* thread) {
    ((Thread*)thread)->body(((Thread*)thread)->argument);
    return NULL;
}
static int Start(Thread* thread, ThreadBody body, void* argument) {
    thread->body = body;
    thread->argument = argument;
    return pthread_create(&thread->id, NULL, ThreadMain, thread) == 0;
}
static int Join(Thread* thread) { return pthread_join(thread->id, NULL) == 0; }
static uint64_t NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}
static void Pause(void) {
    const struct timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, NULL);
}
#endif

/* Every function the test calls, each typed by its declaration: the kit's,
 * as generate.py lists them from quelvix_kit.h (KIT_FUNCTIONS), and the
 * library's ten. */
#define LIBRARY_FUNCTIONS(X)                                                                             \
    X(Multi_CloseDev) X(Multi_Init) X(Multi_OpenDev) X(Multi_ReadData) X(Multi_SetGuid)                  \
    X(Multi_Vender_E2prom) X(Multi_Vender_FlushBuffer) X(Multi_Vender_Read) X(Multi_Vender_ScanOrPrint) \
    X(Multi_WriteData)

#define FIELD(name) __typeof__(&name) name;
static struct {
    KIT_FUNCTIONS(FIELD)
    LIBRARY_FUNCTIONS(FIELD)
} f;
#undef FIELD

static int passed, failed;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (condition) {                                                            \
            ++passed;                                                               \
        } else {                                                                    \
            ++failed;                                                               \
            printf("%s:%d: failed: %s (kit: \"%s\")\n", __FILE__, __LINE__, #condition, \
                   f.qvkit_last_error());                                            \
        }                                                                           \
    } while (0)

/* The status, and the message that goes with it. */
#define CHECK_FAILS(call, status, words)                                  \
    do {                                                                  \
        CHECK((call) == (status));                                        \
        CHECK(strstr(f.qvkit_last_error(), (words)) != NULL);             \
    } while (0)

static const char* const DEVICE[3] = {
    "\\\\?\\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}",
    "\\\\?\\usb#vid_1234&pid_5678#0002#{77f49320-16ef-11d2-ad51-006097b514dd}",
    "\\\\?\\usb#vid_1234&pid_5678#0003#{77f49320-16ef-11d2-ad51-006097b514dd}",
};
static const char* const NEVER_PLUGGED = "\\\\?\\usb#vid_1234&pid_5678#0099#{77f49320-16ef-11d2-ad51-006097b514dd}";

/* The leftovers as text ("" when none), into a buffer of the test's. */
static const char* Leftovers(void) {
    static char text[4096];
    uint32_t count = 0;
    if (f.qvkit_leftovers(NULL, 0, &count) != QVKIT_OK || count > sizeof text) return "(cannot read the leftovers)";
    if (f.qvkit_leftovers(text, sizeof text, &count) != QVKIT_OK) return "(cannot read the leftovers)";
    return text;
}

/* The ids of the last refresh. The library keeps its table for as long as
 * it is loaded, so a device plugged after a reset of the kit may get a new
 * id: the sections below use the ids a refresh gives. */
static int32_t ids[127];

static int32_t Init(int32_t* count) { return f.Multi_Init(ids, count); }

static qvkit_outcome Outcome(int32_t kind) {
    qvkit_outcome o;
    memset(&o, 0, sizeof o);
    o.kind = kind;
    o.count = -1;
    return o;
}

static void Layout(void) {
    /* The same sizes on every word size: what the bindings declare. */
    CHECK(sizeof(qvkit_guid) == 16);
    CHECK(sizeof(qvkit_outcome) == 32);
    CHECK(sizeof(qvkit_trace_entry) == 392);
    CHECK(sizeof(qvkit_vendor_block) == 100);
    CHECK(sizeof(qvkit_counts) == 40);
    CHECK(f.qvkit_abi_version() == QVKIT_ABI_VERSION);
}

static void DevicesAndPipes(void) {
    int32_t count = 0;
    CHECK(f.qvkit_reset() == QVKIT_OK);
    CHECK(strcmp(f.qvkit_last_error(), "") == 0);
    for (int i = 0; i < 3; ++i) CHECK(f.qvkit_plug(DEVICE[i], NULL) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 3);

    /* Data the device sends, by pipe number, read through the library. */
    uint8_t buffer[64] = {0};
    CHECK(f.qvkit_put_pipe_data(DEVICE[1], 2, "scan", 4) == QVKIT_OK);
    CHECK(f.Multi_ReadData(ids[1], 2, buffer, sizeof buffer, 1000) == 4 && memcmp(buffer, "scan", 4) == 0);
    /* Pipe -1 is the library's PIPE0-1, and has its own queue. */
    CHECK(f.qvkit_put_pipe_data(DEVICE[1], -1, "n", 1) == QVKIT_OK);
    CHECK(f.Multi_ReadData(ids[1], 2, buffer, sizeof buffer, 0) == -1);
    CHECK(f.Multi_ReadData(ids[1], -1, buffer, sizeof buffer, 0) == 1 && buffer[0] == 'n');

    /* What the library wrote, asked with size 0 first. */
    CHECK(f.Multi_WriteData(ids[2], 3, "hello", 5, 1000) == 5);
    uint32_t size = 99;
    CHECK(f.qvkit_pipe_data(DEVICE[2], 3, NULL, 0, &size) == QVKIT_OK && size == 5);
    memset(buffer, 0, sizeof buffer);
    CHECK_FAILS(f.qvkit_pipe_data(DEVICE[2], 3, buffer, 4, &size), QVKIT_E_TOO_SMALL, "room for 4, 5 needed");
    CHECK(size == 5 && buffer[0] == 0);
    CHECK(f.qvkit_pipe_data(DEVICE[2], 3, buffer, 5, &size) == QVKIT_OK && memcmp(buffer, "hello", 5) == 0);
    CHECK(f.qvkit_pipe_data(DEVICE[2], 4, buffer, sizeof buffer, &size) == QVKIT_OK && size == 0);

    /* The read answer, and an unplug. */
    uint8_t answer = 0;
    CHECK(f.qvkit_set_read_answer(DEVICE[0], 0xC3) == QVKIT_OK);
    CHECK(f.Multi_Vender_Read(ids[0], &answer) == 0 && answer == 0xC3);
    CHECK(f.qvkit_unplug(DEVICE[0]) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 2);
    /* A path once plugged stays known after its unplug. */
    CHECK(f.qvkit_pipe_data(DEVICE[0], 1, NULL, 0, &size) == QVKIT_OK && size == 0);
    CHECK(strcmp(Leftovers(), "") == 0);

    /* Opens refused twice: the device is not listed until they are spent. */
    CHECK(f.qvkit_plug(DEVICE[0], NULL) == QVKIT_OK);
    CHECK(f.qvkit_refuse_opens(DEVICE[0], 32, 2) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 2);
    CHECK(Init(&count) == 0 && count == 2);
    CHECK(Init(&count) == 0 && count == 3);
}

/* A read of the library that waits on another thread, with a time-out far
 * longer than the test may take: an unplug ends it at once, as a surprise
 * removal does, so it fails well before that time-out. */
#define LONG_TIMEOUT_MS 30000u
#define PROMPTLY_MS 3000u

typedef struct PendingRead {
    int32_t id;
    int32_t result;
    uint64_t tookMs;
} PendingRead;

static void ReadWithALongTimeOut(void* pending) {
    PendingRead* read = (PendingRead*)pending;
    uint8_t buffer[16];
    const uint64_t start = NowMs();
    read->result = f.Multi_ReadData(read->id, 1, buffer, sizeof buffer, LONG_TIMEOUT_MS);
    read->tookMs = NowMs() - start;
}

/* Waits (5 s at most) until `n` requests are in flight. */
static int InFlight(int32_t n) {
    const uint64_t end = NowMs() + 5000;
    qvkit_counts counts;
    while (f.qvkit_counts_now(&counts) == QVKIT_OK && counts.in_flight != n) {
        if (NowMs() > end) return 0;
        Pause();
    }
    return counts.in_flight == n;
}

static void Unplugs(void) {
    for (int withError = 0; withError < 2; ++withError) {
        int32_t count = 0;
        Thread reader;
        PendingRead read = {0, 0, 0};
        f.qvkit_reset();
        f.qvkit_plug(DEVICE[0], NULL);
        CHECK(Init(&count) == 0 && count == 1);
        read.id = ids[0];
        const int started = Start(&reader, ReadWithALongTimeOut, &read);
        CHECK(started);
        if (!started) continue; /* no thread to wait for, or to join */
        CHECK(InFlight(1));
        if (withError) {
            CHECK(f.qvkit_unplug_with_error(DEVICE[0], 31) == QVKIT_OK); /* ERROR_GEN_FAILURE */
        } else {
            CHECK(f.qvkit_unplug(DEVICE[0]) == QVKIT_OK);
        }
        CHECK(Join(&reader));
        CHECK(read.result == -1);
        if (read.tookMs >= PROMPTLY_MS) printf("  the read took %u ms\n", (unsigned)read.tookMs);
        CHECK(read.tookMs < PROMPTLY_MS);
        /* Gone: later requests fail at once, and a refresh drops it. */
        CHECK(f.Multi_WriteData(read.id, 1, "x", 1, LONG_TIMEOUT_MS) == -1);
        CHECK(Init(&count) == -1);
        CHECK(strcmp(Leftovers(), "") == 0);
    }
}

static void Scripts(void) {
    int32_t count = 0;
    uint8_t buffer[16] = {0};
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK(Init(&count) == 0 && count == 1);

    qvkit_outcome pends = Outcome(QVKIT_UNTIL_CANCEL);
    CHECK(f.qvkit_script_pipe(DEVICE[0], 1, &pends) == QVKIT_OK);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 0) == -1);

    qvkit_outcome fails = Outcome(QVKIT_FAILS);
    fails.error = 31; /* ERROR_GEN_FAILURE */
    CHECK(f.qvkit_script_pipe(DEVICE[0], 1, &fails) == QVKIT_OK);
    CHECK(f.Multi_WriteData(ids[0], 1, "x", 1, 1000) == -1);

    /* Every kind that ends after the library's cancel: the read fails at
     * its time-out, and the late bytes are in place when it returns. */
    static const uint8_t late[] = {0xA1, 0xA2};
    static const int32_t lateKinds[] = {QVKIT_PAST_CANCEL, QVKIT_SIGNALS_EARLY, QVKIT_LOSES_EVENT,
                                        QVKIT_SIGNALS_AT_CANCEL};
    for (size_t k = 0; k < sizeof lateKinds / sizeof lateKinds[0]; ++k) {
        qvkit_outcome afterCancel = Outcome(lateKinds[k]);
        afterCancel.delay_ms = 5;
        afterCancel.data = late;
        afterCancel.data_size = sizeof late;
        memset(buffer, 0, sizeof buffer);
        CHECK(f.qvkit_script_pipe(DEVICE[0], 1, &afterCancel) == QVKIT_OK);
        CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 0) == -1);
        CHECK(buffer[0] == 0xA1 && buffer[1] == 0xA2);
        CHECK(strcmp(Leftovers(), "") == 0);
    }

    static const uint8_t sent[] = {'x', 'y', 'z'};
    qvkit_outcome completes = Outcome(QVKIT_COMPLETES);
    completes.data = sent;
    completes.data_size = sizeof sent;
    CHECK(f.qvkit_script_pipe(DEVICE[0], 7, &completes) == QVKIT_OK);
    CHECK(f.Multi_ReadData(ids[0], 7, buffer, sizeof buffer, 0) == 3 && memcmp(buffer, "xyz", 3) == 0);

    static const uint8_t answer[] = {0x3C};
    qvkit_outcome onWait = Outcome(QVKIT_ON_WAIT);
    onWait.count = 1;
    onWait.data = answer;
    onWait.data_size = 1;
    uint8_t read = 0;
    CHECK(f.qvkit_script_control(DEVICE[0], 0x8000200C, &onWait) == QVKIT_OK);
    CHECK(f.Multi_Vender_Read(ids[0], &read) == 0 && read == 0x3C);

    qvkit_outcome after = Outcome(QVKIT_AFTER);
    after.delay_ms = 1;
    after.count = 3;
    CHECK(f.qvkit_script_pipe(DEVICE[0], 5, &after) == QVKIT_OK);
    CHECK(f.Multi_WriteData(ids[0], 5, "abcdef", 6, 1000) == 3);

    uint32_t calls = 0;
    CHECK(f.qvkit_call_count(&calls) == QVKIT_OK && calls > 0);
    CHECK(strcmp(Leftovers(), "") == 0);
}

static void Inspection(void) {
    int32_t count = 0;
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK(Init(&count) == 0);
    CHECK(f.qvkit_clear_trace() == QVKIT_OK);
    CHECK(f.Multi_Vender_ScanOrPrint(ids[0], 0x1FF, 0x12345) == 0);
    CHECK(f.qvkit_put_pipe_data(DEVICE[0], 2, "ab", 2) == QVKIT_OK);
    uint8_t two[64];
    CHECK(f.Multi_ReadData(ids[0], 2, two, sizeof two, 1000) == 2);

    qvkit_vendor_block blocks[4];
    uint32_t n = 0;
    CHECK(f.qvkit_vendor_blocks(NULL, 0, &n) == QVKIT_OK && n == 1);
    CHECK(f.qvkit_vendor_blocks(blocks, 4, &n) == QVKIT_OK && n == 1);
    static const uint8_t sent[] = {0, 0, 0, 0x45, 0x23, 0xFF};
    CHECK(blocks[0].code == 0x80002010 && blocks[0].request == 0x471 && blocks[0].length == 6);
    CHECK(blocks[0].payload_size == 6 && memcmp(blocks[0].payload, sent, 6) == 0);

    static qvkit_trace_entry entries[64];
    CHECK(f.qvkit_trace(NULL, 0, &n) == QVKIT_OK && n > 2 && n <= 64);
    CHECK_FAILS(f.qvkit_trace(entries, 1, &n), QVKIT_E_TOO_SMALL, "needed");
    CHECK(f.qvkit_trace(entries, 64, &n) == QVKIT_OK);
    char pipe[256];
    snprintf(pipe, sizeof pipe, "%s\\PIPE02", DEVICE[0]);
    int opens = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (strcmp(entries[i].function, "CreateFileA") == 0 && strcmp(entries[i].name, pipe) == 0 &&
            entries[i].name_length == strlen(pipe)) {
            ++opens;
        }
    }
    CHECK(opens == 1);
    CHECK(strcmp(entries[0].function, "CreateFileA") == 0 && strcmp(entries[0].name, DEVICE[0]) == 0);

    static char text[8192];
    uint32_t size = 0;
    CHECK(f.qvkit_trace_text(NULL, 0, &size) == QVKIT_OK && size > 1 && size <= sizeof text);
    CHECK(f.qvkit_trace_text(text, sizeof text, &size) == QVKIT_OK && strlen(text) + 1 == size);
    CHECK(strstr(text, "DeviceIoControl 0x80002010\n") != NULL);
    CHECK(strstr(text, "PIPE02 0x40000000\n") != NULL);

    qvkit_counts counts;
    CHECK(f.qvkit_counts_now(&counts) == QVKIT_OK);
    CHECK(counts.open_files == 0 && counts.open_events == 0 && counts.in_flight == 0 && counts.live_bytes == 0);
    CHECK(counts.allocations > 0 && counts.allocations == counts.releases);
    CHECK(f.qvkit_leftovers(NULL, 0, &size) == QVKIT_OK && size == 1);

    /* A handle held across the check shows as a leftover. */
    CHECK(f.Multi_OpenDev(ids[0]) == 0);
    CHECK(strstr(Leftovers(), "1 file handle(s) left open\n") != NULL);
    CHECK(f.Multi_CloseDev(ids[0]) == 0);
    CHECK(strcmp(Leftovers(), "") == 0);
}

/* Every list behind one signature. */
typedef int32_t (*List)(void* out, uint32_t capacity, uint32_t* count);
static int32_t TraceList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_trace((qvkit_trace_entry*)out, capacity, count);
}
static int32_t TraceTextList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_trace_text((char*)out, capacity, count);
}
static int32_t VendorBlockList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_vendor_blocks((qvkit_vendor_block*)out, capacity, count);
}
static int32_t PipeDataList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_pipe_data(DEVICE[0], 3, out, capacity, count);
}
static int32_t LeftoverList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_leftovers((char*)out, capacity, count);
}
static int32_t ViolationList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_violations((char*)out, capacity, count);
}
static int32_t ReplayDifferenceList(void* out, uint32_t capacity, uint32_t* count) {
    return f.qvkit_replay_differences((char*)out, capacity, count);
}

/* Whatever *count held before, a call with too little room gives the count
 * needed in it, fails and writes nothing; one with room enough gives the
 * count too. The library makes no violations and no replay runs, so their
 * texts are "" (a count of 1), for which only the question of capacity 0
 * is smaller. */
static void TooLittleRoom(void) {
    static const struct {
        const char* name;
        List list;
        size_t itemSize;
        int canBeTooSmall;
    } lists[] = {
        {"qvkit_trace", TraceList, sizeof(qvkit_trace_entry), 1},
        {"qvkit_trace_text", TraceTextList, 1, 1},
        {"qvkit_vendor_blocks", VendorBlockList, sizeof(qvkit_vendor_block), 1},
        {"qvkit_pipe_data", PipeDataList, 1, 1},
        {"qvkit_leftovers", LeftoverList, 1, 1},
        {"qvkit_violations", ViolationList, 1, 0},
        {"qvkit_replay_differences", ReplayDifferenceList, 1, 0},
    };
    static const uint32_t SENTINEL = 0xDEADBEEFu;
    static unsigned char room[65536];
    int32_t count = 0;
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.Multi_Vender_ScanOrPrint(ids[0], 1, 2) == 0 && f.Multi_Vender_ScanOrPrint(ids[0], 3, 4) == 0);
    CHECK(f.Multi_WriteData(ids[0], 3, "hello", 5, 1000) == 5);
    CHECK(f.Multi_OpenDev(ids[0]) == 0); /* a leftover */

    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; ++i) {
        uint32_t needed = SENTINEL, n = SENTINEL;
        int untouched = 1;
        CHECK(lists[i].list(NULL, 0, &needed) == QVKIT_OK && needed != SENTINEL);
        CHECK(lists[i].canBeTooSmall ? needed >= 2 : needed == 1);
        CHECK(needed * lists[i].itemSize <= sizeof room);
        if (needed * lists[i].itemSize > sizeof room) continue;
        if (lists[i].canBeTooSmall && needed >= 2) {
            memset(room, 0xEE, sizeof room);
            CHECK_FAILS(lists[i].list(room, needed - 1, &n), QVKIT_E_TOO_SMALL, "needed");
            if (n != needed) printf("  %s: count %u after a call too small, %u needed\n", lists[i].name, (unsigned)n, (unsigned)needed);
            CHECK(n == needed);
            for (size_t b = 0; b < sizeof room; ++b) untouched = untouched && room[b] == 0xEE;
            CHECK(untouched);
        }
        n = SENTINEL;
        CHECK(lists[i].list(room, needed, &n) == QVKIT_OK && n == needed);
    }
    CHECK(f.Multi_CloseDev(ids[0]) == 0);
    CHECK(strcmp(Leftovers(), "") == 0);
}

/* The largest values the kit takes, taken and answered. (One past each is
 * refused: see Mistakes.) */
static void Boundaries(void) {
    int32_t count = 0;
    uint8_t answer = 0, buffer[16];
    qvkit_outcome largest = Outcome(QVKIT_COMPLETES);
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK(Init(&count) == 0 && count == 1);

    CHECK(f.qvkit_set_read_answer(DEVICE[0], 255) == QVKIT_OK);
    CHECK(f.Multi_Vender_Read(ids[0], &answer) == 0 && answer == 0xFF);

    /* A count of 4294967295, which the library bounds by the read's length. */
    largest.count = 4294967295LL;
    CHECK(f.qvkit_script_pipe(DEVICE[0], 1, &largest) == QVKIT_OK);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == (int32_t)sizeof buffer);
    CHECK(strcmp(Leftovers(), "") == 0);
}

static void FaultsInTurn(void) {
    /* Fail each platform call of a refresh of two listed devices in turn,
     * until the refresh makes fewer calls than that: nothing is left behind
     * by any of them. (Closing a handle is counted but never failed.) */
    int32_t count = 0, happened = 0, n;
    uint32_t calls = 0, failures = 0;
    for (n = 1; n < 100; ++n) {
        f.qvkit_reset();
        f.qvkit_plug(DEVICE[0], NULL);
        f.qvkit_plug(DEVICE[1], NULL);
        CHECK(Init(&count) == 0 && count == 2);
        CHECK(f.qvkit_fail_nth_call(n) == QVKIT_OK);
        const int32_t result = Init(&count);
        CHECK(f.qvkit_injected_failure_happened(&happened) == QVKIT_OK);
        CHECK(f.qvkit_call_count(&calls) == QVKIT_OK);
        failures += (uint32_t)happened;
        if (strcmp(Leftovers(), "") != 0) printf("  with call %d failed: %s", n, Leftovers());
        CHECK(strcmp(Leftovers(), "") == 0);
        if (calls < (uint32_t)n) {
            CHECK(!happened && result == 0 && count == 2);
            break;
        }
    }
    CHECK(n > 5 && n < 100 && failures > 3);

    /* A device that arrives while the listing fails is not added. */
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK(Init(&count) == 0 && count == 1);
    f.qvkit_plug(DEVICE[1], NULL);
    const struct {
        int32_t (QVKIT_CALL* fail)(uint32_t index, uint32_t error);
        uint32_t index;
    } faults[] = {{f.qvkit_fail_enum_at, 1}, {f.qvkit_fail_detail_at, 1}, {f.qvkit_fail_enum_from, 1}};
    CHECK(f.qvkit_fail_class_devs(13) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.qvkit_fail_class_devs(0) == QVKIT_OK);
    for (size_t i = 0; i < sizeof faults / sizeof faults[0]; ++i) {
        CHECK(faults[i].fail(faults[i].index, 13) == QVKIT_OK);
        CHECK(Init(&count) == 0 && count == 1);
        CHECK(faults[i].fail(faults[i].index, 0) == QVKIT_OK);
    }
    CHECK(Init(&count) == 0 && count == 2);
    CHECK(strcmp(Leftovers(), "") == 0);
}

static void Mistakes(void) {
    uint8_t byte = 0;
    uint32_t size = 0;
    int32_t count = 0;
    qvkit_outcome completes = Outcome(QVKIT_COMPLETES);
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);

    /* A path never plugged: the data would go where the library never looks. */
    CHECK_FAILS(f.qvkit_put_pipe_data(NEVER_PLUGGED, 1, "x", 1), QVKIT_E_UNKNOWN_PATH, "#0099#");
    CHECK(strstr(f.qvkit_last_error(), "qvkit_put_pipe_data: no device was plugged at") == f.qvkit_last_error());
    CHECK_FAILS(f.qvkit_pipe_data(NEVER_PLUGGED, 1, NULL, 0, &size), QVKIT_E_UNKNOWN_PATH, "qvkit_pipe_data");
    CHECK_FAILS(f.qvkit_script_pipe(NEVER_PLUGGED, 1, &completes), QVKIT_E_UNKNOWN_PATH, "qvkit_script_pipe");
    CHECK_FAILS(f.qvkit_script_control(NEVER_PLUGGED, 0x80002010, &completes), QVKIT_E_UNKNOWN_PATH, "control");
    CHECK_FAILS(f.qvkit_refuse_opens(NEVER_PLUGGED, 5, -1), QVKIT_E_UNKNOWN_PATH, "refuse");
    CHECK_FAILS(f.qvkit_set_read_answer(NEVER_PLUGGED, 1), QVKIT_E_UNKNOWN_PATH, "answer");
    CHECK_FAILS(f.qvkit_unplug(NEVER_PLUGGED), QVKIT_E_UNKNOWN_PATH, "unplug");
    CHECK_FAILS(f.qvkit_unplug_with_error(NEVER_PLUGGED, 31), QVKIT_E_UNKNOWN_PATH, "qvkit_unplug_with_error: no device");
    CHECK_FAILS(f.qvkit_unplug_with_error(DEVICE[0], 0), QVKIT_E_ARGUMENT, "the error is 0");
    /* A prefix or a pipe name of a plugged path is no path either. */
    char pipeName[256];
    snprintf(pipeName, sizeof pipeName, "%s\\PIPE02", DEVICE[0]);
    CHECK_FAILS(f.qvkit_put_pipe_data(pipeName, 1, "x", 1), QVKIT_E_UNKNOWN_PATH, "PIPE02");
    /* Reported as an error, so not once more as a violation. */
    CHECK(strcmp(Leftovers(), "") == 0);
    CHECK(f.qvkit_reset() == QVKIT_OK);
    CHECK_FAILS(f.qvkit_put_pipe_data(DEVICE[0], 1, "x", 1), QVKIT_E_UNKNOWN_PATH, "since the last reset");
    f.qvkit_plug(DEVICE[0], NULL);

    /* Arguments no call can mean. */
    CHECK_FAILS(f.qvkit_plug(NULL, NULL), QVKIT_E_ARGUMENT, "path is null");
    CHECK_FAILS(f.qvkit_put_pipe_data(DEVICE[0], 1, NULL, 3), QVKIT_E_ARGUMENT, "data is null");
    CHECK(f.qvkit_put_pipe_data(DEVICE[0], 1, NULL, 0) == QVKIT_OK);
    CHECK_FAILS(f.qvkit_pipe_data(DEVICE[0], 1, &byte, 1, NULL), QVKIT_E_ARGUMENT, "count is null");
    CHECK_FAILS(f.qvkit_set_read_answer(DEVICE[0], 256), QVKIT_E_ARGUMENT, "256");
    CHECK_FAILS(f.qvkit_refuse_opens(DEVICE[0], 5, -2), QVKIT_E_ARGUMENT, "-2");
    CHECK_FAILS(f.qvkit_fail_nth_call(-1), QVKIT_E_ARGUMENT, "-1");
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, NULL), QVKIT_E_ARGUMENT, "outcome is null");
    qvkit_outcome bad = Outcome(9);
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, &bad), QVKIT_E_ARGUMENT, "kind 9");
    bad = Outcome(-1);
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, &bad), QVKIT_E_ARGUMENT, "kind -1");
    bad = Outcome(QVKIT_FAILS);
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, &bad), QVKIT_E_ARGUMENT, "needs an error");
    bad = Outcome(QVKIT_COMPLETES);
    bad.count = -2;
    CHECK_FAILS(f.qvkit_script_control(DEVICE[0], 0x80002010, &bad), QVKIT_E_ARGUMENT, "count -2");
    bad.count = 4294967296LL;
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, &bad), QVKIT_E_ARGUMENT, "4294967296");
    bad = Outcome(QVKIT_COMPLETES);
    bad.data_size = 4;
    CHECK_FAILS(f.qvkit_script_pipe(DEVICE[0], 1, &bad), QVKIT_E_ARGUMENT, "data is null");
    CHECK_FAILS(f.qvkit_counts_now(NULL), QVKIT_E_ARGUMENT, "counts is null");
    CHECK_FAILS(f.qvkit_trace(NULL, 5, &size), QVKIT_E_ARGUMENT, "null");
    /* None of them scripted anything: the next read is the device's own. */
    CHECK(Init(&count) == 0);
    CHECK(f.Multi_ReadData(ids[0], 1, &byte, 1, 0) == -1);
    CHECK(f.qvkit_reset() == QVKIT_OK && strcmp(f.qvkit_last_error(), "") == 0);
}

/* The message is the calling thread's: a failure on one thread leaves
 * another's success as it was, and the other way round. */
static void FailOnAnotherThread(void* message) {
    f.qvkit_unplug(NEVER_PLUGGED);
    strncpy((char*)message, f.qvkit_last_error(), 255);
}

static void MessagesPerThread(void) {
    char other[256] = "";
    Thread thread;
    f.qvkit_reset();
    CHECK(f.qvkit_fail_nth_call(-5) == QVKIT_E_ARGUMENT);
    const int started = Start(&thread, FailOnAnotherThread, other);
    CHECK(started);
    CHECK(started && Join(&thread));
    CHECK(strstr(other, "qvkit_unplug: no device was plugged at") == other);
    CHECK(strstr(f.qvkit_last_error(), "qvkit_fail_nth_call: nth is -5") == f.qvkit_last_error());
    CHECK(f.qvkit_reset() == QVKIT_OK && strcmp(f.qvkit_last_error(), "") == 0);
}

static int WriteText(const char* path, const char* text) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 0;
    const int written = fputs(text, out) >= 0;
    return fclose(out) == 0 && written;
}

/* Whether the file at `path` holds exactly `text`. */
static int FileIs(const char* path, const char* text) {
    char held[256] = {0};
    FILE* in = fopen(path, "rb");
    if (in == NULL) return 0;
    const size_t got = fread(held, 1, sizeof held - 1, in);
    fclose(in);
    return got == strlen(text) && memcmp(held, text, got) == 0;
}

/* One short run to record: a listing and a read of pipe 1. */
static void RecordedRun(void* module, const char* file, int32_t mode, const char* redaction) {
    int32_t count = 0;
    uint8_t buffer[4];
    f.qvkit_put_pipe_data(DEVICE[0], 1, "abc", 3);
    CHECK(f.qvkit_record_start_with(module, file, mode, redaction) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3);
    CHECK(f.qvkit_record_stop() == QVKIT_OK);
}

/* The modes of a start: NEW never over a file, APPEND adds a run that
 * replays after the first, and a refused start leaves the file as it was. */
static void RecordModes(void* module, const char* file) {
    int32_t count = 0;
    uint8_t buffer[4];
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK_FAILS(f.qvkit_record_start_with(module, file, 3, NULL), QVKIT_E_ARGUMENT, "the mode 3");
    CHECK_FAILS(f.qvkit_record_start_with(module, NULL, QVKIT_RECORD_NEW, NULL), QVKIT_E_ARGUMENT, "null");
    CHECK(WriteText(file, "kept\n"));
    CHECK_FAILS(f.qvkit_record_start_with(module, file, QVKIT_RECORD_NEW, NULL), QVKIT_E_FILE, "the file is there");
    CHECK_FAILS(f.qvkit_record_start_with(module, file, QVKIT_RECORD_APPEND, NULL), QVKIT_E_RECORDING,
                "kit_c_test.qvrec:1: ");
    CHECK(FileIs(file, "kept\n"));
    remove(file);
    RecordedRun(module, file, QVKIT_RECORD_NEW, NULL);
    RecordedRun(module, file, QVKIT_RECORD_APPEND, NULL);
    CHECK(f.qvkit_replay(file, QVKIT_REPLAY_STRICT, 0) == QVKIT_OK);
    for (int run = 0; run < 2; ++run) {
        CHECK(Init(&count) == 0 && count == 1);
        CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3 && memcmp(buffer, "abc", 3) == 0);
    }
    CHECK(strcmp(Leftovers(), "") == 0);
    /* Redacted as it is written: the replay reads as many bytes, zeroed. */
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    CHECK_FAILS(f.qvkit_record_start_with(module, file, QVKIT_RECORD_REPLACE, "pipe:x"), QVKIT_E_ARGUMENT,
                "is no redaction rule");
    RecordedRun(module, file, QVKIT_RECORD_REPLACE, "pipe:1");
    CHECK(f.qvkit_replay(file, QVKIT_REPLAY_STRICT, 0) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3 && memcmp(buffer, "\0\0\0", 3) == 0);
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
}

/* A recording made through the kit and replayed: the reads come back, a
 * write that differs is named by its line, and a malformed recording
 * changes nothing. On Windows the recorder goes into the DLL's import
 * table over the attached kit. */
static void Recordings(void* module) {
    static const char file[] = "kit_c_test.qvrec", bad[] = "kit_c_test_bad.qvrec";
    int32_t count = 0;
    uint8_t buffer[16] = {0};
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[0], NULL);
    f.qvkit_put_pipe_data(DEVICE[0], 1, "abc", 3);
    CHECK_FAILS(f.qvkit_record_stop(), QVKIT_E_STATE, "no recording runs");
    CHECK_FAILS(f.qvkit_record_start(module, "no/such/folder/x.qvrec"), QVKIT_E_FILE, "cannot create no/such/folder/x.qvrec");
    CHECK(f.qvkit_record_start(module, file) == QVKIT_OK);
    CHECK_FAILS(f.qvkit_record_start(module, file), QVKIT_E_STATE, "runs already");
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3);
    CHECK(f.Multi_WriteData(ids[0], 2, "xy", 2, 1000) == 2);
    CHECK(f.qvkit_record_stop() == QVKIT_OK);
    CHECK(f.qvkit_check_recording(file) == QVKIT_OK);

    CHECK_FAILS(f.qvkit_replay(file, 2, 0), QVKIT_E_ARGUMENT, "the mode 2");
    CHECK_FAILS(f.qvkit_replay(file, QVKIT_MATCH_WRITE_BYTES | 1, 0), QVKIT_E_ARGUMENT, "the mode 17");
    CHECK_FAILS(f.qvkit_replay(file, 0x100, 0), QVKIT_E_ARGUMENT, "the mode 256");
    /* Only the write's length compared: a write of other bytes passes. */
    CHECK(f.qvkit_replay(file, QVKIT_MATCH_WRITE_LENGTH | QVKIT_MATCH_READ_LENGTH, 0) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3);
    CHECK(f.Multi_WriteData(ids[0], 2, "xz", 2, 1000) == 2);
    CHECK(strcmp(Leftovers(), "") == 0);
    CHECK_FAILS(f.qvkit_replay(file, QVKIT_REPLAY_STRICT, -1), QVKIT_E_ARGUMENT, "time factor");
    CHECK(f.qvkit_replay(file, QVKIT_REPLAY_STRICT, 0) == QVKIT_OK);
    CHECK(Init(&count) == 0 && count == 1);
    memset(buffer, 0, sizeof buffer);
    CHECK(f.Multi_ReadData(ids[0], 1, buffer, sizeof buffer, 1000) == 3 && memcmp(buffer, "abc", 3) == 0);
    CHECK(f.Multi_WriteData(ids[0], 2, "xz", 2, 1000) == 2);
    CHECK(strstr(Leftovers(), "kit_c_test.qvrec:") == Leftovers());
    CHECK(strstr(Leftovers(), ": recorded a write of 2 bytes 7879 on device 0 pipe 2, came a write of 2 bytes 787a\n") != NULL);

    FILE* out = fopen(bad, "wb");
    CHECK(out != NULL);
    if (out != NULL) {
        fputs("{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x86\",\"system\":\"windows\","
              "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n{\"t\":0,\"event\":\"open\",\"dev\":0,\"error\":0}\n",
              out);
        fclose(out);
    }
    f.qvkit_reset();
    f.qvkit_plug(DEVICE[1], NULL);
    CHECK_FAILS(f.qvkit_check_recording(bad), QVKIT_E_RECORDING, "kit_c_test_bad.qvrec:2: the event names device 0");
    CHECK_FAILS(f.qvkit_replay(bad, QVKIT_REPLAY_STRICT, 0), QVKIT_E_RECORDING, "kit_c_test_bad.qvrec:2: ");
    CHECK_FAILS(f.qvkit_replay("no-such.qvrec", QVKIT_REPLAY_LOOSE, 0), QVKIT_E_FILE, "no-such.qvrec: ");
#if !defined(_WIN32)
    /* The message is whole, however long the file's name: "./" 400 times. */
    {
        static const char reason[] = ":2: the event names device 0, but the listings before it name no device";
        char longer[900] = "";
        for (int k = 0; k < 400; ++k) strcat(longer, "./");
        strcat(longer, bad);
        CHECK_FAILS(f.qvkit_check_recording(longer), QVKIT_E_RECORDING, reason);
        CHECK(strlen(f.qvkit_last_error()) == strlen("qvkit_check_recording: ") + strlen(longer) + strlen(reason));
        CHECK(f.qvkit_reset() == QVKIT_OK && strcmp(f.qvkit_last_error(), "") == 0);
        f.qvkit_plug(DEVICE[1], NULL);
    }
#endif
    /* The run's join refuses what names no run, and joins nothing then
     * (tests/run/ joins runs). */
    CHECK_FAILS(f.qvkit_run_join(module, NULL, "QUELVIX_RUN_DIR=/tmp\n"), QVKIT_E_ARGUMENT, "the name is null or empty");
    CHECK_FAILS(f.qvkit_run_join(module, "", "QUELVIX_RUN_DIR=/tmp\n"), QVKIT_E_ARGUMENT, "the name is null or empty");
    CHECK_FAILS(f.qvkit_run_join(module, "p", NULL), QVKIT_E_ARGUMENT, "the settings are null");
    CHECK_FAILS(f.qvkit_run_join(module, "p", "QUELVIX_RUN_DIRT=/tmp\n"), QVKIT_E_ARGUMENT,
                "\"QUELVIX_RUN_DIRT=/tmp\" sets no variable of a run");
    CHECK_FAILS(f.qvkit_run_join(module, "p", "QUELVIX_RUN_MODE=replay\n"), QVKIT_E_ARGUMENT, "QUELVIX_RUN_DIR is not set");
    /* Nothing of either was applied: the device plugged before is there. */
    CHECK(Init(&count) == 0 && count == 1);
    CHECK(f.qvkit_pipe_data(DEVICE[1], 1, NULL, 0, (uint32_t*)&count) == QVKIT_OK);
    CHECK(strcmp(Leftovers(), "") == 0);
    RecordModes(module, file);
#if defined(_WIN32)
    /* A module that is no Quelvix.dll leaves the file there as it was. */
    CHECK(WriteText(file, "kept\n"));
    CHECK_FAILS(f.qvkit_record_start(GetModuleHandleA("kernel32.dll"), file), QVKIT_E_STATE, "no Quelvix.dll");
    CHECK(FileIs(file, "kept\n"));
    /* The kit goes in first: not attached over a running recording. */
    CHECK(f.qvkit_detach() == QVKIT_OK);
    CHECK(f.qvkit_record_start(module, file) == QVKIT_OK);
    CHECK_FAILS(f.qvkit_attach(module, QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE, "a recording runs");
    CHECK(f.qvkit_record_stop() == QVKIT_OK);
    CHECK(f.qvkit_attach(module, QVKIT_SCOPE_EVERYTHING) == QVKIT_OK);
#endif
    remove(file);
    remove(bad);
    f.qvkit_reset();
}

#if defined(_WIN32)
static int Attach(Library quelvix, Library kit) {
    void* attached = (void*)1;
    /* No module: an address, and a heap block that starts as an image does
     * but whose NT headers would lie far past it. */
    IMAGE_DOS_HEADER* block = (IMAGE_DOS_HEADER*)calloc(1, 4096);
    block->e_magic = IMAGE_DOS_SIGNATURE;
    block->e_lfanew = 0x7FFFFFF0;
    CHECK_FAILS(f.qvkit_attach((void*)0x1234, QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE, "is no loaded module");
    CHECK_FAILS(f.qvkit_attach(block, QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE, "is no loaded module");
    free(block);
    /* Modules that are no Quelvix.dll. */
    CHECK_FAILS(f.qvkit_attach(GetModuleHandleA("kernel32.dll"), QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE,
                "not a Quelvix.dll");
    CHECK_FAILS(f.qvkit_attach(kit, QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE, "not a Quelvix.dll");
    CHECK_FAILS(f.qvkit_attach(quelvix, 2), QVKIT_E_ARGUMENT, "scope 2");
    CHECK(f.qvkit_attached(&attached) == QVKIT_OK && attached == NULL);
    CHECK(f.qvkit_attach(quelvix, QVKIT_SCOPE_EVERYTHING) == QVKIT_OK);
    CHECK_FAILS(f.qvkit_attach(quelvix, QVKIT_SCOPE_EVERYTHING), QVKIT_E_STATE, "attached already");
    CHECK(f.qvkit_attached(&attached) == QVKIT_OK && attached == (void*)quelvix);
    return attached == (void*)quelvix;
}
#endif

#define LOAD(name)                                                     \
    if ((*(void**)&f.name = Find(FROM(#name), #name)) == NULL) {       \
        printf("%s is not exported\n", #name);                         \
        missing = 1;                                                   \
    }

int main(int argc, char** argv) {
    int missing = 0;
#if defined(_WIN32)
    if (argc != 3) return printf("usage: kit_c_test Quelvix.dll QuelvixTestkit.dll\n"), 2;
    Library quelvix = Open(argv[1]), kit = Open(argv[2]);
#else
    if (argc != 2) return printf("usage: kit_c_test libquelvix.so\n"), 2;
    Library quelvix = Open(argv[1]), kit = quelvix;
#endif
    if (quelvix == NULL || kit == NULL) return printf("cannot load the libraries\n"), 1;
#define FROM(name) kit
    KIT_FUNCTIONS(LOAD)
#undef FROM
#define FROM(name) quelvix
    LIBRARY_FUNCTIONS(LOAD)
#undef FROM
    if (missing) return 1;

    Layout();
#if defined(_WIN32)
    if (!Attach(quelvix, kit)) return printf("%d passed, %d failed\n", passed, failed), 1;
#endif
    DevicesAndPipes();
    Unplugs();
    Scripts();
    Inspection();
    TooLittleRoom();
    Boundaries();
    FaultsInTurn();
    Mistakes();
    MessagesPerThread();
#if defined(_WIN32)
    Recordings((void*)quelvix);
    CHECK(f.qvkit_detach() == QVKIT_OK);
#else
    Recordings(NULL);
#endif
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
