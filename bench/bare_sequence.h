// The Win32 call sequences the library's exports are made of, made directly:
// the "_bare" twins of the benchmarks. They use only the platform's Win32
// functions, so they run on the simulator, on the stub platform and on
// Windows alike. Each one follows its export call for call, failure paths
// included: tests/twins runs every twin beside its export and compares the
// calls the simulator saw. A twin is the platform calls alone, branching
// on what they give: what the library adds (the clamp of a count, the
// fallback for a failure without a code, the check that a path fits) is
// the library's own cost, and the twin leaves it out.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "quelvix_platform.h"

namespace bench {

enum { READ = 0, WRITE = 1, CONTROL = 2 };

HANDLE OpenOverlapped(const std::string& name);

struct BareOutcome {
    bool succeeded;
    DWORD error;        // what GetLastError gave for a failure, ERROR_TIMEOUT when the time-out ended first
    DWORD transferred;  // meaningful only on success
    bool issued;        // false when no event could be made: nothing was issued
};

// One request as TimedRequest makes it: its own event and record, the wait,
// and for a request still under way the cancel and the wait for its end.
BareOutcome BareRequest(HANDLE handle, int kind, DWORD code, const void* input, DWORD inputSize, void* output,
                        DWORD outputSize, DWORD timeoutMs);

// Multi_ReadData / Multi_WriteData on the pipe's joined path: open, request,
// reset after a failed request that was issued, close. Gives the count
// the request reported, unclamped, or -1.
int32_t BareTransfer(int kind, const std::string& pipePath, void* buffer, DWORD length, DWORD timeoutMs);

// The vendor requests on a fresh handle of the device: the 16-byte block
// names `data` (published for the request's time), which for
// IOCTL_VENDOR_IN is also the output buffer. Gives 0 or -1.
int32_t BareVendor(const std::string& devicePath, DWORD code, uint32_t param, uint32_t request, void* data,
                   DWORD length);

// Multi_Vender_FlushBuffer: the count request, then one read of that many
// bytes into a drain buffer from the platform's allocation pair.
int32_t BareFlush(const std::string& devicePath, const std::string& pipePath, int32_t pipe);

// Multi_Init's refresh of a table that lists `listed` (in list order): the
// prune pass's open and close of each, then the enumeration of `guid` with
// the detail calls, detail buffer, probe open and close per interface.
void BareRefresh(const GUID& guid, const std::vector<std::string>& listed);

}  // namespace bench
