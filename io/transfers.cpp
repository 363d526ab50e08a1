#include "io/transfers.h"

#include "io/pipe_handles.h"

namespace quelvix {
namespace {

int32_t ClampedCount(DWORD transferred, DWORD length) {
    DWORD count = transferred < length ? transferred : length;
    if (count > (DWORD)INT32_MAX) count = (DWORD)INT32_MAX;
    return (int32_t)count;
}

// The transfer that `transfer` describes (a read or a write, its buffer and
// its length), on the pipe it names.
int32_t TransferPipeData(int32_t id, int32_t pipe, const RequestOperation& transfer, DWORD timeoutMs) {
    const DWORD length = transfer.kind == RequestKind::Read ? transfer.outputSize : transfer.inputSize;
    const void* buffer = transfer.kind == RequestKind::Read ? transfer.output : transfer.input;
    // A caller's mistake never reaches the driver, so it costs no reset.
    if (buffer == nullptr && length != 0) return -1;
    const PipeName name = FormatPipeName(pipe);
    HANDLE handle = OpenPipe(id, name.text, name.length);
    if (handle == INVALID_HANDLE_VALUE) return -1;

    const RequestOutcome outcome = TimedRequest(handle, transfer, timeoutMs);
    int32_t result = ClampedCount(outcome.transferred, length);
    if (outcome.error != 0) {
        if (outcome.issued) ResetPipe(handle);
        result = -1;
    }
    CloseHandle(handle);
    return result;
}

}  // namespace

int32_t ReadPipeData(int32_t id, int32_t pipe, void* buffer, DWORD length, DWORD timeoutMs) {
    const RequestOperation read = {RequestKind::Read, 0, nullptr, 0, buffer, length};
    return TransferPipeData(id, pipe, read, timeoutMs);
}

int32_t WritePipeData(int32_t id, int32_t pipe, const void* buffer, DWORD length, DWORD timeoutMs) {
    const RequestOperation write = {RequestKind::Write, 0, buffer, length, nullptr, 0};
    return TransferPipeData(id, pipe, write, timeoutMs);
}

}  // namespace quelvix
