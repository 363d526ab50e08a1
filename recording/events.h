// A recording of a station's device traffic, in memory: what the recorder
// assembles from the library's platform calls and what the loader reads
// back from a file (docs/recording.md defines the file).
//
// The events are the library's requests as the station engineer sees
// them: each listing of the interface class, each open of a device or of
// one of its pipes, each transfer with how it ended, each vendor block and
// each pipe reset. Devices are numbered in the order the listings first
// name their paths, from 0.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace qvrec {

// The version of the file format this build writes and reads.
constexpr int FORMAT_VERSION = 1;

// How a request ended, as the application saw it.
enum class End {
    Completed,  // the request succeeded with `count` bytes
    Failed,     // the request failed with `error` (at once, or after pending)
    TimedOut,   // the library's time-out passed and the request was cancelled
    Unfinished, // still under way when the recording stopped: no count, data or error
};

enum class Kind { List, Open, Read, Write, Vendor, Reset };

// No pipe: an open of the device's own path.
constexpr int64_t NO_PIPE = INT64_MIN;

struct Event {
    Kind kind = Kind::Open;
    int line = 0;          // the line of the file it was read from (0: not read from a file)
    double t = 0;          // milliseconds from the recording's start to the call
    // List: the class ("{...}"), the paths in member order, or the error of
    // a listing that failed.
    std::string cls;
    std::vector<std::string> paths;
    int32_t device = -1;   // every kind but List
    int64_t pipe = NO_PIPE;  // Open of a pipe, Read, Write, Reset
    // Open of another name under the device path ("0", which Multi_OpenDev
    // holds open): the name after the backslash.
    std::string name;
    // Read and Write: the length asked; Vendor: the block's `length`.
    uint32_t length = 0;
    // Write and vendor out: the bytes sent; Read and vendor in: the bytes
    // that arrived.
    std::vector<uint8_t> data;
    uint32_t count = 0;    // the bytes the request reported to the application, never more than `length`
    // Read, Write, Vendor: what the driver reported when it said more than
    // `length` (0 otherwise); the library gave the application `count`.
    uint32_t driverCount = 0;
    End end = End::Completed;
    uint32_t error = 0;    // Open: 0 or the open's error; Failed and TimedOut: the request's error
    bool pending = false;  // the request was under way before it ended
    double ms = 0;         // pending: milliseconds from issue to end
    // Vendor: in (an answer comes back) or out, and the block's fields.
    bool vendorIn = false;
    uint32_t request = 0, param = 0;
};

struct Header {
    int version = FORMAT_VERSION;
    std::string quelvix;   // the library's version, "1.0.0"
    std::string arch;      // "x86", "x64"
    std::string system;    // "windows", or "simulator" for the Linux build
    std::string cls;       // the class of the first listing
};

struct Recording {
    std::string file;      // where it was read from, for messages
    Header header;
    std::vector<std::string> devices;  // the paths, by device number
    std::vector<Event> events;         // in the order of the lines
};

// The name of an end in the file, and of a kind.
const char* EndName(End end);
const char* KindName(Kind kind);

}  // namespace qvrec
