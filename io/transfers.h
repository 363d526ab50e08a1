// Bulk transfers over a device's numbered pipes.
#pragma once

#include "timed_request.h"

namespace quelvix {

// One transfer on a freshly opened pipe: RequestKind::Read fills `buffer`,
// RequestKind::Write sends it. Gives the count the driver reports (0 to
// `length`), or -1. A failed transfer (at once, on completion, by time-out
// or by a failed wait) resets the pipe on the same handle before the close.
int32_t TransferPipeData(RequestKind kind, int32_t id, int32_t pipe, void* buffer, DWORD length,
                         DWORD timeoutMs);

}  // namespace quelvix
