#include "timed_request.h"

#include <string.h>

#include "driver_interface.h"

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
// so that nothing it names is released or handed back while in use.
void CancelAndAwaitEnd(HANDLE handle, OVERLAPPED* record) {
    CancelIo(handle);
    DWORD ignored = 0;
    GetOverlappedResult(handle, record, &ignored, TRUE);
}

}  // namespace

RequestOutcome TimedRequest(HANDLE handle, const RequestOperation& operation, DWORD timeoutMs) {
    RequestOutcome outcome = {0, 0};
    OVERLAPPED record;
    memset(&record, 0, sizeof record);
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) {
        outcome.error = LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
        return outcome;
    }

    if (!Issue(handle, operation, &outcome.transferred, &record)) {
        outcome.error = LastErrorOr(ERROR_GEN_FAILURE);
        if (outcome.error == ERROR_IO_PENDING) {
            DWORD wait = WaitForSingleObject(record.hEvent, timeoutMs);
            if (wait == WAIT_OBJECT_0) {
                outcome.error = GetOverlappedResult(handle, &record, &outcome.transferred, FALSE)
                                    ? 0
                                    : LastErrorOr(ERROR_GEN_FAILURE);
            } else if (wait == WAIT_TIMEOUT) {
                CancelAndAwaitEnd(handle, &record);
                outcome.error = ERROR_TIMEOUT;
            } else {
                outcome.error = LastErrorOr(ERROR_GEN_FAILURE);
                CancelAndAwaitEnd(handle, &record);
            }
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
