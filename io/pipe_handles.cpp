#include "io/pipe_handles.h"

#include <string.h>

namespace quelvix {

// Writes what "PIPE0%d" (below 10, negative numbers included) or "PIPE%d"
// (10 and above) gives. Every transfer makes a name, so the digits are
// written here rather than by the C runtime's formatter.
PipeName FormatPipeName(int32_t pipe) {
    PipeName name;
    const char* prefix = pipe < 10 ? "PIPE0" : "PIPE";
    const size_t prefixLength = strlen(prefix);
    memcpy(name.text, prefix, prefixLength);
    char* out = name.text + prefixLength;
    if (pipe < 0) *out++ = '-';
    // The magnitude as unsigned, so that -2147483648 has one too.
    uint32_t magnitude = pipe < 0 ? 0u - (uint32_t)pipe : (uint32_t)pipe;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    name.length = (size_t)(out - name.text);
    return name;
}

}  // namespace quelvix
