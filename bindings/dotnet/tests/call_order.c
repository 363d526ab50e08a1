/* The ten functions of the library, each passed on to the library the
 * process has loaded and numbered when it returns: the tests' process
 * calls the library through this file, so that a test can tell which of
 * two threads' calls returned first from the library itself, inside its
 * turn, and not from when each thread next ran. On Linux it is
 * libQuelvixCallOrder.so, in front of libquelvix.so; on Windows (the
 * consumers' Windows run) QuelvixCallOrder.dll, in front of Quelvix.dll,
 * built with -Wl,--kill-at so that the x86 exports are named as
 * Quelvix.dll's are, without the stdcall suffix. */
#define _GNU_SOURCE
#include <stdint.h>

#ifdef _WIN32
#define QUELVIX_API __declspec(dllexport)
#include <windows.h>
#define ORDER_API __declspec(dllexport)
/* The function of Quelvix.dll, which the process has loaded first. */
static void* lookup(const char* name) { return (void*)GetProcAddress(GetModuleHandleA("Quelvix.dll"), name); }
#else
#include <dlfcn.h>
#define ORDER_API
/* The function of the library loaded after this file. */
static void* lookup(const char* name) { return dlsym(RTLD_NEXT, name); }
#endif

#include "quelvix.h"

/* The number of the last return, over every thread. */
static int64_t returns;
/* The number of this thread's last return; 0 before its first. */
static __thread int64_t last_return;

static void* real(void** slot, const char* name) {
    void* function = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!function) {
        function = lookup(name);
        __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    }
    return function;
}

static int32_t returned(int32_t result) {
    last_return = __atomic_add_fetch(&returns, 1, __ATOMIC_SEQ_CST);
    return result;
}

#define PASS_ON(name, params, args)                                                                   \
    int32_t QUELVIX_CALL name params {                                                                \
        static void* slot;                                                                            \
        int32_t(QUELVIX_CALL * function) params = (int32_t(QUELVIX_CALL*) params)real(&slot, #name); \
        return returned(function args);                                                               \
    }

PASS_ON(Multi_CloseDev, (int32_t id), (id))
PASS_ON(Multi_Init, (int32_t* ids, int32_t* count), (ids, count))
PASS_ON(Multi_OpenDev, (int32_t id), (id))
PASS_ON(Multi_ReadData, (int32_t id, int32_t pipe, void* buffer, uint32_t length, uint32_t timeoutMs),
        (id, pipe, buffer, length, timeoutMs))
PASS_ON(Multi_SetGuid, (uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3), (w0, w1, w2, w3))
PASS_ON(Multi_Vender_E2prom, (int32_t id, uint32_t value8, uint32_t param8, uint32_t value16),
        (id, value8, param8, value16))
PASS_ON(Multi_Vender_FlushBuffer, (int32_t id, int32_t pipe), (id, pipe))
PASS_ON(Multi_Vender_Read, (int32_t id, uint8_t* out), (id, out))
PASS_ON(Multi_Vender_ScanOrPrint, (int32_t id, uint32_t value8, uint32_t value16), (id, value8, value16))
PASS_ON(Multi_WriteData, (int32_t id, int32_t pipe, const void* buffer, uint32_t length, uint32_t timeoutMs),
        (id, pipe, buffer, length, timeoutMs))

/* The number of this thread's last return from the library, 0 for none. */
ORDER_API int64_t qvorder_last_return(void) { return last_return; }

/* A number after every return so far, for a call that ended without
 * reaching the library. */
ORDER_API int64_t qvorder_next(void) { return __atomic_add_fetch(&returns, 1, __ATOMIC_SEQ_CST); }
