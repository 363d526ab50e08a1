// The one overlapped request with a time-out that every transfer and
// control request of the library goes through.
#pragma once

#include "platform.h"

namespace quelvix {

enum class RequestKind { Read, Write, Control };

// The overlapped call to issue and its buffers. For Read, `output` receives
// the data; for Write, `input` holds it; Control passes both to
// DeviceIoControl with `code`.
struct RequestOperation {
    RequestKind kind;
    DWORD code;
    const void* input;
    DWORD inputSize;
    void* output;
    DWORD outputSize;
};

struct RequestOutcome {
    DWORD error;        // 0 on success, ERROR_TIMEOUT when the time-out ended first
    DWORD transferred;  // meaningful only when error is 0
};

// Issues `operation` on `handle` (opened for overlapped I/O) with its own
// event and record, and waits up to `timeoutMs` (INFINITE waits without
// limit). A request still under way then is cancelled with CancelIo.
//
// The call returns only once the request has ended: after a cancel, and
// after a failed wait (which cancels as well), it waits for the request's
// completion with GetOverlappedResult before it releases the event and the
// record. So no request ever writes to the record or to the operation's
// buffers after TimedRequest has returned. A timed-out request stays
// ERROR_TIMEOUT whatever its final outcome.
//
// When the event cannot be created the request is not issued, and the
// outcome is the error of CreateEventA.
RequestOutcome TimedRequest(HANDLE handle, const RequestOperation& operation, DWORD timeoutMs);

// Sends IOCTL_PIPE_RESET on the pipe handle of a failed transfer, with a
// time-out of 1000 ms. Its outcome is not looked at.
void ResetPipe(HANDLE pipeHandle);

constexpr DWORD CONTROL_TIMEOUT_MS = 1000;

}  // namespace quelvix
