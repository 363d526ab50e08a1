/* The test kit's C header compiled as C, strict and warning-free, with the
 * layout that bindings declare field by field (ctypes.Structure, P/Invoke's
 * StructLayout.Sequential): the same offsets and sizes on every word size
 * and compiler, nothing left to padding the other side might not add. */
#include <stddef.h>

#include "quelvix_kit.h"

/* A negative array size, and so a compile error, where they differ. */
#define SAME_NAMED(line, what, value) typedef char as_declared_##line[(what) == (value) ? 1 : -1]
#define SAME_AT(line, what, value) SAME_NAMED(line, what, value)
#define SAME(what, value) SAME_AT(__LINE__, what, value)

SAME(sizeof(qvkit_guid), 16);

SAME(offsetof(qvkit_outcome, kind), 0);
SAME(offsetof(qvkit_outcome, error), 4);
SAME(offsetof(qvkit_outcome, count), 8);
SAME(offsetof(qvkit_outcome, delay_ms), 16);
SAME(offsetof(qvkit_outcome, data_size), 20);
SAME(offsetof(qvkit_outcome, data), 24);
SAME(sizeof(qvkit_outcome), 32);

SAME(offsetof(qvkit_trace_entry, name), 40);
SAME(offsetof(qvkit_trace_entry, name_length), 40 + QVKIT_NAME_SIZE);
SAME(offsetof(qvkit_trace_entry, wait), 60 + QVKIT_NAME_SIZE);
SAME(offsetof(qvkit_trace_entry, handle), 64 + QVKIT_NAME_SIZE);
SAME(sizeof(qvkit_trace_entry), 392);

SAME(offsetof(qvkit_vendor_block, payload_size), 32);
SAME(offsetof(qvkit_vendor_block, payload), 36);
SAME(sizeof(qvkit_vendor_block), 100);

SAME(offsetof(qvkit_counts, allocations), 16);
SAME(sizeof(qvkit_counts), 40);

/* Each function assigned to a pointer of the type it is documented with:
 * a change of arguments or calling convention is a compile error. */
typedef int32_t(QVKIT_CALL* PathPipeData)(const char*, int32_t, const void*, uint32_t);
typedef int32_t(QVKIT_CALL* PathPipeCopy)(const char*, int32_t, void*, uint32_t, uint32_t*);
typedef int32_t(QVKIT_CALL* TraceCopy)(qvkit_trace_entry*, uint32_t, uint32_t*);
typedef const char*(QVKIT_CALL* Message)(void);
struct KitFunctions {
    PathPipeData put;
    PathPipeCopy read;
    TraceCopy trace;
    Message lastError;
};
const struct KitFunctions kitFunctions = {qvkit_put_pipe_data, qvkit_pipe_data, qvkit_trace, qvkit_last_error};
