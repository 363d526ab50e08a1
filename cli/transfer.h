// Long transfers: a read or write of many bytes as successive library
// calls of at most --chunk bytes, with a progress line and a summary.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

namespace qvcli {

struct TransferRun {
    uint32_t done = 0;       // bytes moved
    uint32_t transfers = 0;  // library calls made
    bool failed = false;     // the last call returned -1
    bool idle = false;       // with untilIdle: the last call returned -1 after some bytes, which ended the run
    double seconds = 0;
};

// One library call: moves up to `ask` bytes at `offset` of the data and
// gives the library's count, or -1.
using MoveFunction = std::function<int32_t(uint32_t offset, uint32_t ask)>;

// Calls `move` for at most `chunk` bytes at a time (all of `total` in one
// call for chunk 0; one call also for a total of 0) until `total` bytes
// have moved, a call fails, or a call moves fewer bytes than it asked for;
// with `untilIdle`, a call that fails after some bytes have moved ends the
// run as the device's having no more does (a device with nothing more to
// send lets a read wait out its time-out rather than end it short).
// A count above what was asked counts as what was asked: the tool never
// trusts the library to stay within its buffer. With `progress` set,
// "<verb> 65536 of 1048576 bytes (6%), 5.2 MiB/s, 0:03 left" is kept up to
// date on `err` (a terminal) and erased at the end.
TransferRun Transfer(uint32_t total, uint32_t chunk, bool untilIdle, FILE* err, bool progress, const char* verb,
                     const MoveFunction& move);

// " in 4 transfers of up to 16 bytes, 0.012 ms, 5.2 MiB/s": the summary's
// tail, and for a run that ended idle ", the last of which brought nothing
// (--until-idle)".
std::string TransferDetails(const TransferRun& run, uint32_t chunk);

}  // namespace qvcli
