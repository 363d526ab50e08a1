/*
 * Preloaded under kit_c_test: the process's first pthread_create fails with
 * EAGAIN, as it can on a machine short of threads or memory; every later
 * one goes to the C library's own. The test must report a thread it could
 * not start, not wait for it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
    static int refused;
    if (!__atomic_exchange_n(&refused, 1, __ATOMIC_SEQ_CST)) return EAGAIN;
    Create next = (Create)dlsym(RTLD_NEXT, "pthread_create");
    return next(thread, attributes, body, argument);
}
