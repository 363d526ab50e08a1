// What the quelvix tool prints: help texts, hex dumps and messages.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace qvcli {

// The help of one command ("list", "read", "write", "vendor", "flush"), or
// the overview for any other name. False when the name is no command.
bool PrintHelp(FILE* out, const char* command);

// Sixteen bytes a line: offset, hex bytes, and the printable characters.
void HexDump(FILE* out, const uint8_t* bytes, size_t count);

// "quelvix: <message>" on the error stream.
void Complain(FILE* err, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace qvcli
