// Destinations that keep the reason of a failed write, the hex dump and
// the tool's messages.
#include "cli/output.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "cli/build_variant.h"

namespace qvcli {

namespace {

// Keeps why a call on the destination failed, right after it.
void Failed(Output& out) {
    // Write and Deliver clear errno before their calls, so 0 here means the failed call gave no
    // reason. EIO stands in, because an `error` of 0 would count as success.
    int error = errno != 0 ? errno : EIO;
    // This has to run before any other system call: the Windows ReaderHasGone reads GetLastError
    // as well as `error`. There a closed pipe can arrive as EINVAL, so the code is set to EPIPE.
    if (ReaderHasGone(out.file, error)) {
        error = EPIPE;
        out.readerGone = true;
    }
    out.error = error;
}

}  // namespace

void Write(Output& out, const void* bytes, size_t count) {
    if (out.error != 0 || count == 0) return;
    // Clears a value left by an earlier call, which Failed would otherwise keep as the reason.
    errno = 0;
    if (fwrite(bytes, 1, count, out.file) != count) Failed(out);
}

void Print(Output& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf gives the length the whole text would have, not what fitted. A text of 600
    // characters is cut to the 511 in `line`; a negative result, a format error, writes nothing.
    if (length > 0) Write(out, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

bool Deliver(FILE* err, Output& out, bool close) {
    if (out.file == nullptr) return out.error == 0;
    errno = 0;
    // Buffered bytes may meet a full disk only here. An earlier error is kept, since it is the
    // first cause.
    if (fflush(out.file) != 0 && out.error == 0) Failed(out);
    // A write that failed before the flush leaves the stream's error set.
    if (ferror(out.file) && out.error == 0) out.error = EIO;
    if (close) {
        errno = 0;
        if (fclose(out.file) != 0 && out.error == 0) Failed(out);
        // A later Deliver then returns at the top and does not touch the closed stream.
        out.file = nullptr;
    }
    if (out.error == 0) return true;
    if (out.readerGone && out.done.empty()) return true;
    if (out.reported) return false;
    out.reported = true;
    Complain(err, "%scannot write %s: %s%s", out.done.empty() ? "" : (out.done + ", but ").c_str(),
             out.name.c_str(), strerror(out.error), out.lost.empty() ? "" : ("; " + out.lost).c_str());
    return false;
}

void HexDump(Output& out, const uint8_t* bytes, size_t count) {
    for (size_t line = 0; line < count && out.error == 0; line += 16) {
        char text[96];
        // A line with an eight-digit offset takes 9 + 48 + 1 + 3 + 16 + 2 = 79 bytes, so the
        // unchecked single-character stores below stay inside `text`.
        int at = snprintf(text, sizeof text, "%08lx ", static_cast<unsigned long>(line));
        // Runs to sixteen even on a short last line, so that the text column stays aligned: of 20
        // bytes, the second line shows 4 and pads 12.
        for (size_t k = line; k < line + 16; ++k) {
            if (k < count) at += snprintf(text + at, sizeof text - at, " %02x", bytes[k]);
            else at += snprintf(text + at, sizeof text - at, "   ");
            if (k == line + 7) text[at++] = ' ';
        }
        at += snprintf(text + at, sizeof text - at, "  |");
        for (size_t k = line; k < line + 16 && k < count; ++k) {
            text[at++] = bytes[k] >= 0x20 && bytes[k] < 0x7F ? static_cast<char>(bytes[k]) : '.';
        }
        text[at++] = '|';
        text[at++] = '\n';
        Write(out, text, static_cast<size_t>(at));
    }
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        // A plain char may be signed. Without the cast, 0xE9 could compare as negative and print
        // as ffffffe9 instead of 00e9.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

void Complain(FILE* err, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("quelvix: ", err);
    vfprintf(err, format, args);
    fputc('\n', err);
    va_end(args);
}

}  // namespace qvcli
