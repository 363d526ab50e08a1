// The one overlapped request with a time-out that every transfer and
// control request of the library goes through.
#pragma once

#include "quelvix_platform.h"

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
    bool issued;        // false when the request never reached the driver
};

// Issues `operation` on `handle` (opened for overlapped I/O) with its own
// event and record, and waits up to `timeoutMs` (INFINITE waits without
// limit). A request still under way then is cancelled with CancelIo.
//
// The call returns only once the request has ended, so no request ever
// writes to the record or to the operation's buffers after TimedRequest has
// returned. The record's status (HasOverlappedIoCompleted) is the one proof
// of that end: a signalled event is not, since another thread's stray
// SetEvent on a reused handle value sets it too, and neither is a
// GetOverlappedResult that returned, since its waiting form reports a record
// still pending as a success once the event is set.
//
// Three paths leave a request under way and cancel it: the time-out; a
// failed wait; and a signalled event while the record still says the
// request is under way. After CancelIo the end is awaited with
// GetOverlappedResult(..., TRUE), and then, for as long as the record is
// still pending (a stray signal, or an event that can no longer be waited
// on), its status is polled with Sleep(1) between reads. The driver must end
// a cancelled request, so the poll ends; until it does, the call waits, with
// no bound of its own.
//
// A cancelled request counts as failed whatever its final outcome: the
// time-out gives ERROR_TIMEOUT, the other two the error that showed them.
//
// When the event cannot be created the request is not issued (`issued` is
// false), and the error is that of CreateEventA.
RequestOutcome TimedRequest(HANDLE handle, const RequestOperation& operation, DWORD timeoutMs);

// Sends IOCTL_PIPE_RESET on the pipe handle of a failed transfer, with a
// time-out of 1000 ms. Its outcome is not looked at.
void ResetPipe(HANDLE pipeHandle);

constexpr DWORD CONTROL_TIMEOUT_MS = 1000;

}  // namespace quelvix
