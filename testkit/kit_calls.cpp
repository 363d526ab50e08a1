// The result and message of the kit's C functions, and the helpers they share.
#include "testkit/kit_calls.h"

#include <stdio.h>
#include <stdlib.h>

#include "sim/sim.h"

namespace kit {
namespace {

// One message per thread, plain storage: the threads that call the kit are
// the application's, and nothing need be destroyed when they end. A message
// that does not fit the thread's own buffer (a recording's long path with
// its line and reason) is on the heap, kept whole until the thread's next
// call of the kit; only the last such message of a thread outlives it.
thread_local char message[512];
thread_local char* longMessage = nullptr;

void ForgetLongMessage() {
    free(longMessage);
    longMessage = nullptr;
}

}  // namespace

int32_t Fail(int32_t status, const char* function, const std::string& reason) {
    const size_t size = strlen(function) + 2 + reason.size() + 1;
    ForgetLongMessage();
    char* text = message;
    if (size > sizeof message) {
        longMessage = (char*)malloc(size);
        if (longMessage != nullptr) text = longMessage;
    }
    snprintf(text, text == message ? sizeof message : size, "%s: %s", function, reason.c_str());
    return status;
}

int32_t Ok() {
    ForgetLongMessage();
    message[0] = '\0';
    return QVKIT_OK;
}

int32_t CheckPath(const char* function, const char* path) {
    if (path == nullptr) return Fail(QVKIT_E_ARGUMENT, function, "the path is null");
    if (!qvsim::Known(path)) {
        return Fail(QVKIT_E_UNKNOWN_PATH, function,
                    "no device was plugged at \"" + std::string(path) + "\" since the last reset");
    }
    return QVKIT_OK;
}

int32_t CheckOut(const char* function, const void* out, const char* what) {
    if (out == nullptr) return Fail(QVKIT_E_ARGUMENT, function, std::string(what) + " is null");
    return QVKIT_OK;
}

std::vector<char> Text(const std::vector<std::string>& lines) {
    std::vector<char> text;
    for (const std::string& line : lines) {
        text.insert(text.end(), line.begin(), line.end());
        text.push_back('\n');
    }
    text.push_back('\0');
    return text;
}

}  // namespace kit

extern "C" {

QVKIT_API uint32_t QVKIT_CALL qvkit_abi_version(void) { return QVKIT_ABI_VERSION; }

QVKIT_API const char* QVKIT_CALL qvkit_last_error(void) {
    return kit::longMessage != nullptr ? kit::longMessage : kit::message;
}

}  // extern "C"
