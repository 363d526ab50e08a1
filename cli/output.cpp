// Help texts, the hex dump and error messages of the quelvix tool.
#include "output.h"

#include <stdarg.h>
#include <string.h>

namespace qvcli {

namespace {

struct Help {
    const char* command;
    const char* text;
};

const char OVERVIEW[] =
    "usage: quelvix [--guid GUID] [--simulate N] COMMAND [ARGS...]\n"
    "\n"
    "Drives the USB devices of one interface class through Quelvix.dll's ten\n"
    "functions. Every command first runs Multi_Init to find the devices.\n"
    "\n"
    "commands:\n"
    "  list                              the ids of the present devices\n"
    "  read ID PIPE LENGTH [--timeout MS] read up to LENGTH bytes, as a hex dump\n"
    "  write ID PIPE FILE|- [--timeout MS] write a file's bytes (- standard input)\n"
    "  vendor scan|e2prom|read ID ...    send a vendor request\n"
    "  flush ID PIPE                     throw away the bytes waiting in a pipe\n"
    "\n"
    "options:\n"
    "  --guid GUID     the interface class, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx};\n"
    "                  default {77F49320-16EF-11D2-AD51-006097B514DD}\n"
    "  --simulate N    N simulated devices of the default class instead of real\n"
    "                  ones (Linux build); pipe 1 of each holds a greeting\n"
    "  --help, -h      this text; 'quelvix COMMAND --help' for one command\n"
    "\n"
    "Numbers are decimal, or hexadecimal after 0x. Exit codes:\n"
    "  0 done   1 the request failed or timed out   2 usage error\n"
    "  3 no device present   4 no device has that id   5 a local file failed\n";

const Help HELPS[] = {
    {"list",
     "usage: quelvix list\n"
     "\n"
     "Runs Multi_Init and prints the id of every device in the list, one per\n"
     "line, in ascending order. A device keeps its id while it stays present.\n"
     "Exit code 3 when no device of the interface class is present.\n"},
    {"read",
     "usage: quelvix read ID PIPE LENGTH [--timeout MS]\n"
     "\n"
     "One Multi_ReadData of up to LENGTH bytes (0 to 16777216) from pipe PIPE\n"
     "of device ID, printed as a hex dump. PIPE 1 is PIPE01, 10 is PIPE10.\n"
     "--timeout is in milliseconds (default 1000; 0 does not wait; 'infinite').\n"
     "Exit code 1 when the read fails or times out (the pipe is then reset).\n"},
    {"write",
     "usage: quelvix write ID PIPE FILE|- [--timeout MS]\n"
     "\n"
     "One Multi_WriteData of the whole content of FILE (or of standard input\n"
     "for -) to pipe PIPE of device ID; prints the number of bytes written.\n"
     "--timeout is in milliseconds (default 1000; 0 does not wait; 'infinite').\n"
     "Exit code 1 when the write fails or times out (the pipe is then reset).\n"},
    {"vendor",
     "usage: quelvix vendor scan ID VALUE8 VALUE16\n"
     "       quelvix vendor e2prom ID VALUE8 PARAM8 VALUE16\n"
     "       quelvix vendor read ID\n"
     "\n"
     "Sends one vendor request to device ID, waiting up to 1000 ms:\n"
     "  scan    Multi_Vender_ScanOrPrint: data bytes 00 00 00, VALUE16 (low\n"
     "          byte first), VALUE8\n"
     "  e2prom  Multi_Vender_E2prom: the same data bytes, with the parameter\n"
     "          PARAM8\n"
     "  read    Multi_Vender_Read: prints the device's one-byte answer\n"
     "VALUE8 and PARAM8 are 0 to 255 (0xFF), VALUE16 0 to 65535 (0xFFFF).\n"
     "Exit code 1 when the request fails or times out.\n"},
    {"flush",
     "usage: quelvix flush ID PIPE\n"
     "\n"
     "Multi_Vender_FlushBuffer: asks device ID how many bytes wait in pipe PIPE\n"
     "and reads them away (up to 1000 ms for each step).\n"
     "Exit code 1 when the count request or the read fails or times out.\n"},
};

}  // namespace

bool PrintHelp(FILE* out, const char* command) {
    if (command != nullptr) {
        for (const Help& help : HELPS) {
            if (strcmp(help.command, command) == 0) {
                fputs(help.text, out);
                return true;
            }
        }
    }
    fputs(OVERVIEW, out);
    return false;
}

void HexDump(FILE* out, const uint8_t* bytes, size_t count) {
    for (size_t line = 0; line < count; line += 16) {
        fprintf(out, "%08lx ", static_cast<unsigned long>(line));
        for (size_t k = line; k < line + 16; ++k) {
            if (k < count) fprintf(out, " %02x", bytes[k]);
            else fputs("   ", out);
            if (k == line + 7) fputc(' ', out);
        }
        fputs("  |", out);
        for (size_t k = line; k < line + 16 && k < count; ++k) {
            fputc(bytes[k] >= 0x20 && bytes[k] < 0x7F ? bytes[k] : '.', out);
        }
        fputs("|\n", out);
    }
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
