// Where the quelvix tool's results go, and its messages: a destination that
// remembers why a write to it failed, the hex dump, and complaints.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace qvcli {

#if defined(__GNUC__)
#define QVCLI_PRINTF(formatArgument, firstArgument) \
    __attribute__((format(printf, formatArgument, firstArgument)))
#else
#define QVCLI_PRINTF(formatArgument, firstArgument)
#endif

// Standard output or a file of the command's own. Writes stop at the first
// failure, whose errno is kept, so that the command can say what failed and
// why, and need not check each write.
struct Output {
    Output(FILE* stream, const std::string& shownName) : file(stream), name(shownName) {}
    FILE* file;
    std::string name;  // "standard output", or the file's name
    int error = 0;     // errno of the first failed write; 0 while every write succeeded
    std::string done;  // what was done before the output failed, for its message ("wrote 5 of 5 bytes ...")
    std::string lost;  // what a failure loses, for its message ("the 30 bytes read ...")
    bool reported = false;  // the failure has been told
    bool readerGone = false;  // the failure is a pipe whose reader has closed it (error EPIPE)
};

void Write(Output& out, const void* bytes, size_t count);
void Print(Output& out, const char* format, ...) QVCLI_PRINTF(2, 3);

// Flushes the destination (and closes it when `close`, also after a failed
// write): true when all that was written reached it. Otherwise says so on
// `err`, once: "cannot write standard output: No space left on device",
// after what was done ("wrote 5 of 5 bytes to the device, but cannot
// write ...") and before what was lost.
// A reader that closes its pipe early (head -c 10) has taken what it
// wanted of data that the tool had in hand: that is no failure, and goes
// unsaid. After a request that the output reports (`done`), it is one, and
// is said: the script would not learn what was done.
bool Deliver(FILE* err, Output& out, bool close);

// Sixteen bytes a line: offset, hex bytes, and the printable characters.
void HexDump(Output& out, const uint8_t* bytes, size_t count);

// `text` as a JSON string, quotes included: backslashes, quotes and control
// characters escaped, and every byte above 0x7F as the code point of that
// value (\u0080 to \u00ff), so that the result is ASCII whatever the
// system's code page.
std::string JsonString(const std::string& text);

// "quelvix: <message>" on the error stream.
void Complain(FILE* err, const char* format, ...) QVCLI_PRINTF(2, 3);

}  // namespace qvcli
