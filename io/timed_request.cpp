#include "io/timed_request.h"

#include <string.h>

#include "io/driver_interface.h"

namespace quelvix {
namespace {

BOOL Issue(HANDLE handle, const RequestOperation& op, DWORD* transferred, OVERLAPPED* record) {
    switch (op.kind) {
        case RequestKind::Read:
            return ReadFile(handle, op.output, op.outputSize, transferred, record);
        case RequestKind::Write:
            return WriteFile(handle, op.input, op.inputSize, transferred, record);
        case RequestKind::Control:
            break;
    }
    return DeviceIoControl(handle, op.code, const_cast<void*>(op.input), op.inputSize, op.output,
                           op.outputSize, transferred, record);
}

// A failure must never read as success, even if the system left no code.
DWORD LastErrorOr(DWORD fallback) {
    DWORD error = GetLastError();
    return error != 0 ? error : fallback;
}

// Cancels a request that is still under way and blocks until it has ended,
// so that nothing it names is released or handed back while in use. Only
// the record's status proves the end: the waiting GetOverlappedResult waits
// on the event, which a stray SetEvent can have set, and then reports a
// record that is still pending as a success; or it fails at once when the
// event is unusable. So after it the status is polled for as long as it
// says the request is under way.
void CancelAndAwaitEnd(HANDLE handle, OVERLAPPED* record) {
    CancelIo(handle);
    DWORD ignored = 0;
    GetOverlappedResult(handle, record, &ignored, TRUE);
    while (!HasOverlappedIoCompleted(record)) Sleep(1);
}

// Waits up to `timeoutMs` for a request that is under way and gives its
// error value; a request that has not ended by then is cancelled and
// awaited.
DWORD AwaitRequest(HANDLE handle, OVERLAPPED* record, DWORD* transferred, DWORD timeoutMs) {
    const DWORD wait = WaitForSingleObject(record->hEvent, timeoutMs);
    if (wait == WAIT_TIMEOUT) {
        CancelAndAwaitEnd(handle, record);
        return ERROR_TIMEOUT;
    }
    if (wait != WAIT_OBJECT_0) {
        const DWORD error = LastErrorOr(ERROR_GEN_FAILURE);
        CancelAndAwaitEnd(handle, record);
        return error;
    }
    const DWORD error = GetOverlappedResult(handle, record, transferred, FALSE) ? 0 : LastErrorOr(ERROR_GEN_FAILURE);
    if (HasOverlappedIoCompleted(record)) return error;
    // Signalled, yet still under way: a stray signal, not this request's end.
    CancelAndAwaitEnd(handle, record);
    return error != 0 ? error : ERROR_IO_INCOMPLETE;
}

}  // namespace

RequestOutcome TimedRequest(HANDLE handle, const RequestOperation& operation, DWORD timeoutMs) {
    RequestOutcome outcome = {0, 0, false};
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) {
        outcome.error = LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
        return outcome;
    }
    outcome.issued = true;

    if (!Issue(handle, operation, &outcome.transferred, &record)) {
        outcome.error = LastErrorOr(ERROR_GEN_FAILURE);
        if (outcome.error == ERROR_IO_PENDING) {
            outcome.error = AwaitRequest(handle, &record, &outcome.transferred, timeoutMs);
        }
    }

    CloseHandle(record.hEvent);
    return outcome;
}

void ResetPipe(HANDLE pipeHandle) {
    const RequestOperation reset = {RequestKind::Control, IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0};
    TimedRequest(pipeHandle, reset, CONTROL_TIMEOUT_MS);
}

}  // namespace quelvix
