// The commands: find the devices with Multi_Init, check the id, make the
// calls, report their result, and check that the report was written. The
// checks of the arguments are in arguments.cpp, the device a command
// addresses in device_choice.cpp, the file of read -o in read_file.cpp.
#include "cli/commands.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/build_variant.h"
#include "cli/device_choice.h"
#include "cli/device_names.h"
#include "cli/help.h"
#include "cli/library_calls.h"
#include "cli/output.h"
#include "cli/read_file.h"
#include "cli/record_replay.h"
#include "cli/run_command.h"
#include "cli/transfer.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace qvcli {

namespace {

// `what` is the subject of the message, such as "the flush". Commands use this where no partial
// byte count has to be reported.
int Failed(const Context& c, const char* what) {
    Complain(c.io.err, "%s failed or timed out", what);
    return EXIT_REQUEST_FAILED;
}

// All of `file`, or one byte more than a write sends, so that a larger
// input is told apart without reading it to its end.
bool ReadAll(FILE* file, std::vector<uint8_t>& bytes) {
    // Static, so the 64 KiB stay off the stack; calls share the block and must not overlap.
    static uint8_t block[65536];
    size_t got;
    // The size is tested before each read, so an input of exactly 16777216 bytes (256 full blocks)
    // gets one more fread. That returns 0 at the end of the input, or brings the bytes that push
    // the size over the limit, which ReadInput then refuses.
    while (bytes.size() <= MAX_TRANSFER_LENGTH && (got = fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    return ferror(file) == 0;
}

// The bytes that write sends: of the file named `name`, or of standard
// input for "-".
int ReadInput(const Context& c, const std::string& name, std::vector<uint8_t>& bytes) {
    const bool standardInput = name == "-";
    const std::string shown = standardInput ? std::string("standard input") : "'" + name + "'";
    if (standardInput) UseBinaryMode(c.io.in);
    FILE* file = standardInput ? c.io.in : fopen(name.c_str(), "rb");
    const bool read = file != nullptr && ReadAll(file, bytes);
    // Saved at once, because fclose below may change errno before the message uses it.
    const int error = errno;
    // Standard input belongs to the caller and stays open.
    if (file != nullptr && !standardInput) fclose(file);
    if (!read) {
        Complain(c.io.err, "cannot read %s: %s", standardInput ? "standard input" : name.c_str(), strerror(error));
        return EXIT_LOCAL_FILE;
    }
    // ReadAll stops early on a large input without calling it an error, so the limit is enforced
    // here, before a device is addressed.
    if (bytes.size() > MAX_TRANSFER_LENGTH)
        return Usage(c, shown + " holds more than 16777216 bytes, the most that one write sends");
    return EXIT_DONE;
}

// One device of list --json: {"id": 0, "vid": "1234", ...}, each part of
// the path null where the path has none (or where no path is known).
std::string JsonDevice(int32_t id, const std::string* path) {
    // Without a path the parts stay at their defaults, and `text` turns each empty one into a bare
    // null, not a quoted string.
    const PathParts parts = path != nullptr ? PartsOf(*path) : PathParts();
    auto text = [](const std::string& value) { return value.empty() ? std::string("null") : JsonString(value); };
    return "{\"id\": " + std::to_string(id) + ", \"vid\": " + text(parts.vid) + ", \"pid\": " + text(parts.pid) +
           ", \"instance\": " + text(parts.instance) +
           ", \"path\": " + (path != nullptr ? JsonString(*path) : std::string("null")) + "}";
}

// Each id with its interface path, "0<TAB>\\?\usb#...", or with --json an
// array of the ids with the parts of their paths; with --device the one
// device it names.
int List(const Context& c) {
    int code = EXIT_DONE;
    if (!Arguments(c, 1, 0, "list takes no arguments", code)) return code;
    std::vector<int32_t> ids(1);
    std::vector<std::string> paths(1);
    std::string problem;
    if (c.invocation.deviceGiven) {
        code = NamedDevice(c, ids[0], paths[0]);
    } else if (!FindDevicesWithPaths(c, ids, paths, problem)) {
        code = EXIT_NO_DEVICE;
    }
    // No device present: for --json, still an array (empty) to parse.
    if (code == EXIT_NO_DEVICE && c.invocation.json) Print(c.out, "[]\n");
    if (code != EXIT_DONE) return code;
    if (c.invocation.json) Print(c.out, "[\n");
    for (size_t k = 0; k < ids.size(); ++k) {
        if (c.invocation.json) {
            const std::string line =
                "  " + JsonDevice(ids[k], paths.empty() ? nullptr : &paths[k]) + (k + 1 < ids.size() ? ",\n" : "\n");
            Write(c.out, line.data(), line.size());
        } else if (paths.empty()) {
            Print(c.out, "%d\n", ids[k]);
        } else {
            Print(c.out, "%d\t%s\n", ids[k], paths[k].c_str());
        }
    }
    if (c.invocation.json) Print(c.out, "]\n");
    if (paths.empty()) Complain(c.io.err, "the ids are shown without their interface paths: %s", problem.c_str());
    return EXIT_DONE;
}

int Read(const Context& c) {
    const Invocation& v = c.invocation;
    int code = EXIT_DONE;
    int32_t pipe = 0, id = 0;
    int64_t length = 0;
    if (!Arguments(c, 1, 3, "read wants ID PIPE LENGTH", code) || !PipeArgument(c, 2, pipe, code) ||
        !NumberArgument(c, 3, "the length", 0, MAX_TRANSFER_LENGTH, "0 to 16777216", length, code))
        return code;
    if (v.untilIdle && v.chunk == 0) return Usage(c, "--until-idle ends a read in chunks: give --chunk N too");
    const bool raw = v.outputGiven;
    const bool toFile = raw && v.output != "-";
    if (v.keepPartial && !toFile)
        return Usage(c, "--keep-partial keeps the bytes of a failed read -o FILE: give -o FILE too");
    if ((code = DeviceId(c, 1, id)) != EXIT_DONE) return code;

    ReadDestination destination;
    if (toFile && (code = OpenDestination(c, destination)) != EXIT_DONE) return code;
    if (raw && !toFile) UseBinaryMode(c.out.file);
    // A file written in place is opened after the read: it is a regular file, no terminal.
    const bool toTerminal = toFile ? destination.file.file != nullptr && IsTerminal(destination.file.file)
                                   : IsTerminal(c.out.file);

    std::vector<uint8_t> buffer(length != 0 ? length : 1);
    const TransferRun run = Transfer(
        static_cast<uint32_t>(length), v.chunk, v.untilIdle, c.io.err, v.chunk != 0 && IsTerminal(c.io.err), "read",
        [&](uint32_t offset, uint32_t ask) {
            return CallReadData(c.log, id, pipe, buffer.data() + offset, ask, v.timeoutMs);
        });
    // The failure first, then what became of the bytes it brought.
    if (run.failed && v.chunk == 0) Complain(c.io.err, "the read failed or timed out");
    if (run.failed && v.chunk != 0)
        Complain(c.io.err, "the read failed or timed out after %u of %u bytes (transfer %u)", run.done,
                 static_cast<uint32_t>(length), run.transfers);
    bool delivered;
    if (toFile) {
        delivered = CloseDestination(c, destination, buffer.data(), run);
    } else {
        // The bytes read before a failure have left the device: they are written too.
        if (raw) Write(c.out, buffer.data(), run.done);
        else HexDump(c.out, buffer.data(), run.done);
        c.out.lost = "the " + std::to_string(run.done) + " bytes read from the device are lost";
        delivered = Deliver(c.io.err, c.out, false);
    }

    if (run.failed) return EXIT_REQUEST_FAILED;
    if (!delivered) return EXIT_LOCAL_FILE;
    // On a terminal the dump shows what was read; an empty one shows nothing.
    if (!toTerminal || v.chunk != 0 || run.done == 0) {
        fprintf(c.io.err, "read %u bytes from pipe %d of device %d%s\n", run.done, pipe, id,
                v.chunk != 0 ? TransferDetails(run, v.chunk).c_str() : "");
    }
    return EXIT_DONE;
}

int Write(const Context& c) {
    const Invocation& v = c.invocation;
    int code = EXIT_DONE;
    int32_t pipe = 0, id = 0;
    if (!Arguments(c, 1, 3, "write wants ID PIPE FILE (or - for standard input)", code) ||
        !PipeArgument(c, 2, pipe, code))
        return code;
    std::vector<uint8_t> bytes;
    // The input is read in full before the device is looked for, so an unreadable or oversized
    // file ends the command with nothing sent.
    if ((code = ReadInput(c, c.words[3], bytes)) != EXIT_DONE) return code;
    if ((code = DeviceId(c, 1, id)) != EXIT_DONE) return code;

    const uint32_t total = static_cast<uint32_t>(bytes.size());
    // The `false` switches off the idle ending, which only a read can ask for.
    const TransferRun run =
        Transfer(total, v.chunk, false, c.io.err, v.chunk != 0 && IsTerminal(c.io.err), "wrote",
                 [&](uint32_t offset, uint32_t ask) {
                     return CallWriteData(c.log, id, pipe, bytes.data() + offset, ask, v.timeoutMs);
                 });
    if (run.failed && v.chunk == 0) return Failed(c, "the write");
    if (run.failed) {
        Complain(c.io.err, "the write failed or timed out after %u of %u bytes (transfer %u)", run.done, total,
                 run.transfers);
        return EXIT_REQUEST_FAILED;
    }
    // The device already has the bytes when the report is printed, so `done` records that in the
    // output that RunCommand hands to Deliver at the end.
    c.out.done = "wrote " + std::to_string(run.done) + " of " + std::to_string(total) + " bytes to the device";
    Print(c.out, "wrote %u of %u bytes%s\n", run.done, total,
          v.chunk != 0 ? TransferDetails(run, v.chunk).c_str() : "");
    return EXIT_DONE;
}

// The request is word 1, the id word 2 and the values start at word 3, one place later than in the
// other commands.
int Vendor(const Context& c) {
    const std::vector<std::string>& w = c.words;
    int code = EXIT_DONE;
    // Also catches "vendor --device X": CommandWords inserts nothing there, since the id's place
    // lies beyond the single word. The test must precede the use of w[1].
    if (w.size() < 2) return Usage(c, "vendor wants scan, e2prom or read");
    const std::string& request = w[1];
    const char* form = request == "scan"     ? "vendor scan wants ID VALUE8 VALUE16"
                       : request == "e2prom" ? "vendor e2prom wants ID VALUE8 PARAM8 VALUE16"
                       : request == "read"   ? "vendor read wants ID"
                                             : nullptr;
    // A null form is the mark of an unknown request; past this line the request is one of the
    // three, which lets the last `else` below stand for read.
    if (form == nullptr) return Usage(c, "unknown vendor request '" + request + "' (scan, e2prom or read)");
    const size_t values = request == "scan" ? 2 : request == "e2prom" ? 3 : 0;
    // The 1 is the id: "vendor e2prom 0 1 2 3" has two leading words and 1 + 3 arguments.
    if (!Arguments(c, 2, 1 + values, form, code)) return code;
    int64_t value8 = 0, param8 = 0, value16 = 0;
    if (values != 0) {
        // VALUE16 is the last word in both forms, so its index is 2 + values: 4 for scan, 5 for
        // e2prom, where PARAM8 takes place 4.
        if (!NumberArgument(c, 3, "VALUE8", 0, 0xFF, "0 to 255", value8, code) ||
            (request == "e2prom" && !NumberArgument(c, 4, "PARAM8", 0, 0xFF, "0 to 255", param8, code)) ||
            !NumberArgument(c, 2 + values, "VALUE16", 0, 0xFFFF, "0 to 65535", value16, code))
            return code;
    }
    int32_t id = 0;
    if ((code = DeviceId(c, 2, id)) != EXIT_DONE) return code;
    const std::string device = " to device " + std::to_string(id);
    if (request == "scan") {
        if (CallScanOrPrint(c.log, id, value8, value16) != 0) return Failed(c, "the ScanOrPrint request");
        c.out.done = "ScanOrPrint sent" + device;
    } else if (request == "e2prom") {
        if (CallE2prom(c.log, id, value8, param8, value16) != 0) return Failed(c, "the E2prom request");
        c.out.done = "E2prom sent" + device;
    } else {
        uint8_t answer = 0;
        if (CallVendorRead(c.log, id, &answer) != 0) return Failed(c, "the Read request");
        // The longest text, "0xFF", needs five bytes with its terminator.
        char text[8];
        snprintf(text, sizeof text, "0x%02X", answer);
        c.out.done = "device " + std::to_string(id) + " answered " + text;
        Print(c.out, "%s\n", text);
        // Returns here because the answer alone is printed, for scripts to read; the other two
        // requests share the printing of `done` below.
        return EXIT_DONE;
    }
    Print(c.out, "%s\n", c.out.done.c_str());
    return EXIT_DONE;
}

int Flush(const Context& c) {
    int code = EXIT_DONE;
    int32_t pipe = 0, id = 0;
    if (!Arguments(c, 1, 2, "flush wants ID PIPE", code) || !PipeArgument(c, 2, pipe, code)) return code;
    if ((code = DeviceId(c, 1, id)) != EXIT_DONE) return code;
    // Any result other than 0 counts as a failure.
    if (CallFlushBuffer(c.log, id, pipe) != 0) return Failed(c, "the flush");
    c.out.done = "flushed pipe " + std::to_string(pipe) + " of device " + std::to_string(id);
    Print(c.out, "%s\n", c.out.done.c_str());
    return EXIT_DONE;
}

// The options a command takes beyond the global ones.
enum Takes : unsigned { TAKES_TIMEOUT = 1, TAKES_CHUNK = 2, TAKES_OUTPUT = 4, TAKES_UNTIL_IDLE = 8, TAKES_JSON = 16 };

// One row per command: Dispatch checks the options against `takes`, has CommandWords use `idAt`,
// and then calls `run`, whose result is the exit code unless EndRecordingAndReplay changes it.
struct Command {
    const char* name;
    int (*run)(const Context&);
    unsigned takes;
    // Must equal the index that the command passes to DeviceId, or --device would put its text in
    // the wrong place.
    size_t idAt;  // the word that holds the device id (0: none)
};

const Command COMMANDS[] = {
    {"list", List, TAKES_JSON, 0},
    {"read", Read, TAKES_TIMEOUT | TAKES_CHUNK | TAKES_OUTPUT | TAKES_UNTIL_IDLE, 1},
    {"write", Write, TAKES_TIMEOUT | TAKES_CHUNK, 1},
    {"vendor", Vendor, 0, 2},
    {"flush", Flush, 0, 1},
    // run calls no library function in this process: its program's processes do.
    {"run", nullptr, 0, 0},
};

// The match is exact and case-sensitive. "help" has no row and gives null, so Dispatch handles
// that word itself.
const Command* Find(const std::string& name) {
    for (const Command& command : COMMANDS) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// An option given to a command that does not take it, or null.
const char* Misplaced(const Invocation& v, unsigned takes) {
    if (v.timeoutGiven && !(takes & TAKES_TIMEOUT)) return "--timeout is for read and write";
    if (v.chunk != 0 && !(takes & TAKES_CHUNK)) return "--chunk is for read and write";
    if (v.outputGiven && !(takes & TAKES_OUTPUT)) return "-o is for read";
    if (v.untilIdle && !(takes & TAKES_UNTIL_IDLE)) return "--until-idle is for read";
    if (v.keepPartial && !(takes & TAKES_OUTPUT)) return "--keep-partial is for read";
    if (v.json && !(takes & TAKES_JSON)) return "--json is for list";
    return nullptr;
}

// Usage needs a Context and thus a known command, so this message is written separately and points
// to the general help.
int Unknown(const Streams& io, const std::string& name) {
    Complain(io.err, "unknown command '%s'", name.c_str());
    fputs("try 'quelvix --help'\n", io.err);
    return EXIT_USAGE;
}

// --version: the tool's, then the loaded DLL's, each with its bitness.
int Version(const Streams& io, Output& out) {
    // Printed before the library is loaded, so the tool's own version appears even when loading
    // fails.
    Print(out, "quelvix %d.%d.%d, %s\n", QUELVIX_VERSION_MAJOR, QUELVIX_VERSION_MINOR, QUELVIX_VERSION_PATCH,
          ToolBitness());
    Library library;
    std::string error;
    if (!LoadLibraryFunctions(library, error)) {
        Complain(io.err, "%s", error.c_str());
        return EXIT_NO_LIBRARY;
    }
    const std::string file = LibraryFileVersion();
    if (!file.empty()) Print(out, "%s\n", file.c_str());
    return EXIT_DONE;
}

// The command's words, with --device's text where the id goes.
std::vector<std::string> CommandWords(const Invocation& v, const Command& command) {
    std::vector<std::string> words = v.words;
    // Short of the id's place (a bare "vendor"), the command's own message says what is missing.
    if (v.deviceGiven && command.idAt != 0 && command.idAt <= words.size()) {
        // With --device X, "read 1 64" becomes "read X 1 64", so commands find their arguments at
        // the same indexes either way. For "vendor read" the id's place equals the word count, and
        // the insertion appends.
        words.insert(words.begin() + static_cast<long>(command.idAt), v.device);
    }
    return words;
}

int Dispatch(const Invocation& v, const Streams& io, Output& out) {
    const std::vector<std::string>& w = v.words;
    const Command* command = w.empty() ? nullptr : Find(w[0]);
    if (!v.problem.empty()) {
        // A global option is described by the overview, the others by their command's help.
        const bool own = command != nullptr && !v.problemIsGlobal;
        Complain(io.err, "%s", v.problem.c_str());
        fprintf(io.err, "try 'quelvix %s%s--help'\n", own ? command->name : "", own ? " " : "");
        return EXIT_USAGE;
    }
    if (v.version) return Version(io, out);
    if (w.empty()) {
        Output err{io.err, "standard error"};
        PrintHelp(v.help ? out : err, nullptr);
        return v.help ? EXIT_DONE : EXIT_USAGE;
    }
    if (w[0] == "help") {
        if (w.size() > 2) {
            Complain(io.err, "help wants one command at most; '%s' is an extra argument", w[2].c_str());
            return EXIT_USAGE;
        }
        if (w.size() == 2 && !HasHelp(w[1].c_str())) return Unknown(io, w[1]);
        PrintHelp(out, w.size() == 2 ? w[1].c_str() : nullptr);
        return EXIT_DONE;
    }
    if (command == nullptr) return Unknown(io, w[0]);
    if (v.help) {
        PrintHelp(out, command->name);
        return EXIT_DONE;
    }
    if (command->run == nullptr) {
        if (const char* misplaced = Misplaced(v, command->takes)) {
            Complain(io.err, "%s, not run", misplaced);
            fputs("try 'quelvix run --help'\n", io.err);
            return EXIT_USAGE;
        }
        return RunProgramUnderQuelvix(v, io);
    }
    Library library;
    const Context context{v, io, out, command->name, CallLog{io.err, v.verbose, library}, CommandWords(v, *command)};
    if (const char* misplaced = Misplaced(v, command->takes))
        return Usage(context, std::string(misplaced) + ", not " + command->name);
    const std::string recordProblem = RecordUsageProblem(v, command->name, context.words);
    if (!recordProblem.empty()) return Usage(context, recordProblem);
    std::string error;
    if (!LoadLibraryFunctions(library, error)) {
        Complain(io.err, "%s", error.c_str());
        return EXIT_NO_LIBRARY;
    }
    if (v.simulate >= 0 && !SimulateDevices(v.simulate, error)) {
        Complain(io.err, "%s", error.c_str());
        return EXIT_NO_LIBRARY;
    }
    if (const int failed = BeginRecordingAndReplay(v, io.err)) return failed;
    return EndRecordingAndReplay(v, io.err, command->run(context));
}

}  // namespace

int RunCommand(const Invocation& invocation, const Streams& io) {
    // Comes before any output, so that a closed reader shows up as a failed write instead of
    // ending the process.
    TakeClosedReadersAsErrors();
    Output out{io.out, "standard output"};
    const int code = Dispatch(invocation, io, out);
    // Deliver stands first in the condition so that it runs after failed commands as well. A
    // failed write changes only a successful exit code; a command's own failure code is kept.
    if (!Deliver(io.err, out, false) && code == EXIT_DONE) return EXIT_LOCAL_FILE;
    return code;
}

}  // namespace qvcli
