#include "transfers.h"

#include "pipe_handles.h"

namespace quelvix {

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
    int32_t result = (int32_t)outcome.transferred;
    if (outcome.error != 0) {
        ResetPipe(handle);
        result = -1;
    }
    CloseHandle(handle);
    return result;
}

}  // namespace quelvix
