// The commands: find the devices with Multi_Init, check the id, make the
// calls, report their result, and check that the report was written.
#include "cli/commands.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli/build_variant.h"
#include "cli/help.h"
#include "cli/interface_paths.h"
#include "cli/library_calls.h"
#include "cli/output.h"
#include "cli/record_replay.h"
#include "cli/transfer.h"
#include "quelvix.h"
#include "sim/sim.h"

namespace qvcli {

namespace {

struct Context {
    const Invocation& invocation;
    const Streams& io;
    Output& out;          // standard output
    const char* command;  // for messages and help
    CallLog log;
    // The command and its arguments; with --device, its text stands where
    // the command takes the id.
    std::vector<std::string> words;
};

int Usage(const Context& c, const std::string& problem) {
    Complain(c.io.err, "%s", problem.c_str());
    fprintf(c.io.err, "try 'quelvix %s --help'\n", c.command);
    return EXIT_USAGE;
}

// Exactly `count` words after the command word and the `first` - 1 words
// of a subcommand; otherwise the command's form (`wants`) and the first
// extra word.
bool Arguments(const Context& c, size_t first, size_t count, std::string wants, int& code) {
    const std::vector<std::string>& w = c.words;
    if (w.size() == first + count) return true;
    // "read wants ID PIPE LENGTH": with --device, no ID.
    const size_t id = wants.find(" ID");
    if (c.invocation.deviceGiven && id != std::string::npos) {
        wants.erase(id, 3);
        if (wants.size() == id) wants += " nothing more";
        wants = "with --device (in place of ID), " + wants;
    }
    code = w.size() < first + count ? Usage(c, wants)
                                    : Usage(c, wants + "; '" + w[first + count] + "' is an extra argument");
    return false;
}

// The number in words[index], from minimum to maximum; otherwise a message
// that names the range, as `range` states it.
bool NumberArgument(const Context& c, size_t index, const char* what, int64_t minimum, int64_t maximum,
                    const char* range, int64_t& value, int& code) {
    const std::string& text = c.words[index];
    switch (ParseNumber(text, minimum, maximum, value)) {
        case Number::Ok:
            return true;
        case Number::NotANumber:
            code = Usage(c, std::string(what) + " must be a number, not '" + text + "'");
            return false;
        case Number::OutOfRange:
            break;
    }
    code = Usage(c, std::string(what) + " must be " + range + ", not '" + text + "'");
    return false;
}

// Pipe numbers are any 32-bit value (negative ones name PIPE0-1, ...).
bool PipeArgument(const Context& c, size_t index, int32_t& pipe, int& code) {
    int64_t value = 0;
    if (!NumberArgument(c, index, "the pipe", INT32_MIN, INT32_MAX, "-2147483648 to 2147483647", value, code))
        return false;
    pipe = static_cast<int32_t>(value);
    return true;
}

// Multi_SetGuid (when --guid was given) and Multi_Init. False with a
// message when no device is present.
bool FindDevices(const Context& c, std::vector<int32_t>& ids) {
    const GuidWords& g = c.invocation.guid;
    if (c.invocation.guidGiven) CallSetGuid(c.log, g);
    int32_t found[MOST_DEVICES];
    int32_t count = 0;
    if (CallInit(c.log, found, &count) != 0) {
        Complain(c.io.err, "no device of the interface class %s is present%s", FormatGuid(g).c_str(),
                 c.invocation.simulate < 0 && !c.invocation.replayGiven ? NoDeviceHint() : "");
        return false;
    }
    ids.assign(found, found + (count < 0 ? 0 : count > MOST_DEVICES ? MOST_DEVICES : count));
    return true;
}

// The tool's own listing of the class only looks on: under --replay it
// takes none of the recorded listings and opens, which are the library's.
std::vector<std::string> ListOwnPaths(const qvsim::Win32Functions& calls, const GuidWords& guid) {
    qvsim::ReplayOnlooker onlooker;
    return ListInterfacePaths(calls, guid);
}

// FindDevices, with the interface path of each id in `paths` when the
// tool's own listing of the class, right before and right after
// Multi_Init, matches the ids (interface_paths.h); otherwise `paths` is
// empty and `problem` says why.
bool FindDevicesWithPaths(const Context& c, std::vector<int32_t>& ids, std::vector<std::string>& paths,
                          std::string& problem) {
    const qvsim::Win32Functions& calls = ClassCalls(c.invocation.simulate >= 0 || c.invocation.replayGiven);
    paths.clear();
    const std::vector<std::string> before = ListOwnPaths(calls, c.invocation.guid);
    if (!FindDevices(c, ids)) return false;
    MatchPaths(before, ListOwnPaths(calls, c.invocation.guid), ids, paths, problem);
    return true;
}

// "  0<TAB>path" on standard error for each device of `which`.
void ListDevices(FILE* err, const std::vector<int32_t>& ids, const std::vector<std::string>& paths,
                 const std::vector<size_t>& which) {
    for (size_t k : which) fprintf(err, "  %d\t%s\n", ids[k], paths[k].c_str());
}

// The device that --device names: the id whose path is the text, or else
// the one whose path holds it.
int NamedDevice(const Context& c, int32_t& id, std::string& path) {
    const std::string& text = c.invocation.device;
    std::vector<int32_t> ids;
    std::vector<std::string> paths;
    std::string problem;
    if (!FindDevicesWithPaths(c, ids, paths, problem)) return EXIT_NO_DEVICE;
    if (paths.empty()) {
        Complain(c.io.err, "cannot tell which id has which interface path, so --device '%s' names no device: %s",
                 text.c_str(), problem.c_str());
        return EXIT_UNKNOWN_ID;
    }
    const std::vector<size_t> found = FindPaths(paths, text);
    if (found.size() == 1) {
        id = ids[found[0]];
        path = paths[found[0]];
        return EXIT_DONE;
    }
    if (found.empty()) {
        Complain(c.io.err, "no device's interface path is or holds '%s'; the devices present:", text.c_str());
        std::vector<size_t> all(ids.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = k;
        ListDevices(c.io.err, ids, paths, all);
        return EXIT_UNKNOWN_ID;
    }
    Complain(c.io.err, "'%s' is part of the interface paths of %u devices; give more of the one meant:",
             text.c_str(), static_cast<unsigned>(found.size()));
    ListDevices(c.io.err, ids, paths, found);
    return EXIT_USAGE;
}

// The device the command names: by --device, or by the number in
// words[index], which must then be the id of a present device. Ids from
// Multi_Init are 0 to 2147483647; any 32-bit number is taken, and a
// negative one is passed on (no device has it).
int DeviceId(const Context& c, size_t index, int32_t& id) {
    std::string path;
    if (c.invocation.deviceGiven) return NamedDevice(c, id, path);
    int64_t value = 0;
    int code = EXIT_DONE;
    if (!NumberArgument(c, index, "the device id", INT32_MIN, INT32_MAX, "-2147483648 to 2147483647", value, code))
        return code;
    id = static_cast<int32_t>(value);
    std::vector<int32_t> ids;
    if (!FindDevices(c, ids)) return EXIT_NO_DEVICE;
    for (int32_t listed : ids) {
        if (listed == id) return EXIT_DONE;
    }
    std::string present;
    for (int32_t listed : ids) present += " " + std::to_string(listed);
    Complain(c.io.err, "no device has the id %d (present:%s)", id, present.c_str());
    return EXIT_UNKNOWN_ID;
}

int Failed(const Context& c, const char* what) {
    Complain(c.io.err, "%s failed or timed out", what);
    return EXIT_REQUEST_FAILED;
}

// All of `file`, or one byte more than a write sends, so that a larger
// input is told apart without reading it to its end.
bool ReadAll(FILE* file, std::vector<uint8_t>& bytes) {
    static uint8_t block[65536];
    size_t got;
    while (bytes.size() <= MAX_TRANSFER_LENGTH && (got = fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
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
    const int error = errno;
    if (file != nullptr && !standardInput) fclose(file);
    if (!read) {
        Complain(c.io.err, "cannot read %s: %s", standardInput ? "standard input" : name.c_str(), strerror(error));
        return EXIT_LOCAL_FILE;
    }
    if (bytes.size() > MAX_TRANSFER_LENGTH)
        return Usage(c, shown + " holds more than 16777216 bytes, the most that one write sends");
    return EXIT_DONE;
}

// Each id with its interface path, "0<TAB>\\?\usb#...", or with --device
// the one device it names.
int List(const Context& c) {
    int code = EXIT_DONE;
    if (!Arguments(c, 1, 0, "list takes no arguments", code)) return code;
    std::vector<int32_t> ids(1);
    std::vector<std::string> paths(1);
    std::string problem;
    if (c.invocation.deviceGiven) {
        if ((code = NamedDevice(c, ids[0], paths[0])) != EXIT_DONE) return code;
    } else if (!FindDevicesWithPaths(c, ids, paths, problem)) {
        return EXIT_NO_DEVICE;
    }
    for (size_t k = 0; k < ids.size(); ++k) {
        if (paths.empty()) Print(c.out, "%d\n", ids[k]);
        else Print(c.out, "%d\t%s\n", ids[k], paths[k].c_str());
    }
    if (paths.empty()) Complain(c.io.err, "the ids are shown without their interface paths: %s", problem.c_str());
    return EXIT_DONE;
}

// Where read puts the bytes: standard output (a hex dump, or the bytes
// themselves with -o -), or the file of -o. A file is opened before any
// byte is taken from the device, and written whole or not at all: into a
// new file beside it, renamed over it once the read has succeeded and
// every byte is there, so that a failed read leaves an existing file as it
// was (a device or a pipe is written directly).
struct ReadDestination {
    Output file{nullptr, ""};
    std::string target;   // the file replaced
    std::string created;  // the new file beside it; empty when written directly
};

// A new, empty file beside `target` (FILE.quelvix-<process id>, with a
// count after it while that name is taken), with its name in `created`.
FILE* CreateBeside(const std::string& target, std::string& created, std::string& error) {
    const std::string stem = target + ".quelvix-" + std::to_string(ProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + (attempt != 0 ? "-" + std::to_string(attempt) : "");
        FILE* file = CreateNew(created, target);
        if (file != nullptr) return file;
        if (errno != EEXIST) break;
    }
    error = strerror(errno);
    return nullptr;
}

int OpenDestination(const Context& c, ReadDestination& d) {
    const std::string& name = c.invocation.output;
    d.file.name = name;
    std::string error;
    if (ReplaceableFile(name, d.target)) {
        d.file.file = CreateBeside(d.target, d.created, error);
        if (d.file.file == nullptr) d.created.clear();
    } else {
        d.file.file = fopen(name.c_str(), "wb");
        if (d.file.file == nullptr) error = strerror(errno);
    }
    if (d.file.file != nullptr) return EXIT_DONE;
    Complain(c.io.err, "cannot create %s: %s", name.c_str(), error.c_str());
    return EXIT_LOCAL_FILE;
}

// Closes the file of -o and, for a new file beside it, renames it over
// the file or removes it: a failed read keeps the bytes it brought in the
// new file, and names it. False when the bytes did not all reach the file.
bool CloseDestination(const Context& c, ReadDestination& d, const TransferRun& run) {
    const bool delivered = Deliver(c.io.err, d.file, true);
    if (d.created.empty()) return delivered;
    const char* name = c.invocation.output.c_str();
    if (!delivered || (run.failed && run.done == 0)) {
        remove(d.created.c_str());
        if (!delivered) Complain(c.io.err, "%s is as it was", name);
        return delivered;
    }
    if (run.failed) {
        Complain(c.io.err, "%s is as it was; the %u bytes read before the failure are in %s", name, run.done,
                 d.created.c_str());
        return true;
    }
    std::string error;
    if (RenameOver(d.created, d.target, error)) return true;
    Complain(c.io.err, "cannot replace %s: %s; the %u bytes read are in %s", name, error.c_str(), run.done,
             d.created.c_str());
    return false;
}

int Read(const Context& c) {
    const Invocation& v = c.invocation;
    int code = EXIT_DONE;
    int32_t pipe = 0, id = 0;
    int64_t length = 0;
    if (!Arguments(c, 1, 3, "read wants ID PIPE LENGTH", code) || !PipeArgument(c, 2, pipe, code) ||
        !NumberArgument(c, 3, "the length", 0, MAX_TRANSFER_LENGTH, "0 to 16777216", length, code))
        return code;
    if ((code = DeviceId(c, 1, id)) != EXIT_DONE) return code;

    const bool raw = v.outputGiven;
    const bool toFile = raw && v.output != "-";
    ReadDestination destination;
    if (toFile && (code = OpenDestination(c, destination)) != EXIT_DONE) return code;
    Output& data = toFile ? destination.file : c.out;
    if (raw && !toFile) UseBinaryMode(data.file);
    const bool toTerminal = IsTerminal(data.file);

    std::vector<uint8_t> buffer(length != 0 ? length : 1);
    const TransferRun run =
        Transfer(static_cast<uint32_t>(length), v.chunk, c.io.err, v.chunk != 0 && IsTerminal(c.io.err), "read",
                 [&](uint32_t offset, uint32_t ask) {
                     return CallReadData(c.log, id, pipe, buffer.data() + offset, ask, v.timeoutMs);
                 });
    // The bytes read before a failure have left the device: they are written too.
    if (raw) Write(data, buffer.data(), run.done);
    else HexDump(data, buffer.data(), run.done);
    data.lost = "the " + std::to_string(run.done) + " bytes read from the device are lost";
    const bool delivered = toFile ? CloseDestination(c, destination, run) : Deliver(c.io.err, data, false);

    if (run.failed && v.chunk == 0) return Failed(c, "the read");
    if (run.failed) {
        Complain(c.io.err, "the read failed or timed out after %u of %u bytes (transfer %u)", run.done,
                 static_cast<uint32_t>(length), run.transfers);
        return EXIT_REQUEST_FAILED;
    }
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
    if ((code = ReadInput(c, c.words[3], bytes)) != EXIT_DONE) return code;
    if ((code = DeviceId(c, 1, id)) != EXIT_DONE) return code;

    const uint32_t total = static_cast<uint32_t>(bytes.size());
    const TransferRun run =
        Transfer(total, v.chunk, c.io.err, v.chunk != 0 && IsTerminal(c.io.err), "wrote",
                 [&](uint32_t offset, uint32_t ask) {
                     return CallWriteData(c.log, id, pipe, bytes.data() + offset, ask, v.timeoutMs);
                 });
    if (run.failed && v.chunk == 0) return Failed(c, "the write");
    if (run.failed) {
        Complain(c.io.err, "the write failed or timed out after %u of %u bytes (transfer %u)", run.done, total,
                 run.transfers);
        return EXIT_REQUEST_FAILED;
    }
    c.out.done = "wrote " + std::to_string(run.done) + " of " + std::to_string(total) + " bytes to the device";
    Print(c.out, "wrote %u of %u bytes%s\n", run.done, total,
          v.chunk != 0 ? TransferDetails(run, v.chunk).c_str() : "");
    return EXIT_DONE;
}

int Vendor(const Context& c) {
    const std::vector<std::string>& w = c.words;
    int code = EXIT_DONE;
    if (w.size() < 2) return Usage(c, "vendor wants scan, e2prom or read");
    const std::string& request = w[1];
    const char* form = request == "scan"     ? "vendor scan wants ID VALUE8 VALUE16"
                       : request == "e2prom" ? "vendor e2prom wants ID VALUE8 PARAM8 VALUE16"
                       : request == "read"   ? "vendor read wants ID"
                                             : nullptr;
    if (form == nullptr) return Usage(c, "unknown vendor request '" + request + "' (scan, e2prom or read)");
    const size_t values = request == "scan" ? 2 : request == "e2prom" ? 3 : 0;
    if (!Arguments(c, 2, 1 + values, form, code)) return code;
    int64_t value8 = 0, param8 = 0, value16 = 0;
    if (values != 0) {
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
        char text[8];
        snprintf(text, sizeof text, "0x%02X", answer);
        c.out.done = "device " + std::to_string(id) + " answered " + text;
        Print(c.out, "%s\n", text);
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
    if (CallFlushBuffer(c.log, id, pipe) != 0) return Failed(c, "the flush");
    c.out.done = "flushed pipe " + std::to_string(pipe) + " of device " + std::to_string(id);
    Print(c.out, "%s\n", c.out.done.c_str());
    return EXIT_DONE;
}

// The options a command takes beyond the global ones.
enum Takes : unsigned { TAKES_TIMEOUT = 1, TAKES_CHUNK = 2, TAKES_OUTPUT = 4 };

struct Command {
    const char* name;
    int (*run)(const Context&);
    unsigned takes;
    size_t idAt;  // the word that holds the device id (0: none)
};

const Command COMMANDS[] = {
    {"list", List, 0, 0},
    {"read", Read, TAKES_TIMEOUT | TAKES_CHUNK | TAKES_OUTPUT, 1},
    {"write", Write, TAKES_TIMEOUT | TAKES_CHUNK, 1},
    {"vendor", Vendor, 0, 2},
    {"flush", Flush, 0, 1},
};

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
    return nullptr;
}

int Unknown(const Streams& io, const std::string& name) {
    Complain(io.err, "unknown command '%s'", name.c_str());
    fputs("try 'quelvix --help'\n", io.err);
    return EXIT_USAGE;
}

// --version: the tool's, then the loaded DLL's.
int Version(const Streams& io, Output& out) {
    Print(out, "quelvix %d.%d.%d\n", QUELVIX_VERSION_MAJOR, QUELVIX_VERSION_MINOR, QUELVIX_VERSION_PATCH);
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
    Library library;
    const Context context{v, io, out, command->name, CallLog{io.err, v.verbose, library}, CommandWords(v, *command)};
    if (const char* misplaced = Misplaced(v, command->takes))
        return Usage(context, std::string(misplaced) + ", not " + command->name);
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
    Output out{io.out, "standard output"};
    const int code = Dispatch(invocation, io, out);
    if (!Deliver(io.err, out, false) && code == EXIT_DONE) return EXIT_LOCAL_FILE;
    return code;
}

}  // namespace qvcli
