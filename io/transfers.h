// Bulk transfers over a device's numbered pipes.
#pragma once

#include "io/timed_request.h"

namespace quelvix {

// One transfer on a freshly opened pipe: a read fills `buffer`, a write
// sends it. Each gives the count the driver reports, or -1. A failed
// transfer (at once, on completion, by time-out or by a failed wait) resets
// the pipe on the same handle before the close; one that was never issued
// (no event for it) leaves the pipe alone.
//
// The count is never more than `length`, nor more than 0x7FFFFFFF, so a
// success can never read as -1 or as negative: a driver that reports more
// than it was given room for is reported as having filled the buffer.
int32_t ReadPipeData(int32_t id, int32_t pipe, void* buffer, DWORD length, DWORD timeoutMs);
int32_t WritePipeData(int32_t id, int32_t pipe, const void* buffer, DWORD length, DWORD timeoutMs);

}  // namespace quelvix
