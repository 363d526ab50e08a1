// Help texts of the quelvix tool: the overview and one per command.
#include "cli/help.h"

#include <string.h>

#include "quelvix.h"

// A number of quelvix.h as text, for the help texts' literals.
#define QVCLI_TEXT(number) #number
// The extra step is needed because # takes its argument unexpanded:
// QVCLI_TEXT(QUELVIX_CONTROL_TIMEOUT_MS) alone would give that name as text. Passed through here,
// the argument is expanded first, so a macro defined as 250 would give "250". This works only
// while the constant is a macro holding a plain number; an enum value or a const variable would
// show up in the help by its name, and an expression would be printed as written.
#define QVCLI_NUMBER_TEXT(number) QVCLI_TEXT(number)
#define QVCLI_CONTROL_WAIT QVCLI_NUMBER_TEXT(QUELVIX_CONTROL_TIMEOUT_MS) " ms"

namespace qvcli {

namespace {

// One row of HELPS. Both members point to string literals, which last as long as the program, so
// nothing is copied or freed.
struct Help {
    // The first word of the command only, in the exact letters Find compares: "vendor" stands for
    // its scan, e2prom and read forms together, which share one text.
    const char* command;
    // The complete text with its own line breaks, the last one included, since PrintHelp adds
    // nothing. It is handed on with a length and not as a printf format, so a percent sign would
    // need no doubling.
    const char* text;
};

const char OVERVIEW[] =
    "usage: quelvix [--guid GUID] [--simulate N] [--device PATH] [--verbose] COMMAND [ARGS...]\n"
    "       quelvix --record FILE [--record-mode M] [--redact RULES] [OPTIONS] COMMAND [ARGS...]\n"
    "       quelvix --replay FILE [--loose | --match NAMES] [--time-factor F] [OPTIONS]\n"
    "               COMMAND [ARGS...]\n"
    "       quelvix run --record DIR | --replay DIR [...] | --simulate N [--record DIR]\n"
    "               -- PROGRAM [ARGS...]\n"
    "       quelvix --version\n"
    "\n"
    "Drives the USB devices of one interface class through Quelvix.dll's ten\n"
    "functions. Every command first runs Multi_Init to find the devices.\n"
    "\n"
    "commands:\n"
    "  list [--json]                  the ids of the present devices, with their\n"
    "                                 interface paths\n"
    "  read ID PIPE LENGTH [-o FILE]  read up to LENGTH bytes: a hex dump, or\n"
    "                                 the bytes themselves into FILE (- for\n"
    "                                 standard output)\n"
    "  write ID PIPE FILE|-           write a file's bytes (- standard input)\n"
    "  vendor scan|e2prom|read ID ... send a vendor request\n"
    "  flush ID PIPE                  throw away the bytes waiting in a pipe\n"
    "  run ... -- PROGRAM [ARGS...]   run a program, each of its processes that\n"
    "                                 loads the library recorded, replayed or on\n"
    "                                 simulated devices (see 'quelvix run --help')\n"
    "read and write also take --timeout MS and --chunk N, read --until-idle and\n"
    "--keep-partial (see their help).\n"
    "\n"
    "Ids hold within one process only: each run of quelvix finds the devices\n"
    "afresh, and a device can get another id than in the run before. To be sure\n"
    "of the unit, name it by its interface path instead of ID (see 'quelvix list\n"
    "--help').\n"
    "\n"
    "options:\n"
    "  --guid GUID     the interface class, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx};\n"
    "                  default {" QUELVIX_DEFAULT_CLASS "}\n"
    "  --device PATH   in place of ID, the device whose interface path is PATH,\n"
    "                  or else the one whose instance holds PATH, letter case\n"
    "                  aside: the part of the path after vid_xxxx&pid_xxxx#,\n"
    "                  its serial number (e.g. 'SN0042'); the vendor and\n"
    "                  product ids and the class, alike for every unit, are\n"
    "                  not matched\n"
    "  --simulate N    N simulated devices of the default class instead of real\n"
    "                  ones; pipe 1 of each holds a greeting, pipe 3 a scan of\n"
    "                  1048576 bytes (on Windows through the test kit, behind the\n"
    "                  Quelvix.dll loaded)\n"
    "  --record FILE   records the library's requests into FILE as the command\n"
    "                  runs (the devices' real traffic; docs/recording.md);\n"
    "                  FILE is none that the command reads or writes\n"
    "  --record-mode M with --record, what a FILE that is there gets: replace\n"
    "                  (the default), new (refused, exit code 5) or append (this\n"
    "                  run added at the end of the recording FILE holds)\n"
    "  --redact RULES  with --record: redacted before anything is written, by\n"
    "                  rules separated by commas: serials (the paths' serial\n"
    "                  numbers), vendor (vendor data), pipe:N (a pipe's data)\n"
    "  --replay FILE   the devices of the recording in FILE instead of real\n"
    "                  ones: the reads, answers and endings it recorded; what the\n"
    "                  command asks is checked against it (exit code 7)\n"
    "  --match NAMES   with --replay: only these comparisons, separated by\n"
    "                  commas: write-bytes, write-length, vendor-fields (a vendor\n"
    "                  request's fields and data), read-length (what a read asks\n"
    "                  for); all four without it\n"
    "  --loose         with --replay: no comparison; the reads and answers only\n"
    "  --up-to-cut     with --replay: a recording whose last line was cut short\n"
    "                  (its writer was killed) is replayed up to the cut\n"
    "  --time-factor F with --replay: the recorded times scaled by F (1 keeps\n"
    "                  them); 0, the default, ends each request at once\n"
    "  --verbose, -v   each library call on standard error, with its arguments,\n"
    "                  result and time\n"
    "  --version       the tool's version and bitness and, on Windows, the file\n"
    "                  version and bitness of the Quelvix.dll it loaded\n"
    "  --help, -h      this text; 'quelvix COMMAND --help' for one command\n"
    "  --              the words after it are no options (a file named -x)\n"
    "An option that takes a value is given once.\n"
    "\n"
    "Numbers are decimal, or hexadecimal after 0x. Exit codes:\n"
    "  0 done   1 the request failed or timed out   2 usage error\n"
    "  3 no device present   4 no device has that id (or that path)\n"
    "  5 a local file cannot be read or written, or the output cannot be written\n"
    "  6 Quelvix.dll cannot be loaded (Windows)\n"
    "  7 --replay: what the command asked differs from the recording (also when\n"
    "    a request then failed or timed out; codes 2 to 6 stand)\n"
    "The tool's manual is docs/cli.md.\n";

const Help HELPS[] = {
    {"list",
     "usage: quelvix list [--json]\n"
     "       quelvix --device PATH list [--json]\n"
     "\n"
     "Runs Multi_Init and prints the id of every device in the list, in\n"
     "ascending order, each with its interface path: \"ID<TAB>PATH\", one per line.\n"
     "With --device, only the device it names.\n"
     "  --json  a JSON array instead, one object per device, with the parts of\n"
     "          its path: {\"id\": 0, \"vid\": \"1234\", \"pid\": \"5678\",\n"
     "          \"instance\": \"sn0001\", \"path\": \"...\"} (a part the path lacks is\n"
     "          null). This output and \"ID<TAB>PATH\" are stable for scripts.\n"
     "\n"
     "Ids hold within one process: a device keeps its id while it stays present\n"
     "and the process runs, but each run of quelvix is a new process, whose\n"
     "Multi_Init numbers the devices afresh from 0 in the order the system lists\n"
     "them; the unit that was 1 in one run can be 0 in the next. Every command\n"
     "takes --device PATH in place of ID, resolved in its own process.\n"
     "\n"
     "The library gives ids, not paths: the tool lists the interface class itself,\n"
     "right before and right after Multi_Init, and gives the k-th path that opens\n"
     "the k-th id. When the two listings differ (a device plugged or unplugged\n"
     "meanwhile) or their count is not Multi_Init's, the ids are shown without\n"
     "paths (with a message) and --device names no device (exit code 4).\n"
     "Exit code 3 when no device of the interface class is present; 5 when the\n"
     "list cannot be written (nothing was sent to a device).\n"},
    {"read",
     "usage: quelvix read ID PIPE LENGTH [--timeout MS] [--chunk N [--until-idle]]\n"
     "                    [-o FILE [--keep-partial]]\n"
     "       quelvix --device PATH read PIPE LENGTH [...]\n"
     "\n"
     "Reads up to LENGTH bytes (0 to 16777216) from pipe PIPE of device ID with\n"
     "Multi_ReadData and prints them as a hex dump. PIPE 1 is PIPE01, 10 is PIPE10.\n"
     "  -o FILE       the bytes themselves into FILE instead (- standard output)\n"
     "  --timeout MS  how long each transfer waits, in milliseconds (default 1000;\n"
     "                0 does not wait; 'infinite')\n"
     "  --chunk N     successive transfers of at most N bytes instead of one; the\n"
     "                read ends at a transfer that brings fewer bytes than asked,\n"
     "                as a single read does when the device has no more\n"
     "  --until-idle  with --chunk: a transfer that fails or times out after at\n"
     "                least one byte ends the read, as the device's having no\n"
     "                more (without it, an error): for data that can end on a\n"
     "                chunk's boundary, e.g.\n"
     "                quelvix read 0 3 2097152 --chunk 65536 --until-idle -o scan.bin\n"
     "  --keep-partial with -o FILE: the bytes of a read that failed stay in the\n"
     "                new file beside it, which the message names (without it,\n"
     "                the new file is removed; a whole read that cannot replace\n"
     "                FILE is always kept and named)\n"
     "When the bytes do not go to a terminal, or none came, the count read\n"
     "follows on standard error. With --chunk, a progress line shows on standard\n"
     "error while it is a terminal (bytes done, rate, time left), and a summary\n"
     "ends the read.\n"
     "FILE is written whole or not at all: the bytes go into a new file beside it\n"
     "(quelvix-<process id>.part), synced to the disk and renamed over FILE once\n"
     "the read has succeeded. A failed read leaves FILE as it was; the bytes it\n"
     "brought are removed with the new file (kept with --keep-partial). The name\n"
     "and its folder are checked before anything is read. Interrupted (Ctrl-C,\n"
     "SIGTERM, SIGHUP), the new file is removed and FILE left as it was (exit code\n"
     "128 + the signal's number). A FILE this user may not write is refused; in a\n"
     "folder that takes no new file, FILE is written in place once the read has\n"
     "succeeded. A symbolic link's file is written, the link kept (on Windows, a\n"
     "link to a file that is not there is refused).\n"
     "Exit code 1 when a transfer fails or times out (the pipe is then reset; the\n"
     "bytes read before it are still written out); 5 when FILE cannot be created,\n"
     "may not be written, or the bytes cannot be written (the message says how\n"
     "many are lost).\n"},
    {"write",
     "usage: quelvix write ID PIPE FILE|- [--timeout MS] [--chunk N]\n"
     "       quelvix --device PATH write PIPE FILE|- [...]\n"
     "\n"
     "Writes the whole content of FILE (or of standard input for -), at most\n"
     "16777216 bytes, to pipe PIPE of device ID with Multi_WriteData, and prints\n"
     "the number of bytes written.\n"
     "  --timeout MS  how long each transfer waits, in milliseconds (default 1000;\n"
     "                0 does not wait; 'infinite')\n"
     "  --chunk N     successive transfers of at most N bytes instead of one; the\n"
     "                write stops at a transfer that the driver reports shorter\n"
     "With --chunk, a progress line shows on standard error while it is a\n"
     "terminal, and the result line adds the transfers and the rate.\n"
     "Exit code 1 when a transfer fails or times out (the pipe is then reset;\n"
     "how much of that transfer reached the device is unknown); 2 for more than\n"
     "16777216 bytes; 5 when FILE cannot be read (nothing was sent), or when the\n"
     "result line cannot be written: the bytes did reach the device, and the\n"
     "message says so (\"wrote 5 of 5 bytes to the device, but cannot write ...\").\n"},
    {"vendor",
     "usage: quelvix vendor scan ID VALUE8 VALUE16\n"
     "       quelvix vendor e2prom ID VALUE8 PARAM8 VALUE16\n"
     "       quelvix vendor read ID\n"
     "       (or --device PATH in place of ID)\n"
     "\n"
     "Sends one vendor request to device ID, waiting up to " QVCLI_CONTROL_WAIT ":\n"
     "  scan    Multi_Vender_ScanOrPrint: data bytes 00 00 00, VALUE16 (low\n"
     "          byte first), VALUE8\n"
     "  e2prom  Multi_Vender_E2prom: the same data bytes, with the parameter\n"
     "          PARAM8\n"
     "  read    Multi_Vender_Read: prints the device's one-byte answer\n"
     "VALUE8 and PARAM8 are 0 to 255 (0xFF), VALUE16 0 to 65535 (0xFFFF).\n"
     "Exit code 1 when the request fails or times out; 5 when the result cannot\n"
     "be written: the request did succeed, and the message says so (\"E2prom sent\n"
     "to device 0, but cannot write ...\"); do not send it again for that.\n"},
    {"flush",
     "usage: quelvix flush ID PIPE\n"
     "       quelvix --device PATH flush PIPE\n"
     "\n"
     "Multi_Vender_FlushBuffer: asks device ID how many bytes wait in pipe PIPE\n"
     "and reads them away (up to " QVCLI_CONTROL_WAIT " for each step).\n"
     "Exit code 1 when the count request or the read fails or times out; 5 when\n"
     "the result cannot be written: the pipe was flushed, and the message says so.\n"},
    {"run",
     "usage: quelvix run --record DIR -- PROGRAM [ARGS...]\n"
     "       quelvix run --replay DIR [--loose | --match NAMES] [--time-factor F]\n"
     "                   [--up-to-cut] -- PROGRAM [ARGS...]\n"
     "       quelvix run --simulate N [--record DIR] -- PROGRAM [ARGS...]\n"
     "\n"
     "Runs PROGRAM, unchanged, and waits for it. Every process under it (PROGRAM\n"
     "and the processes it starts) that loads the library joins the run by the\n"
     "environment (QUELVIX_RUN_DIR and the others, docs/recording.md):\n"
     "  --record DIR    each process's requests recorded into DIR, a recording\n"
     "                  per process, NNNN-NAME.qvrec (NNNN its place in the order\n"
     "                  the processes first called the library, NAME its\n"
     "                  program's name), while its calls go to the devices\n"
     "                  unchanged. DIR is made when missing; a DIR that holds the\n"
     "                  files of a run already is refused (exit code 5)\n"
     "  --replay DIR    each process given the recorded devices of a recording\n"
     "                  of DIR: the first NNNN-NAME.qvrec of its NAME that no\n"
     "                  process has taken yet. Strict: what it asks is checked\n"
     "                  against the recording; --match NAMES and --loose as for\n"
     "                  --replay FILE, --time-factor F, and --up-to-cut (a\n"
     "                  recording cut short by a kill taken up to its cut)\n"
     "  --simulate N    N simulated devices in each process (as quelvix\n"
     "                  --simulate N); with --record DIR recorded as well\n"
     "The words after PROGRAM are its own: no option of quelvix among them.\n"
     "At its end, the verdict on standard error: each recording with its\n"
     "requests, and after a replay how many were matched and the first\n"
     "difference with the recording's file and line.\n"
     "Exit code: PROGRAM's own (on Linux 128 + N when signal N ended it; 127\n"
     "when it is not found, 126 when it cannot be run), or 7 when a replay\n"
     "differed: a difference, a recorded write or vendor request that never\n"
     "came, a recording no process took, or a replay that could not start; 2\n"
     "and 5 before PROGRAM starts. A signal sent to quelvix (SIGINT, SIGTERM,\n"
     "SIGHUP, SIGQUIT) goes to PROGRAM; a terminal's Ctrl-C reaches it as is.\n"},
};

// Gives the entry whose name equals `command` in full, letter case included: "read" is found,
// "Read" and "vendor scan" are not. The pointer leads into HELPS itself, so it stays valid for the
// whole run and the caller frees nothing.
const Help* Find(const char* command) {
    // Null is an accepted input that means no command was named. It has to be caught before the
    // loop, as strcmp must not be given a null pointer.
    if (command == nullptr) return nullptr;
    // Taken by reference because the address of `help` is returned; with a copy, the pointer would
    // lead to a loop variable that no longer exists.
    for (const Help& help : HELPS) {
        if (strcmp(help.command, command) == 0) return &help;
    }
    // Not found and not named look the same to the callers: PrintHelp turns both into the
    // overview, HasHelp into false.
    return nullptr;
}

}  // namespace

// Prints the text of one command, or the overview when `command` is null or unknown. An unknown
// name brings no message and no error result, so a caller that wants to refuse it has to ask
// HasHelp first.
void PrintHelp(Output& out, const char* command) {
    const Help* help = Find(command);
    // `help` may be null here, so it is tested before its text is read. This is the one place
    // where the overview is chosen.
    const char* text = help != nullptr ? help->text : OVERVIEW;
    // The length leaves out the closing zero byte, which must not reach the output. Nothing is
    // returned about a write that fails; the check that RunCommand promises in cli/commands.h, for
    // help too, has to find it.
    Write(out, text, strlen(text));
}

// Uses the same lookup as PrintHelp, so the two cannot disagree: true exactly for the names that
// get a text of their own, false for those that would get the overview, null among them.
bool HasHelp(const char* name) { return Find(name) != nullptr; }

}  // namespace qvcli
