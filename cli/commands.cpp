// The commands: find the devices with Multi_Init, check the id, make one
// call, report its result.
#include "commands.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "output.h"
#include "quelvix.h"

namespace qvcli {

namespace {

constexpr uint32_t MAX_READ_LENGTH = 16u * 1024u * 1024u;

struct Context {
    const Invocation& invocation;
    const Streams& io;
    const char* command;  // for messages and help
};

int Usage(const Context& c, const std::string& problem) {
    Complain(c.io.err, "%s", problem.c_str());
    fprintf(c.io.err, "try 'quelvix %s --help'\n", c.command);
    return EXIT_USAGE;
}

// Multi_SetGuid (when --guid was given) and Multi_Init. Empty with a
// message when no device is present.
bool FindDevices(const Context& c, std::vector<int32_t>& ids) {
    const GuidWords& g = c.invocation.guid;
    if (c.invocation.guidGiven) Multi_SetGuid(g.w0, g.w1, g.w2, g.w3);
    int32_t found[127];
    int32_t count = 0;
    if (Multi_Init(found, &count) != 0) {
        Complain(c.io.err, "no device of the interface class %s is present", FormatGuid(g).c_str());
        return false;
    }
    ids.assign(found, found + count);
    return true;
}

// Finds the devices and checks that `text` is the id of one of them.
int DeviceId(const Context& c, const std::string& text, int32_t& id) {
    if (!ParseSigned(text, id)) return Usage(c, "the device id must be a number, not '" + text + "'");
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

bool Arguments(const Context& c, size_t count) { return c.invocation.words.size() == count + 1; }

bool ReadAll(FILE* file, std::vector<uint8_t>& bytes) {
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return ferror(file) == 0;
}

int List(const Context& c) {
    if (!Arguments(c, 0)) return Usage(c, "list takes no arguments");
    std::vector<int32_t> ids;
    if (!FindDevices(c, ids)) return EXIT_NO_DEVICE;
    for (int32_t id : ids) fprintf(c.io.out, "%d\n", id);
    return EXIT_DONE;
}

int Read(const Context& c) {
    const std::vector<std::string>& w = c.invocation.words;
    if (!Arguments(c, 3)) return Usage(c, "read wants ID PIPE LENGTH");
    int32_t pipe = 0;
    uint32_t length = 0;
    if (!ParseSigned(w[2], pipe)) return Usage(c, "the pipe must be a number, not '" + w[2] + "'");
    if (!ParseUnsigned(w[3], MAX_READ_LENGTH, length))
        return Usage(c, "the length must be a number from 0 to 16777216, not '" + w[3] + "'");
    int32_t id = 0;
    if (int code = DeviceId(c, w[1], id)) return code;
    std::vector<uint8_t> buffer(length ? length : 1);
    const int32_t got = Multi_ReadData(id, pipe, buffer.data(), length, c.invocation.timeoutMs);
    if (got < 0) return Failed(c, "the read");
    HexDump(c.io.out, buffer.data(), static_cast<size_t>(got));
    return EXIT_DONE;
}

int Write(const Context& c) {
    const std::vector<std::string>& w = c.invocation.words;
    if (!Arguments(c, 3)) return Usage(c, "write wants ID PIPE FILE (or - for standard input)");
    int32_t pipe = 0;
    if (!ParseSigned(w[2], pipe)) return Usage(c, "the pipe must be a number, not '" + w[2] + "'");
    std::vector<uint8_t> bytes;
    if (w[3] == "-") {
        if (!ReadAll(c.io.in, bytes)) {
            Complain(c.io.err, "cannot read standard input");
            return EXIT_LOCAL_FILE;
        }
    } else {
        FILE* file = fopen(w[3].c_str(), "rb");
        const bool read = file != nullptr && ReadAll(file, bytes);
        if (file != nullptr) fclose(file);
        if (!read) {
            Complain(c.io.err, "cannot read %s: %s", w[3].c_str(), strerror(errno));
            return EXIT_LOCAL_FILE;
        }
    }
    int32_t id = 0;
    if (int code = DeviceId(c, w[1], id)) return code;
    const int32_t wrote = Multi_WriteData(id, pipe, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                          c.invocation.timeoutMs);
    if (wrote < 0) return Failed(c, "the write");
    fprintf(c.io.out, "wrote %d of %zu bytes\n", wrote, bytes.size());
    return EXIT_DONE;
}

int Vendor(const Context& c) {
    const std::vector<std::string>& w = c.invocation.words;
    if (w.size() < 2) return Usage(c, "vendor wants scan, e2prom or read");
    const std::string& request = w[1];
    uint32_t value8 = 0, param8 = 0, value16 = 0;
    const size_t wanted = request == "scan" ? 5 : request == "e2prom" ? 6 : request == "read" ? 3 : 0;
    if (wanted == 0) return Usage(c, "unknown vendor request '" + request + "' (scan, e2prom or read)");
    if (w.size() != wanted) {
        return Usage(c, request == "scan"     ? "vendor scan wants ID VALUE8 VALUE16"
                        : request == "e2prom" ? "vendor e2prom wants ID VALUE8 PARAM8 VALUE16"
                                              : "vendor read wants ID");
    }
    if (request != "read") {
        const std::string& v16 = w[wanted - 1];
        if (!ParseUnsigned(w[3], 0xFF, value8)) return Usage(c, "VALUE8 must be 0 to 255, not '" + w[3] + "'");
        if (request == "e2prom" && !ParseUnsigned(w[4], 0xFF, param8))
            return Usage(c, "PARAM8 must be 0 to 255, not '" + w[4] + "'");
        if (!ParseUnsigned(v16, 0xFFFF, value16)) return Usage(c, "VALUE16 must be 0 to 65535, not '" + v16 + "'");
    }
    int32_t id = 0;
    if (int code = DeviceId(c, w[2], id)) return code;
    if (request == "scan") {
        if (Multi_Vender_ScanOrPrint(id, value8, value16) != 0) return Failed(c, "the ScanOrPrint request");
        fprintf(c.io.out, "ScanOrPrint sent to device %d\n", id);
    } else if (request == "e2prom") {
        if (Multi_Vender_E2prom(id, value8, param8, value16) != 0) return Failed(c, "the E2prom request");
        fprintf(c.io.out, "E2prom sent to device %d\n", id);
    } else {
        uint8_t answer = 0;
        if (Multi_Vender_Read(id, &answer) != 0) return Failed(c, "the Read request");
        fprintf(c.io.out, "0x%02X\n", answer);
    }
    return EXIT_DONE;
}

int Flush(const Context& c) {
    const std::vector<std::string>& w = c.invocation.words;
    if (!Arguments(c, 2)) return Usage(c, "flush wants ID PIPE");
    int32_t pipe = 0;
    if (!ParseSigned(w[2], pipe)) return Usage(c, "the pipe must be a number, not '" + w[2] + "'");
    int32_t id = 0;
    if (int code = DeviceId(c, w[1], id)) return code;
    if (Multi_Vender_FlushBuffer(id, pipe) != 0) return Failed(c, "the flush");
    fprintf(c.io.out, "flushed pipe %d of device %d\n", pipe, id);
    return EXIT_DONE;
}

struct Command {
    const char* name;
    int (*run)(const Context&);
    bool takesTimeout;
};

const Command COMMANDS[] = {
    {"list", List, false},
    {"read", Read, true},
    {"write", Write, true},
    {"vendor", Vendor, false},
    {"flush", Flush, false},
};

}  // namespace

int RunCommand(const Invocation& invocation, const Streams& io) {
    const std::vector<std::string>& w = invocation.words;
    if (w.empty()) {
        PrintHelp(invocation.help ? io.out : io.err, nullptr);
        return invocation.help ? EXIT_DONE : EXIT_USAGE;
    }
    if (w[0] == "help") {
        if (w.size() == 1) return PrintHelp(io.out, nullptr), EXIT_DONE;
        return PrintHelp(io.out, w[1].c_str()) ? EXIT_DONE : EXIT_USAGE;
    }
    for (const Command& command : COMMANDS) {
        if (w[0] != command.name) continue;
        if (invocation.help) {
            PrintHelp(io.out, command.name);
            return EXIT_DONE;
        }
        const Context context{invocation, io, command.name};
        if (invocation.timeoutGiven && !command.takesTimeout)
            return Usage(context, std::string("--timeout is for read and write, not ") + command.name);
        return command.run(context);
    }
    Complain(io.err, "unknown command '%s'", w[0].c_str());
    fputs("try 'quelvix --help'\n", io.err);
    return EXIT_USAGE;
}

}  // namespace qvcli
