// What every function of the kit's C interface (quelvix_kit.h) shares: its
// result and message, the check of a named device, and the copy of a list
// into the caller's memory with the "ask with size 0" rule.
#pragma once

#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "quelvix_kit.h"

namespace kit {

// Records the reason of a failure for qvkit_last_error and gives `status`.
// `function` is the kit function's name, which starts the message.
int32_t Fail(int32_t status, const char* function, const std::string& reason);

// Clears the thread's message: the call succeeds.
int32_t Ok();

// Runs the body of a kit function: the message is cleared first, and what
// the simulator throws (it only runs out of memory) becomes QVKIT_E_MEMORY,
// since no exception may cross the C interface. The body gets the
// function's name for its messages.
template <typename Body>
int32_t Run(const char* function, Body body) {
    Ok();
    try {
        return body(function);
    } catch (const std::bad_alloc&) {
        return Fail(QVKIT_E_MEMORY, function, "out of memory");
    } catch (...) {
        return Fail(QVKIT_E_MEMORY, function, "the simulator could not complete the call");
    }
}

// QVKIT_OK when `path` names a device plugged since the last reset; else
// the failure, with its message.
int32_t CheckPath(const char* function, const char* path);

// Checks that an out pointer is there.
int32_t CheckOut(const char* function, const void* out, const char* what);

// Copies `items` to `out`, which has room for `capacity` of them, by the
// header's rule for lists: *count always gets items.size(); capacity 0 only
// asks; too little room writes nothing and fails with QVKIT_E_TOO_SMALL.
template <typename T>
int32_t CopyList(const char* function, const std::vector<T>& items, T* out, uint32_t capacity, uint32_t* count) {
    if (int32_t status = CheckOut(function, count, "count")) return status;
    if (items.size() > UINT32_MAX) return Fail(QVKIT_E_MEMORY, function, "the list is longer than a count can say");
    *count = (uint32_t)items.size();
    if (capacity == 0) return QVKIT_OK;
    if (int32_t status = CheckOut(function, out, "the list's memory")) return status;
    if (capacity < items.size()) {
        return Fail(QVKIT_E_TOO_SMALL, function,
                    "room for " + std::to_string(capacity) + ", " + std::to_string(items.size()) + " needed");
    }
    if (!items.empty()) memcpy(out, items.data(), items.size() * sizeof(T));
    return QVKIT_OK;
}

// Lines as one text, each ended by '\n', then the NUL.
std::vector<char> Text(const std::vector<std::string>& lines);

}  // namespace kit
