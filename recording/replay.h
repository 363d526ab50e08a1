// Replay: the simulator's devices as the devices of a recording
// (docs/recording.md, "Replay"), through the simulator's device-behaviour
// seam (sim/behaviour.h). The replay decides what the recorded devices
// list, how their opens end and how and when their requests end; the
// simulator keeps the system's checks and its bookkeeping.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "recording/events.h"

namespace qvrec {

// The comparisons a replay makes of what comes with what was recorded,
// one bit each, with the values of the kit's QVKIT_MATCH_* bits.
constexpr uint32_t COMPARE_WRITE_BYTES = 0x10;    // a write's bytes, as far as both go
constexpr uint32_t COMPARE_WRITE_LENGTH = 0x20;   // a write's length
constexpr uint32_t COMPARE_VENDOR_FIELDS = 0x40;  // a vendor block's direction, request, param, length, out data
constexpr uint32_t COMPARE_READ_LENGTH = 0x80;    // the length a read asks for
constexpr uint32_t COMPARE_ALL = 0xF0;            // strict
constexpr uint32_t COMPARE_NONE = 0;              // loose

// How a recording is replayed.
struct ReplayOptions {
    // The comparisons made, per device and pipe, in order; the first
    // difference is a violation naming the recording's line, what it
    // recorded and what came. With any comparison, a request the recording
    // lacks and a recorded write or vendor request that never came are
    // differences too. None (loose): the reads and answers are fed, and
    // nothing that comes is checked.
    uint32_t compare = COMPARE_ALL;
    // The recorded time a request was under way, times this factor, before
    // it ends; a recorded time-out waits the library's time-out times this
    // factor. 0: every request ends as soon as the library waits for it.
    double timeFactor = 0;
    // A file the replay appends its course to, a line at a time, each
    // written through as it happens, so that it survives any ending of the
    // process: {"line":N} for each recorded step taken (N its line in the
    // recording), and the first difference, {"difference":"FILE:LINE: ..."}.
    // Empty: none.
    std::string log;
};

// Resets the simulator (qvsim::Reset) and becomes the devices of a
// recording until the next Reset: each listing of the library lists the
// paths of the next recorded listing (the last one stays), each open of a
// device or pipe gets the next recorded result of that name (beyond them
// an open follows the listing), each read of a pipe the next recorded
// bytes, count and end (a recorded time-out times out), each write and
// vendor request the next recorded end and answer on its device and pipe.
// Each queue takes its steps in the order of their `t` (the file lists
// requests as they ended), steps of the same `t` in the file's order. A
// request recorded as unfinished stays pending until the library cancels
// it, as a recorded time-out does; one whose driver reported more than
// its length reports the driver's count again.
// Requests the recording does not have: a read stays pending until the
// library's time-out (scaled as above), a write completes whole, a vendor
// request gets the device's own answer; with any comparison each is a
// difference, and a recorded write or vendor request that never came is
// in qvsim::Leftovers.
// False, with nothing changed, when the log cannot be opened.
bool Replay(const Recording& recording, const ReplayOptions& options = ReplayOptions(),
            std::string* error = nullptr);

// What a replay with comparisons found so far, as qvsim::Leftovers has
// it: its first difference, or else the first recorded write or vendor
// request that never came. Empty when none, or when no replay with
// comparisons runs.
std::vector<std::string> ReplayDifferences();

// While one lives, the calls of its thread only look: a listing shows the
// paths the library's last listing got (the first recorded before it), and
// an open follows the listing, taking no recorded result. For a program
// that lists the class itself beside the library, as the quelvix tool does.
class ReplayOnlooker {
  public:
    ReplayOnlooker();
    ~ReplayOnlooker();
    ReplayOnlooker(const ReplayOnlooker&) = delete;
    ReplayOnlooker& operator=(const ReplayOnlooker&) = delete;
};

}  // namespace qvrec
