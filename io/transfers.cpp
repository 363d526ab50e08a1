#include "transfers.h"

#include "pipe_handles.h"

namespace quelvix {
namespace {

int32_t ClampedCount(DWORD transferred, DWORD length) {
    DWORD count = transferred < length ? transferred : length;
    if (count > (DWORD)INT32_MAX) count = (DWORD)INT32_MAX;
    return (int32_t)count;
}

}  // namespace

int32_t TransferPipeData(RequestKind kind, int32_t id, int32_t pipe, void* buffer, DWORD length,
                         DWORD timeoutMs) {
    const PipeName name = FormatPipeName(pipe);
    HANDLE handle = OpenPipe(id, name.text);
    if (handle == INVALID_HANDLE_VALUE) return -1;

    RequestOperation transfer = {kind, 0, nullptr, 0, nullptr, 0};
    if (kind == RequestKind::Read) {
        transfer.output = buffer;
        transfer.outputSize = length;
    } else {
        transfer.input = buffer;
        transfer.inputSize = length;
    }

    const RequestOutcome outcome = TimedRequest(handle, transfer, timeoutMs);
    int32_t result = ClampedCount(outcome.transferred, length);
    if (outcome.error != 0) {
        if (outcome.issued) ResetPipe(handle);
        result = -1;
    }
    CloseHandle(handle);
    return result;
}

}  // namespace quelvix
